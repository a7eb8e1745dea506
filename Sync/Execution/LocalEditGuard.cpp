/*
 * Implements the guard's checks. resolve maps a server path into the cloud folder or refuses it,
 * and checkOverwrite and checkDelete both resolve first. They then compare what lies on disk with
 * the store's hash through editedFile, or, for a folder, walk it with editedFileBelow. A finding
 * becomes a localEditConflict error carrying the item's path and a detail sentence. An absent
 * item, a non-regular file or an unknown hash lets the change through.
 */
#include "Sync/Execution/LocalEditGuard.hpp"

#include "Platform/FileSystem/DirectoryEnumerator.hpp"
#include "Platform/FileSystem/ItemStat.hpp"
#include "Platform/FileSystem/PathResolver.hpp"
#include "Platform/Foundation/Digest.hpp"
#include "Platform/Foundation/Unicode.hpp"
#include "Sync/Changes/ServerEdits.hpp"
#include "Sync/Disk/FileSystemFileStore.hpp"
#include "Sync/Execution/ChangeExecutionError.hpp"
#include "Sync/Model/FileWrapperItem.hpp"

#include <unordered_map>

namespace Sync {

using Reactive::AnyError;

namespace {

// An empty hash or the missing-file marker says nothing about content, so such a stored hash never
// yields a conflict.
bool isKnownHash(std::string_view hash)
{
    return !hash.empty() && hash != FileWrapperItem::missingFileHashKey;
}

AnyError conflict(const std::string& path, std::string detail)
{
    return AnyError(ChangeExecutionError { ChangeExecutionError::Code::localEditConflict, path, std::move(detail) });
}

} // namespace

LocalEditGuard::LocalEditGuard(const FileStore& fileStore, Platform::URL cloudFolder)
    : m_fileStore(fileStore)
    , m_cloudFolder(std::move(cloudFolder))
{
}

FileSystemFileStore::Replacing LocalEditGuard::replacing(const std::string& diskPath, const File& file,
    std::string hash)
{
    // The lambda captures the file name and the current date once, so every aside name numbered
    // later carries the moment this description was taken.
    return { .key = FileSystemFileStore::settledKey(diskPath), .hash = std::move(hash),
        .asideName = [name = std::string(file.fileName()), now = Platform::Date::now()](int number) {
            return conflictName(name, now, number);
        } };
}

AnyError LocalEditGuard::savedWhileUnderWay(const File& file, const std::string& placedAside)
{
    return conflict(file.path(), file.path() + " was saved while its download was under way; the server's version is "
        + "kept as " + placedAside);
}

std::expected<std::string, AnyError> LocalEditGuard::resolve(const File& file) const
{
    auto resolved = Platform::PathResolver(m_cloudFolder).resolve(file.path());
    // A path that resolves but fails hasFileURL is refused as well, with an empty detail, since
    // only a failed resolve has a description to pass on.
    if (!resolved || !hasFileURL(file)) {
        auto detail = resolved ? std::string() : resolved.error().description();
        return std::unexpected(
            AnyError(ChangeExecutionError { ChangeExecutionError::Code::unsafePath, file.path(), std::move(detail) }));
    }
    return std::move(*resolved);
}

std::optional<AnyError> LocalEditGuard::checkOverwrite(const File& file) const
{
    auto diskPath = resolve(file);
    if (!diskPath) {
        return diskPath.error();
    }
    auto stored = m_fileStore.file(file.syncFileID());
    // Without a stored record there is no known content to lose, so the overwrite goes ahead.
    if (!stored) {
        return std::nullopt;
    }
    if (auto edited = editedFile(*diskPath, file.path(), stored->fileHash())) {
        return conflict(file.path(), *edited);
    }
    return std::nullopt;
}

std::optional<AnyError> LocalEditGuard::checkDelete(const File& file) const
{
    auto diskPath = resolve(file);
    if (!diskPath) {
        return diskPath.error();
    }
    return checkDelete(file, *diskPath);
}

std::optional<AnyError> LocalEditGuard::checkDelete(const File& file, const std::string& diskPath) const
{
    auto status = Platform::ItemStat::of(diskPath);
    if (!status) {
        return std::nullopt; // Already gone: nothing to lose.
    }
    std::optional<std::string> edited;
    if (status->isDirectory()) {
        edited = editedFileBelow(diskPath, file.path());
    } else {
        // A file the store has no record of falls back to the hash the change itself carries.
        auto stored = m_fileStore.file(file.syncFileID());
        edited = editedFile(diskPath, file.path(), stored ? stored->fileHash() : file.fileHash());
    }
    if (edited) {
        return conflict(file.path(), *edited);
    }
    return std::nullopt;
}

std::optional<std::string> LocalEditGuard::editedFile(const std::string& diskPath, const std::string& relativePath,
    std::string_view storedHash) const
{
    auto status = Platform::ItemStat::of(diskPath);
    // Only a regular file with a known hash is hashed; a missing file, a folder or anything else
    // is never reported here.
    if (!status || !status->isRegularFile() || !isKnownHash(storedHash)) {
        return std::nullopt;
    }
    auto digest = Platform::Digest::ofFile(Platform::Digest::Algorithm::SHA1, diskPath);
    // An unreadable file counts as edited: the change is refused rather than replacing content
    // that could not be compared.
    if (!digest) {
        return relativePath + " cannot be read";
    }
    if (Platform::hexString(*digest) != storedHash) {
        return relativePath + " was changed on disk";
    }
    return std::nullopt;
}

std::optional<std::string> LocalEditGuard::editedFileBelow(const std::string& diskFolder,
    const std::string& relativeFolder) const
{
    auto enumerator = Platform::DirectoryEnumerator::open(diskFolder);
    // A folder that cannot be opened is let through, like one that has already gone.
    if (!enumerator) {
        return std::nullopt;
    }
    // Trailing slashes are stripped so the joined paths get a single separator; for example,
    // "Docs//" becomes "Docs", and the store is asked for records below "Docs/".
    std::string base = relativeFolder;
    while (base.ends_with('/')) {
        base.pop_back();
    }
    // The folder's records are read once, on its first file: a large folder
    // looked up file by file read the whole store once per file.
    std::optional<std::unordered_map<std::string, std::string>> storedHashes;
    while (auto entry = enumerator->next()) {
        // Non-regular entries are skipped, so subfolders alone never block a delete; only files
        // inside them are compared.
        if (!entry->status.isRegularFile() || FileSystemFileStore::isIgnoredName(entry->name)) {
            continue;
        }
        // Both the disk name and each record's path are precomposed, so a decomposed name on disk
        // still matches its composed record.
        const auto relativePath = Platform::precomposed(base + entry->relativePath);
        if (!storedHashes) {
            auto records = m_fileStore.loadFilesBelow(base + "/");
            if (!records) {
                // A store that cannot be read refuses the delete, naming the file that was being
                // compared.
                return relativePath + " cannot be compared: " + records.error().description();
            }
            storedHashes.emplace();
            for (const auto& record : *records) {
                // try_emplace keeps the first record when two stored paths precompose to the same
                // key.
                storedHashes->try_emplace(Platform::precomposed(record->path()), record->fileHash());
            }
        }
        const auto stored = storedHashes->find(relativePath);
        if (stored == storedHashes->end()) {
            // A file the store has no record of is new local work, so the folder's delete is
            // refused.
            return relativePath + " is not synced yet";
        }
        if (auto edited = editedFile(entry->path, relativePath, stored->second)) {
            return edited;
        }
    }
    return std::nullopt;
}

} // namespace Sync
