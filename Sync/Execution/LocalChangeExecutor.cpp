#include "Sync/Execution/LocalChangeExecutor.hpp"

#include "Platform/FileSystem/DirectoryEnumerator.hpp"
#include "Platform/FileSystem/ItemStat.hpp"
#include "Platform/FileSystem/PathResolver.hpp"
#include "Platform/Foundation/Digest.hpp"
#include "Platform/Foundation/KillPoint.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/PathString.hpp"
#include "Platform/Foundation/Unicode.hpp"
#include "Sync/Execution/ChangeExecutionError.hpp"
#include "Sync/Execution/ExchangeAhead.hpp"
#include "Sync/Execution/LocalEditGuard.hpp"
#include "Sync/Model/FileWrapperItem.hpp"
#include "Sync/Status/FileSyncStatus.hpp"


namespace Sync {

using Reactive::AnyError;

namespace {

using Placed = SyncAPIClient::Producer<FileRef>;
using PlacedResult = Reactive::Result<FileRef, AnyError>;

// Drops a stale reference at the new item's path: looking it up removes an
// attribute that does not belong to the item.
void forgetStaleReference(const SyncCollaborators& collaborators, const File& file)
{
    static_cast<void>(collaborators.fileReferenceMapping->file(file.path(), collaborators.cloudFolder()));
}

// Whether a regular file with exactly the content of `hash` lies at `diskPath`.
bool holdsContent(const std::string& diskPath, std::string_view hash)
{
    auto status = Platform::ItemStat::of(diskPath);
    if (!status || !status->isRegularFile() || hash.empty() || hash == FileWrapperItem::missingFileHashKey) {
        return false;
    }
    auto digest = Platform::Digest::ofFile(Platform::Digest::Algorithm::SHA1, diskPath);
    return digest && Platform::hexString(*digest) == hash;
}

bool isLocalEditConflict(const AnyError& error)
{
    const auto* refusal = error.as<ChangeExecutionError>();
    return refusal && refusal->code == ChangeExecutionError::Code::localEditConflict;
}

// The server deleted an item that holds local work: the work stays on disk,
// and the records and binding of what the server no longer has go, so that
// the next local phase uploads it as new instead of failing at every run.
void forgetDeletedOnServer(const SyncCollaborators& collaborators, const File& file)
{
    auto& store = *collaborators.fileStore;
    if (isFolder(file)) {
        const auto folder = Platform::precomposed(file.path());
        for (const auto& stored : store.files()) {
            if (stored->path().size() > folder.size() && Platform::precomposed(stored->path()).starts_with(folder)) {
                static_cast<void>(store.setFile(stored->syncFileID(), nullptr));
            }
        }
    }
    static_cast<void>(store.setFile(file.syncFileID(), nullptr));
    collaborators.fileReferenceMapping->removeReference(file.path(), collaborators.cloudFolder());
}

// Whether what lies at `diskPath` now is still `file`'s item, as the run
// saw it: between the run's look and its act the user may have moved the
// item away and put another one under its name. Bound to its id; or, where
// nothing binds it (a file system without user attributes), of its kind and,
// for a file whose hash is known, with its content. Gone counts as the
// item: the move itself tells a missing source.
bool isStillTheItem(const SyncCollaborators& collaborators, const File& file, const std::string& diskPath)
{
    auto status = Platform::ItemStat::of(diskPath);
    if (!status)
        return true;
    if (status->isDirectory() != isFolder(file))
        return false;
    if (auto bound = collaborators.fileReferenceMapping->boundRemoteID(file.path(), diskPath,
            collaborators.cloudFolder(), nullptr))
        return bound == file.syncFileID().remoteID();
    const auto hash = file.fileHash();
    return isFolder(file) || hash.empty() || hash == FileWrapperItem::missingFileHashKey
        || holdsContent(diskPath, hash);
}

// A move whose source holds another item than its own fails as one whose
// source is gone: the item stays where the user put it, and the next run
// settles both.
DiskOperationResult notTheItem(const File& file, const std::string& diskPath)
{
    Platform::Log::line("❗️ Not moved: another item lies at " + diskPath);
    return std::unexpected(DiskOperationError { DiskOperation::move, Platform::URL::fileURL(diskPath).absoluteString(),
        Platform::FileSystemError::make(Platform::FileSystemErrorCode::notFound, std::string(file.path())) });
}

// `from` where an earlier change of the same list carried it along with a
// moved folder above it, under its old name; nullptr when it is not there.
FileRef carriedAlong(const SyncCollaborators& collaborators, const FileRef& from)
{
    auto parent = currentFolderPath(*collaborators.fileStore, from->syncParentID());
    if (!parent)
        return nullptr;
    auto path = *parent + std::string(from->fileName()) + (isFolder(*from) ? "/" : "");
    if (Platform::precomposed(path) == Platform::precomposed(from->path()))
        return nullptr;
    auto there = collaborators.fileReferenceMapping->file(path, collaborators.cloudFolder());
    if (!there || there->syncFileID() != from->syncFileID())
        return nullptr;
    auto moved = std::make_shared<FileWrapperItem>(*from);
    moved->setPath(path);
    return moved;
}

// `file` with the content hash of the bytes `downloaded` holds: the server
// may have changed the file since the listing named its hash.
Reactive::Result<FileRef, AnyError> asDownloaded(const FileRef& file, const DownloadedFile& downloaded)
{
    auto digest = Platform::Digest::ofFile(Platform::Digest::Algorithm::SHA1, downloaded.path());
    if (!digest) {
        return std::unexpected(AnyError(Platform::FileSystemError::fromErrno(digest.error().value(), downloaded.path())));
    }
    auto hash = Platform::hexString(*digest);
    if (hash == file->fileHash()) {
        return file;
    }
    auto received = std::make_shared<FileWrapperItem>(*file);
    received->setFileHash(std::move(hash));
    return received;
}

// `file` where its folder lies now. A folder the user renamed while its
// files were on their way (the file's own or one further up) is found by its
// binding beside its old name, and the file goes into it: a folder made
// again under the old name would go up as the user's new one, and the next
// runs would take what he put there for the moved folder's. The record keeps
// the path the server gave: the next scan finds the file moved with its
// folder.
FileRef followingItsFolder(const SyncCollaborators& collaborators, const FileRef& file, const Platform::URL& cloudFolder)
{
    const Platform::PathResolver resolver(cloudFolder.path());
    // The highest of the file's folders that is gone: the one renamed.
    std::string gone;
    for (auto folder = parentPath(*file); folder != "/" && !folder.empty();
         folder = Platform::deletingLastPathComponent(folder)) {
        auto diskFolder = resolver.resolve(folder);
        if (!diskFolder) {
            return file;
        }
        if (auto there = Platform::ItemStat::of(*diskFolder); there) {
            break;
        } else if (there.error().code != Platform::FileSystemErrorCode::notFound) {
            return file;
        }
        gone = folder;
    }
    if (gone.empty()) {
        return file;
    }
    std::optional<std::int64_t> goneID;
    if (gone == parentPath(*file)) {
        goneID = file->syncParentID().remoteID();
    } else if (auto record = collaborators.fileStore->fileAtPath(gone + "/")) {
        goneID = record->syncFileID().remoteID();
    }
    if (!goneID) {
        return file;
    }
    const auto above = Platform::deletingLastPathComponent(gone);
    auto diskAbove = resolver.resolve(above);
    if (!diskAbove) {
        return file;
    }
    auto names = Platform::DirectoryEnumerator::open(*diskAbove);
    if (!names) {
        return file;
    }
    while (auto entry = names->next()) {
        if (!entry->status.isDirectory()) {
            continue;
        }
        names->skipDescendants();
        const auto path = (above == "/" ? std::string() : above) + "/" + entry->name;
        if (collaborators.fileReferenceMapping->boundRemoteID(path, entry->path, cloudFolder, nullptr) == goneID) {
            auto followed = std::make_shared<FileWrapperItem>(*file);
            followed->setPath(path + file->path().substr(gone.size()));
            return followed;
        }
    }
    return file;
}

// The server's content of `file` downloaded and put in place by the disk
// store, durably, before the value (the file as placed, with the hash of
// the bytes that arrived) is sent; placed where the download arrives, so
// that it crosses no thread of its own (a transport delivers on several,
// and the syncs of downloads in flight overlap there). A download that
// arrives after its change was disposed is dropped unplaced (its file goes
// with the value).
// Into the cloud folder `cloudFolder` the change was started for, whatever
// the configuration says by the time the download arrives.
Placed placedDownload(const std::shared_ptr<const SyncCollaborators>& collaborators,
    const FileRef& file, const Platform::URL& cloudFolder, ReplaceExisting replace,
    std::optional<FileSystemFileStore::Replacing> replacing = std::nullopt)
{
    return collaborators->apiClient->syncDownload(file).attemptMap(
        [collaborators, file, cloudFolder, replace, replacing](DownloadedFileRef&& downloaded) -> PlacedResult {
            auto received = asDownloaded(file, *downloaded);
            if (!received) {
                return std::unexpected(std::move(received.error()));
            }
            auto over = replacing;
            auto target = followingItsFolder(*collaborators, *received, cloudFolder);
            // Bound on the staged file, so that the binding is as durable as the content.
            auto placed = collaborators->fileSystemStore.placeDownload(std::move(*downloaded), *target, cloudFolder,
                replace, collaborators->fileReferenceMapping.get(), over ? &*over : nullptr);
            if (!placed) {
                return std::unexpected(AnyError(std::move(placed.error())));
            }
            if (over && over->placedAside) {
                // Saved by the user while the download was under way: the
                // edit goes up with the next local phase, which finds the
                // server's version kept beside it and tells of the conflict.
                return std::unexpected(LocalEditGuard::savedWhileUnderWay(*file, *over->placedAside));
            }
            Platform::killPoint("download-placed");
            return std::move(*received);
        });
}

// The disk part of a new file from the server, checked now: found in place
// already, or downloaded and placed.
Placed createdContentNow(const std::shared_ptr<const SyncCollaborators>& collaborators, const FileRef& file)
{
    const auto cloudFolder = collaborators->cloudFolder();
    auto diskPath = LocalEditGuard(*collaborators->fileStore, cloudFolder).resolve(*file);
    if (!diskPath) {
        return Placed::error(diskPath.error());
    }
    if (holdsContent(*diskPath, file->fileHash())) {
        // Placed before, but not recorded (the process ended in between),
        // or the user's with the same content: bound durably before its record.
        if (auto unbound = stepFailure(
                collaborators->fileSystemStore.bindInPlace(*file, cloudFolder, *collaborators->fileReferenceMapping))) {
            return Placed::error(std::move(*unbound));
        }
        collaborators->fileSystemStore.learnPlacedContent(*file);
        return Placed::value(file);
    }
    return placedDownload(collaborators, file, cloudFolder, ReplaceExisting::No);
}

// The same, checked when started.
Placed createdContent(const std::shared_ptr<const SyncCollaborators>& collaborators, const FileRef& file)
{
    return deferredCall<FileRef>([collaborators, file] { return createdContentNow(collaborators, file); });
}

// The disk part of new server content of a known file, checked now: never
// over a local edit.
Placed updatedContentNow(const std::shared_ptr<const SyncCollaborators>& collaborators,
    const FileRef& file, const Platform::URL& cloudFolder)
{
    const LocalEditGuard guard(*collaborators->fileStore, cloudFolder);
    auto diskPath = guard.resolve(*file);
    if (!diskPath) {
        return Placed::error(diskPath.error());
    }
    // Taken before the guard reads the file: what the user saves from
    // here on is looked for again under the placement.
    auto stored = collaborators->fileStore->file(file->syncFileID());
    auto replacing = LocalEditGuard::replacing(*diskPath, *file,
        std::string(stored ? stored->fileHash() : std::string_view()));
    if (auto refused = guard.checkOverwrite(*file)) {
        return Placed::error(std::move(*refused));
    }
    return placedDownload(collaborators, file, cloudFolder, ReplaceExisting::Yes, std::move(replacing));
}

// The same, checked when started.
Placed updatedContent(const std::shared_ptr<const SyncCollaborators>& collaborators,
    const FileRef& file, const Platform::URL& cloudFolder)
{
    return deferredCall<FileRef>(
        [collaborators, file, cloudFolder] { return updatedContentNow(collaborators, file, cloudFolder); });
}

} // namespace

LocalChangeExecutor::LocalChangeExecutor(std::shared_ptr<const SyncCollaborators> collaborators)
    : m_collaborators(std::move(collaborators))
{
}

SyncEventProducer LocalChangeExecutor::performLocalOperation(const FileOperation& operation, Removal removal,
    std::shared_ptr<ExchangeAhead> started) const
{
    const auto change = Change::local(operation);
    const auto& file = operation.file();
    if (started && !carriesContent(operation)) {
        started->dispose();
        started.reset();
    }
    switch (operation.kind()) {
    case FileOperation::Kind::Create:
        return isFolder(*file) ? createFolder(change, file) : createFile(change, file, std::move(started));
    case FileOperation::Kind::Update:
        return isFolder(*file) ? SyncEventProducer::empty() : updateFile(change, file, std::move(started));
    case FileOperation::Kind::Delete:
        return remove(change, file, removal);
    case FileOperation::Kind::Move:
        return move(change, operation.from(), file);
    case FileOperation::Kind::MetaData:
        return updateMetaData(change, file);
    }
    return SyncEventProducer::empty();
}

std::shared_ptr<ExchangeAhead> LocalChangeExecutor::startTransfer(const FileOperation& operation) const
{
    if (!carriesContent(operation)) {
        return nullptr;
    }
    // Checked now rather than deferred: it is started as it is made, so a
    // deferral would only cost a start of its own.
    auto cloudFolder = m_collaborators->cloudFolder();
    auto content = operation.kind() == FileOperation::Kind::Create
        ? createdContentNow(m_collaborators, operation.file())
        : updatedContentNow(m_collaborators, operation.file(), cloudFolder);
    return StartedAhead<FileRef>::start(content, std::move(cloudFolder));
}

SyncEventProducer LocalChangeExecutor::createFile(const Change& change, const FileRef& file,
    std::shared_ptr<ExchangeAhead> started) const
{
    auto collaborators = m_collaborators;
    auto call = takenOrFresh<FileRef>(std::move(started), [collaborators] { return collaborators->cloudFolder(); },
        createdContent(collaborators, file));
    auto reacted = call.attemptMap([collaborators](FileRef&& placed) -> PlacedResult {
        // The record and the item's status in one write, once the file is durable.
        auto stored = StoredChange::storing(placed);
        if (auto written = collaborators->record(stored.markUpToDate(*placed, collaborators->cloudFolder())); !written) {
            return std::unexpected(AnyError(std::move(written.error())));
        }
        return std::move(placed);
    });
    return changeEvents(change, reacted);
}

SyncEventProducer LocalChangeExecutor::createFolder(const Change& change, const FileRef& file) const
{
    auto collaborators = m_collaborators;
    return synchronousChangeEvents(change, [collaborators, file]() -> std::optional<AnyError> {
        if (auto refused = LocalEditGuard(*collaborators->fileStore, collaborators->cloudFolder()).resolve(*file);
            !refused) {
            return refused.error();
        }
        if (auto failed = stepFailure(
                collaborators->fileSystemStore.createFolder(*file, collaborators->fileReferenceMapping.get()))) {
            return failed;
        }
        if (auto stored = collaborators->fileStore->add(*file); !stored) {
            return AnyError(std::move(stored.error()));
        }
        forgetStaleReference(*collaborators, *file);
        return std::nullopt;
    });
}

SyncEventProducer LocalChangeExecutor::updateFile(const Change& change, const FileRef& file,
    std::shared_ptr<ExchangeAhead> started) const
{
    auto collaborators = m_collaborators;
    const auto cloudFolderAtCall = collaborators->cloudFolder();
    auto call = takenOrFresh<FileRef>(std::move(started), [cloudFolderAtCall] { return cloudFolderAtCall; },
        updatedContent(collaborators, file, cloudFolderAtCall));
    auto reacted = call.attemptMap([collaborators, cloudFolderAtCall](FileRef&& placed) -> PlacedResult {
        auto stored = StoredChange::storing(placed);
        if (auto written = collaborators->record(stored.markUpToDate(*placed, cloudFolderAtCall)); !written) {
            return std::unexpected(AnyError(std::move(written.error())));
        }
        return std::move(placed);
    });
    return changeEvents(change, reacted);
}

SyncEventProducer LocalChangeExecutor::remove(const Change& change, const FileRef& file, Removal removal) const
{
    auto collaborators = m_collaborators;
    return synchronousChangeEvents(change, [collaborators, file, removal]() -> std::optional<AnyError> {
        const LocalEditGuard guard(*collaborators->fileStore, collaborators->cloudFolder());
        // Checked where the removal holds the item out of the user's reach:
        // a save into a file already checked never goes with it.
        std::optional<AnyError> refused;
        const auto checkedDelete = [&](const File& item) -> std::optional<AnyError> {
            if (auto path = guard.resolve(item); !path) {
                return path.error();
            }
            auto failed = stepFailure(collaborators->fileSystemStore.deleteItem(item, removal,
                [&](const std::string& diskPath) { return !(refused = guard.checkDelete(item, diskPath)); }));
            return refused ? refused : failed;
        };
        if (auto failed = checkedDelete(*file)) {
            if (refused && isLocalEditConflict(*refused)) {
                forgetDeletedOnServer(*collaborators, *file);
            }
            return failed;
        }
        // Deleted inside a folder an earlier change of this list moved: the item lies below the folder's new place.
        if (auto carried = carriedAlong(*collaborators, file)) {
            if (auto failed = checkedDelete(*carried)) {
                return failed;
            }
        }
        auto stored = StoredChange::removing(file->syncFileID());
        if (auto removed = collaborators->record(stored.removeStatus(*file, collaborators->cloudFolder())); !removed) {
            return AnyError(std::move(removed.error()));
        }
        return std::nullopt;
    });
}

SyncEventProducer LocalChangeExecutor::move(const Change& change, const FileRef& from, const FileRef& to) const
{
    auto collaborators = m_collaborators;
    return synchronousChangeEvents(change, [collaborators, from, to]() -> std::optional<AnyError> {
        const LocalEditGuard guard(*collaborators->fileStore, collaborators->cloudFolder());
        auto fromPath = guard.resolve(*from);
        if (!fromPath) {
            return fromPath.error();
        }
        if (auto refused = guard.resolve(*to); !refused) {
            return refused.error();
        }
        // The item may be in place already: it was moved with its parent
        // folder by an earlier change of the same list.
        auto atDestination = collaborators->fileReferenceMapping->file(to->path(), collaborators->cloudFolder());
        const bool inPlace = atDestination && atDestination->syncFileID() == to->syncFileID();
        if (!inPlace) {
            auto moved = isStillTheItem(*collaborators, *from, *fromPath)
                ? collaborators->fileSystemStore.move(*from, *to)
                : notTheItem(*from, *fromPath);
            if (auto failed = stepFailure(moved)) {
                auto carried = carriedAlong(*collaborators, from);
                if (!carried)
                    return failed;
                if (auto again = stepFailure(collaborators->fileSystemStore.move(*carried, *to)))
                    return again;
            }
            if (isFolder(*to))
                Platform::killPoint("folder-move");
        }
        // A move carries the old bytes only. Recording the server's new hash
        // would make the old bytes look like a local edit, and the next run
        // would upload them over the server's content; with the old hash the
        // next run brings the new content down instead.
        auto recorded = to;
        if (!isFolder(*to) && to->fileHash() != from->fileHash()) {
            auto moved = std::make_shared<FileWrapperItem>(*to);
            moved->setFileHash(from->fileHash());
            recorded = moved;
        }
        // Bound under its new name before the record says it is there.
        if (auto unbound = stepFailure(collaborators->fileSystemStore.bindInPlace(*recorded,
                collaborators->cloudFolder(), *collaborators->fileReferenceMapping))) {
            return unbound;
        }
        auto stored = StoredChange::storing(recorded);
        // Moved along with its folder, the item may have left behind a new
        // one of the user's under its old name, whose status that row is.
        if (!Platform::ItemStat::of(*fromPath)) {
            stored.removeStatus(*from, collaborators->cloudFolder());
        }
        if (auto written = collaborators->record(stored); !written) {
            return AnyError(std::move(written.error()));
        }
        return std::nullopt;
    });
}

SyncEventProducer LocalChangeExecutor::updateMetaData(const Change& change, const FileRef& file) const
{
    auto collaborators = m_collaborators;
    auto reacted = fetchShareInfos(file, collaborators->apiClient)
                       .attemptMap([collaborators](ShareInfos&& infos) -> Reactive::Result<ShareInfos, AnyError> {
                           const auto& [fetched, publicShare, privateShares] = infos;
                           auto stored = collaborators->fileStore->modifyOrCreate(fetched->syncFileID(),
                               [&](FileRef& record, FileWrapperItem::PublicShare& storedPublic,
                                   FileWrapperItem::PrivateShares& storedPrivate) {
                                   record = fetched;
                                   storedPublic = publicShare;
                                   storedPrivate = privateShares;
                               });
                           if (!stored) {
                               return std::unexpected(AnyError(std::move(stored.error())));
                           }
                           return std::move(infos);
                       });
    return changeEvents(change, reacted);
}

SyncAPIClient::Producer<LocalChangeExecutor::ShareInfos> LocalChangeExecutor::fetchShareInfos(const FileRef& file,
    const std::shared_ptr<SyncAPIClient>& apiClient)
{
    using PublicShare = SyncAPIClient::PublicShare;
    using PrivateShares = SyncAPIClient::PrivateShares;
    auto privatePart = file->hasPrivateShares() ? apiClient->syncPrivateShareInfos(file)
                                                : SyncAPIClient::Producer<PrivateShares>::value({});
    auto publicPart = file->hasPublicShare() ? apiClient->syncPublicShareInfo(file)
                                             : SyncAPIClient::Producer<PublicShare>::value(nullptr);
    return Reactive::combineLatest(SyncAPIClient::Producer<FileRef>::value(file), publicPart, privatePart);
}

} // namespace Sync
