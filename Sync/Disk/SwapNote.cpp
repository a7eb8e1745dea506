/*
 * Names, writes and reads the two crash-recovery notes kept in the staging folder, and puts taken
 * items back. Note names are derived by swapping the staged-download prefix for the note prefix,
 * or by adding a suffix to a taken name. Both notes are written by writeNote, which creates the
 * file exclusively, writes it in full, then syncs the file and its folder. readNote reads the
 * whole file and gives none on any open or read failure. putBackTaken relies on nearestFolder and
 * joinedPath to find a free name at or near the recorded place.
 */
#include "Sync/Disk/SwapNote.hpp"

#include "Platform/Foundation/Digest.hpp"
#include "Platform/FileSystem/PathResolver.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/PathString.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "Sync/Disk/FileSystemFileStore.hpp"
#include "Sync/Model/FileWrapperItem.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sstream>
#include <unistd.h>

namespace Sync {

namespace {

    constexpr std::string_view notePrefix = ".~sync-swap-";
    constexpr std::string_view takenPrefix = ".~sync-removing-";
    constexpr std::string_view removalNoteSuffix = ".place";

    std::int64_t nanoseconds(Platform::FileTime time)
    {
        return time.time_since_epoch().count();
    }

    // Writes `content` into a new file at `path` and makes it durable with its folder's entry.
    std::expected<void, Platform::FileSystemError> writeNote(const std::string& path, const std::string& content,
        const Platform::DiskSync& diskSync)
    {
        // O_EXCL fails on an existing file instead of overwriting it, O_NOFOLLOW refuses a
        // symbolic link at the path, and 0600 limits the note to its owner.
        const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (descriptor < 0)
            return std::unexpected(Platform::FileSystemError::fromErrno(errno, path));
        std::size_t written = 0;
        // A write may take fewer bytes than asked, so the loop resumes from the offset reached;
        // EINTR retries the same write.
        while (written < content.size()) {
            const auto count = ::write(descriptor, content.data() + written, content.size() - written);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0) {
                // A zero-byte write makes no progress and is reported as EIO; the partial file is
                // unlinked so no half-written note remains.
                const int error = count < 0 ? errno : EIO;
                ::close(descriptor);
                ::unlink(path.c_str());
                return std::unexpected(Platform::FileSystemError::fromErrno(error, path));
            }
            written += static_cast<std::size_t>(count);
        }
        ::close(descriptor);
        // The content is synced before the folder entry, so the entry is made durable only after
        // the bytes.
        if (auto synced = diskSync.syncFile(path); !synced)
            return synced;
        return diskSync.syncFolder(Platform::deletingLastPathComponent(path));
    }

    std::optional<std::string> readNote(const std::string& path)
    {
        const int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (descriptor < 0)
            return std::nullopt;
        std::string content;
        char buffer[4096];
        // Reads until end of file; EINTR retries, and any other read error gives none.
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
        return content;
    }

} // namespace

std::string SwapNote::nameFor(std::string_view stagedName)
{
    // Expects stagedName to start with the staged-download prefix: prefix plus "abc" becomes
    // ".~sync-swap-abc".
    return std::string(notePrefix).append(stagedName.substr(FileSystemFileStore::stagedDownloadPrefix.size()));
}

std::string SwapNote::stagedNameOf(std::string_view name)
{
    // A name that is only the prefix names no staged download and gives empty.
    if (!name.starts_with(notePrefix) || name.size() == notePrefix.size())
        return {};
    return std::string(FileSystemFileStore::stagedDownloadPrefix).append(name.substr(notePrefix.size()));
}

std::expected<void, Platform::FileSystemError> SwapNote::write(const std::string& path,
    const Platform::DiskSync& diskSync) const
{
    // The destination last: a name may hold any byte but NUL.
    std::ostringstream text;
    // Four lines: download inode; device, inode, size and nanoseconds; the hash, or "-" since >>
    // cannot read an empty token; the destination with no trailing newline.
    text << download << '\n'
         << looked.device << ' ' << looked.inode << ' ' << looked.size << ' ' << nanoseconds(looked.modificationTime)
         << '\n'
         << (hash.empty() ? "-" : hash) << '\n'
         << destination;
    return writeNote(path, text.str(), diskSync);
}

std::optional<SwapNote> SwapNote::read(const std::string& path)
{
    auto content = readNote(path);
    if (!content)
        return std::nullopt;
    std::istringstream text(*content);
    SwapNote note;
    std::int64_t modification = 0;
    // >> skips whitespace, so the first three lines parse as seven tokens; the next character must
    // be the newline before the destination, otherwise the note is treated as cut short.
    text >> note.download >> note.looked.device >> note.looked.inode >> note.looked.size >> modification >> note.hash;
    if (!text || text.get() != '\n')
        return std::nullopt;
    // Reads to the end, because a name holds no NUL, so newlines inside the destination survive.
    std::getline(text, note.destination, '\0');
    if (!note.destination.starts_with('/'))
        return std::nullopt;
    // The kind is not stored; it is set to regular file, the only kind changedSince accepts as
    // unchanged.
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
    // Matching device, inode, size and modification time count as unchanged without reading
    // content; any mismatch leaves the decision to the hash.
    if (status->device == looked.device && status->inode == looked.inode && status->size == looked.size
        && status->modificationTime == looked.modificationTime)
        return false;
    return holdsOtherThan(displaced, hash);
}

bool holdsOtherThan(const std::string& path, std::string_view hash)
{
    // An unknown hash or the missing-file key counts as different, so the user's file is kept.
    if (hash.empty() || hash == FileWrapperItem::missingFileHashKey)
        return true;
    auto digest = Platform::Digest::ofFile(Platform::Digest::Algorithm::SHA1, path);
    // A file that cannot be digested also counts as different.
    return !digest || Platform::hexString(*digest) != hash;
}

std::string RemovalNote::freshTakenName()
{
    // A fresh UUID per call keeps taken names from clashing.
    return std::string(takenPrefix).append(Platform::UUID().uuidString());
}

std::string RemovalNote::nameFor(std::string_view takenName)
{
    return std::string(takenName).append(removalNoteSuffix);
}

std::string RemovalNote::takenNameOf(std::string_view name)
{
    // Something must lie between prefix and suffix: ".~sync-removing-.place" alone gives empty.
    if (!name.starts_with(takenPrefix) || !name.ends_with(removalNoteSuffix)
        || name.size() <= takenPrefix.size() + removalNoteSuffix.size())
        return {};
    return std::string(name.substr(0, name.size() - removalNoteSuffix.size()));
}

std::expected<void, Platform::FileSystemError> RemovalNote::write(const std::string& path,
    const Platform::DiskSync& diskSync) const
{
    // Ended by a newline, which a note cut short lacks.
    return writeNote(path, place + '\n', diskSync);
}

std::optional<RemovalNote> RemovalNote::read(const std::string& path)
{
    auto content = readNote(path);
    // The content must start with '/' and end with the newline write added; that newline is then
    // dropped.
    if (!content || !content->starts_with('/') || !content->ends_with('\n'))
        return std::nullopt;
    content->pop_back();
    return RemovalNote { std::move(*content) };
}

std::string joinedPath(std::string_view folder, std::string_view name)
{
    // "/" as folder avoids a doubled slash: ("/", "a") gives "/a", ("/x", "a") gives "/x/a".
    return folder == "/" ? "/" + std::string(name) : std::string(folder) + "/" + std::string(name);
}

std::pair<std::string, std::string> nearestFolder(const std::string& root, std::string relativeFolder)
{
    const Platform::PathResolver resolver(root);
    while (true) {
        // An unresolvable path or one that is no longer a directory moves the walk to its parent.
        auto place = resolver.resolve(relativeFolder);
        if (place) {
            if (auto status = Platform::ItemStat::of(*place); status && status->isDirectory())
                return { relativeFolder, *place };
        }
        // At the top the walk falls back to the cloud folder itself, which ends the loop.
        if (relativeFolder.empty() || relativeFolder == "/")
            return { "/", resolver.cloudFolder() };
        relativeFolder = Platform::deletingLastPathComponent(relativeFolder);
    }
}

std::optional<std::string> putBackTaken(const std::string& root, const std::string& taken, const std::string& place,
    Platform::Date when, Platform::OwnChangeRegistry* ownChanges, const Platform::DiskSync& diskSync)
{
    const auto name = Platform::lastPathComponent(std::string(withoutTrailingSlash(place)));
    const auto [relativeFolder, folder] = nearestFolder(root, Platform::deletingLastPathComponent(
        std::string(withoutTrailingSlash(place))));
    // False when the original folder is gone; then the original name is skipped and only conflict
    // names are tried in the nearer folder.
    const bool atItsPlace = relativeFolder == Platform::deletingLastPathComponent(std::string(withoutTrailingSlash(place)));
    // Number 0 is the original name; 1 to 999 are conflict names built from when.
    for (int number = 0; number < 1000; ++number) {
        if (number == 0 && !atItsPlace)
            continue;
        const auto backName = number == 0 ? name : conflictName(name, when, number);
        const auto back = joinedPath(folder, backName);
        std::optional<Platform::OwnChangeRegistry::Registration> registration;
        // The registration covers the subtree at back and is taken before the move happens.
        if (ownChanges)
            registration = ownChanges->registerChange(back, Platform::OwnChangeRegistry::Scope::subtree);
        auto moved = Platform::moveItem(taken, back);
        // An occupied target reports alreadyExists and moves on to the next number instead of
        // being replaced.
        if (!moved && moved.error().code == Platform::FileSystemErrorCode::alreadyExists)
            continue;
        // Any other move failure, or a failed folder sync, stops the search.
        if (!moved || !diskSync.syncFolder(folder))
            break;
        const auto wentTo = joinedPath(relativeFolder, backName);
        if (number != 0)
            Platform::Log::line("An item kept from a delete found its place taken: " + place + " is kept as " + wentTo);
        return wentTo;
    }
    // Reached after a failure or when all 1000 names are taken; the item stays at taken.
    Platform::Log::failure("An item kept from a delete could not be put back to " + place + "; it is kept at " + taken);
    return std::nullopt;
}

} // namespace Sync
