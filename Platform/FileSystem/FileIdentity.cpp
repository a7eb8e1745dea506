/*
 * Reads a file's device, inode and, where the file system reports it, birth time through statx
 * without following a final link, and converts that identity to and from a fixed 30-byte
 * little-endian record. The helpers put and get write and read an unsigned integer of a given byte
 * count at an offset. bookmarkData lays out the fields in order, and fromBookmarkData checks size,
 * version and flag before reading them back.
 */
#include "Platform/FileSystem/FileIdentity.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace Platform {

namespace {

constexpr std::uint8_t bookmarkVersion = 1;
// Version 1, device 8, inode 8, birth-time flag 1, seconds 8, nanoseconds 4, so 30 bytes; the
// static_assert ties this to Bookmark.
constexpr std::size_t bookmarkSize = 1 + 8 + 8 + 1 + 8 + 4;

// Writes at `offset` and returns the offset after the value.
std::size_t put(FileIdentity::Bookmark& bytes, std::size_t offset, std::uint64_t value, int count)
{
    for (int index = 0; index < count; ++index) {
        // Low byte first: value 0x0102 with count 2 writes 0x02, then 0x01.
        bytes[offset++] = static_cast<std::uint8_t>(value >> (8 * index));
    }
    return offset;
}

std::uint64_t get(std::span<const std::uint8_t> bytes, std::size_t offset, int count)
{
    std::uint64_t value = 0;
    for (int index = 0; index < count; ++index) {
        value |= static_cast<std::uint64_t>(bytes[offset + static_cast<std::size_t>(index)]) << (8 * index);
    }
    return value;
}

}  // namespace

std::expected<FileIdentity, FileSystemError> FileIdentity::of(const std::string& path)
{
    struct statx status {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &status) != 0) {
        return std::unexpected(FileSystemError::fromErrno(errno, path));
    }
    FileIdentity identity;
    identity.device = makedev(status.stx_dev_major, status.stx_dev_minor);
    identity.inode = status.stx_ino;
    // Birth time is only requested; stx_mask shows whether the file system actually filled it.
    if ((status.stx_mask & STATX_BTIME) != 0) {
        identity.birthTime = FileTime{std::chrono::seconds{status.stx_btime.tv_sec} +
                                      std::chrono::nanoseconds{status.stx_btime.tv_nsec}};
    }
    return identity;
}

FileIdentity::Bookmark FileIdentity::bookmarkData() const
{
    static_assert(std::tuple_size_v<Bookmark> == bookmarkSize);
    Bookmark bytes{};
    bytes[0] = bookmarkVersion;
    auto offset = put(bytes, 1, device, 8);
    offset = put(bytes, offset, inode, 8);
    // Flag at offset 17; without a birth time, offsets 18 to 29 still hold zeros.
    bytes[offset++] = birthTime ? 1 : 0;
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0;
    if (birthTime) {
        struct timespec split {};
        toTimespec(*birthTime, split);
        seconds = split.tv_sec;
        nanoseconds = static_cast<std::uint32_t>(split.tv_nsec);
    }
    // Negative seconds survive the cast and come back through the int64 cast when read.
    offset = put(bytes, offset, static_cast<std::uint64_t>(seconds), 8);
    put(bytes, offset, nanoseconds, 4);
    return bytes;
}

std::optional<FileIdentity> FileIdentity::fromBookmarkData(std::span<const std::uint8_t> bytes)
{
    // Offset 17 is the flag; only 0 or 1 is accepted.
    if (bytes.size() != bookmarkSize || bytes[0] != bookmarkVersion || bytes[17] > 1) {
        return std::nullopt;
    }
    FileIdentity identity;
    identity.device = get(bytes, 1, 8);
    identity.inode = get(bytes, 9, 8);
    if (bytes[17] == 1) {
        auto const seconds = static_cast<std::int64_t>(get(bytes, 18, 8));
        auto const nanoseconds = get(bytes, 26, 4);
        if (nanoseconds >= 1'000'000'000) {
            return std::nullopt;
        }
        identity.birthTime = FileTime{std::chrono::seconds{seconds} +
                                      std::chrono::nanoseconds{static_cast<std::int64_t>(nanoseconds)}};
    }
    return identity;
}

}  // namespace Platform
