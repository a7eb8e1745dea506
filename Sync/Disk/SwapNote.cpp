#include "Sync/Disk/SwapNote.hpp"

#include "Platform/Foundation/Digest.hpp"
#include "Platform/Foundation/PathString.hpp"
#include "Sync/Disk/FileSystemFileStore.hpp"
#include "Sync/Model/FileWrapperItem.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sstream>
#include <unistd.h>

namespace Sync {

namespace {

    constexpr std::string_view notePrefix = ".~sync-swap-";

    std::int64_t nanoseconds(Platform::FileTime time)
    {
        return time.time_since_epoch().count();
    }

} // namespace

std::string SwapNote::nameFor(std::string_view stagedName)
{
    return std::string(notePrefix).append(stagedName.substr(FileSystemFileStore::stagedDownloadPrefix.size()));
}

std::string SwapNote::stagedNameOf(std::string_view name)
{
    if (!name.starts_with(notePrefix) || name.size() == notePrefix.size())
        return {};
    return std::string(FileSystemFileStore::stagedDownloadPrefix).append(name.substr(notePrefix.size()));
}

std::expected<void, Platform::FileSystemError> SwapNote::write(const std::string& path,
    const Platform::DiskSync& diskSync) const
{
    // The destination last: a name may hold any byte but NUL.
    std::ostringstream text;
    text << download << '\n'
         << looked.device << ' ' << looked.inode << ' ' << looked.size << ' ' << nanoseconds(looked.modificationTime)
         << '\n'
         << (hash.empty() ? "-" : hash) << '\n'
         << destination;
    const auto content = text.str();
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return std::unexpected(Platform::FileSystemError::fromErrno(errno, path));
    std::size_t written = 0;
    while (written < content.size()) {
        const auto count = ::write(descriptor, content.data() + written, content.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            const int error = count < 0 ? errno : EIO;
            ::close(descriptor);
            ::unlink(path.c_str());
            return std::unexpected(Platform::FileSystemError::fromErrno(error, path));
        }
        written += static_cast<std::size_t>(count);
    }
    ::close(descriptor);
    if (auto synced = diskSync.syncFile(path); !synced)
        return synced;
    return diskSync.syncFolder(Platform::deletingLastPathComponent(path));
}

std::optional<SwapNote> SwapNote::read(const std::string& path)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return std::nullopt;
    std::string content;
    char buffer[4096];
    for (ssize_t count; (count = ::read(descriptor, buffer, sizeof buffer)) != 0;) {
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            ::close(descriptor);
            return std::nullopt;
        }
        content.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(descriptor);
    std::istringstream text(content);
    SwapNote note;
    std::int64_t modification = 0;
    text >> note.download >> note.looked.device >> note.looked.inode >> note.looked.size >> modification >> note.hash;
    if (!text || text.get() != '\n')
        return std::nullopt;
    std::getline(text, note.destination, '\0');
    if (!note.destination.starts_with('/'))
        return std::nullopt;
    note.looked.kind = Platform::ItemKind::regularFile;
    note.looked.modificationTime = Platform::FileTime(std::chrono::nanoseconds(modification));
    if (note.hash == "-")
        note.hash.clear();
    return note;
}

bool SwapNote::changedSince(const std::string& displaced) const
{
    auto status = Platform::ItemStat::of(displaced);
    if (!status || !status->isRegularFile())
        return true;
    if (status->device == looked.device && status->inode == looked.inode && status->size == looked.size
        && status->modificationTime == looked.modificationTime)
        return false;
    return holdsOtherThan(displaced, hash);
}

bool holdsOtherThan(const std::string& path, std::string_view hash)
{
    if (hash.empty() || hash == FileWrapperItem::missingFileHashKey)
        return true;
    auto digest = Platform::Digest::ofFile(Platform::Digest::Algorithm::SHA1, path);
    return !digest || Platform::hexString(*digest) != hash;
}

} // namespace Sync
