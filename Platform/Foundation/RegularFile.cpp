/*
 * Opens a path only when it is a regular file, then owns the descriptor and closes it on
 * destruction or when a move-assignment replaces it; reads retry interrupted calls.
 */
#include "Platform/Foundation/RegularFile.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace Platform {

namespace {

std::error_code systemError(int code)
{
    return std::error_code(code, std::generic_category());
}

} // namespace

std::expected<RegularFile, std::error_code> RegularFile::open(const std::string& path)
{
    // Neither a link nor a pipe or device swapped in for the file may make the
    // open block or lead elsewhere; a regular file reads the same without O_NONBLOCK.
    int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (descriptor < 0)
        return std::unexpected(systemError(errno));

    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        // Saved first, since close may overwrite errno.
        int error = errno;
        ::close(descriptor);
        return std::unexpected(systemError(error));
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(descriptor);
        // Any other non-regular file, such as a pipe or a device, is reported as EINVAL.
        return std::unexpected(systemError(S_ISDIR(status.st_mode) ? EISDIR : EINVAL));
    }
    ::posix_fadvise(descriptor, 0, 0, POSIX_FADV_SEQUENTIAL);
    return RegularFile(descriptor, status);
}

// The moved-from object is left holding -1, so its destructor closes nothing.
RegularFile::RegularFile(RegularFile&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1))
    , m_status(other.m_status)
{
}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept
{
    // Self-assignment is skipped; it would otherwise close the very descriptor about to be kept.
    if (this != &other) {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        m_descriptor = std::exchange(other.m_descriptor, -1);
        m_status = other.m_status;
    }
    return *this;
}

RegularFile::~RegularFile()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

std::expected<std::size_t, std::error_code> RegularFile::read(std::span<std::uint8_t> buffer)
{
    for (;;) {
        // A read may return fewer bytes than the buffer holds before the end; only 0 means the
        // end.
        ssize_t count = ::read(m_descriptor, buffer.data(), buffer.size());
        if (count >= 0)
            return static_cast<std::size_t>(count);
        if (errno != EINTR)
            return std::unexpected(systemError(errno));
    }
}

} // namespace Platform
