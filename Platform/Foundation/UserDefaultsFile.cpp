/*
 * Implements the shared-state file primitives with POSIX calls: a whole-file read that treats a
 * missing file as no content, an atomic replace through a uniquely named temporary file renamed
 * over the target, directory creation that syncs each new entry's parent, and an flock-based
 * exclusive lock. Each failure turns errno into a std::error_code for the caller, and interrupted
 * calls retry on EINTR. FileLock owns one descriptor; a move hands it over, so only one destructor
 * closes it.
 */
#include "Platform/Foundation/UserDefaultsFile.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace Platform {

namespace {

// Call it before any later system call, such as close, can overwrite errno.
std::error_code lastError() { return std::error_code(errno, std::generic_category()); }

// Loops because write may take fewer bytes than asked: 10 bytes written as 6 then 4 leave an empty
// view. Any error but EINTR stops it, with errno left set for the caller.
bool writeAll(int descriptor, std::string_view content)
{
    while (!content.empty()) {
        auto written = ::write(descriptor, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// A hidden name beside the target, such as ".prefs.4242.123456789.tmp". The pid and a per-thread
// random number below 10^9 keep concurrent writers apart, and O_EXCL in the caller's open refuses
// any collision that remains.
std::string temporaryName(const std::filesystem::path& path)
{
    static thread_local std::mt19937_64 random { std::random_device {}() };
    return "." + path.filename().string() + "." + std::to_string(::getpid()) + "." + std::to_string(random() % 1000000000) + ".tmp";
}

} // namespace

std::expected<std::optional<std::string>, std::error_code> readWholeFile(const std::filesystem::path& path)
{
    int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        if (errno == ENOENT)
            return std::optional<std::string>();
        return std::unexpected(lastError());
    }
    std::string content;
    char buffer[16384];
    while (true) {
        auto count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            auto error = lastError();
            ::close(descriptor);
            return std::unexpected(error);
        }
        if (count == 0)
            break;
        content.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(descriptor);
    return std::optional<std::string>(std::move(content));
}

std::expected<void, std::error_code> writeFileAtomically(const std::filesystem::path& path, std::string_view content, mode_t mode, FileDurability durability)
{
    auto temporary = path.parent_path() / temporaryName(path);
    int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (descriptor < 0)
        return std::unexpected(lastError());
    // The umask must not widen or narrow what the caller asked for (0600 files stay 0600).
    bool ok = ::fchmod(descriptor, mode) == 0 && writeAll(descriptor, content)
        && (durability == FileDurability::Unsynced || ::fsync(descriptor) == 0);
    // Read before close so that a failed fchmod, write or fsync keeps its own errno; it matters
    // only when ok is false.
    auto error = lastError();
    if (::close(descriptor) != 0 && ok) {
        ok = false;
        error = lastError();
    }
    // rename swaps the target in one step, so a reader opens either the old file or the new one.
    if (ok && ::rename(temporary.c_str(), path.c_str()) == 0) {
        if (durability == FileDurability::Unsynced)
            return {};
        // The rename itself is durable only once the folder is synced: a
        // folder that cannot be synced fails the write, with the file in place.
        int folder = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0)
            return std::unexpected(lastError());
        // Some file systems cannot sync a folder (EINVAL): their entries are
        // as durable as they make them.
        bool synced = ::fsync(folder) == 0 || errno == EINVAL;
        // Holds fsync's errno only when it failed, since a successful fsync short-circuits past
        // the errno test.
        auto folderError = lastError();
        ::close(folder);
        if (!synced)
            return std::unexpected(folderError);
        return {};
    }
    // Every step before succeeded, so the errno is rename's and replaces the stale one.
    if (ok)
        error = lastError();
    ::unlink(temporary.c_str());
    return std::unexpected(error);
}

std::expected<void, std::error_code> createDirectoriesDurably(const std::filesystem::path& directory, mode_t mode)
{
    std::vector<std::filesystem::path> missing;
    struct stat status {};
    // Walks up until some path exists, collecting the missing ones deepest first. The equality
    // test stops at "/", whose parent is itself.
    for (auto current = directory; !current.empty(); current = current.parent_path()) {
        if (::lstat(current.c_str(), &status) == 0)
            break;
        missing.push_back(current);
        if (current == current.parent_path())
            break;
    }
    // Makes the shallowest first so that each parent exists. EEXIST from a racing creator counts
    // as success, and the parent is still synced. An empty parent, from a relative first
    // component, means ".".
    for (auto made = missing.rbegin(); made != missing.rend(); ++made) {
        if (::mkdir(made->c_str(), mode) != 0 && errno != EEXIST)
            return std::unexpected(lastError());
        auto parent = made->parent_path();
        int folder = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0)
            return std::unexpected(lastError());
        bool synced = ::fsync(folder) == 0;
        auto error = lastError();
        ::close(folder);
        if (!synced)
            return std::unexpected(error);
    }
    return {};
}

std::expected<FileLock, std::error_code> FileLock::acquire(const std::filesystem::path& lockFile)
{
    int descriptor = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return std::unexpected(lastError());
    // flock blocks until the lock is free; a signal that interrupts the wait restarts it.
    while (::flock(descriptor, LOCK_EX) != 0) {
        if (errno != EINTR) {
            auto error = lastError();
            ::close(descriptor);
            return std::unexpected(error);
        }
    }
    return FileLock(descriptor);
}

// The -1 left behind stops the moved-from object's destructor from closing the descriptor.
FileLock::FileLock(FileLock&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1))
{
}

FileLock::~FileLock()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor); // closing the last descriptor releases the flock
}

} // namespace Platform
