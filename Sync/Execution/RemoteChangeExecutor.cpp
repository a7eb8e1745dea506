#include "Sync/Execution/RemoteChangeExecutor.hpp"

#include "Platform/FileSystem/ItemStat.hpp"
#include "Platform/FileSystem/PathResolver.hpp"
#include "Platform/Foundation/RegularFile.hpp"
#include "Platform/Foundation/Unicode.hpp"
#include "Sync/Execution/ChangeExecutionError.hpp"
#include "Sync/Execution/DamagedContentGuard.hpp"
#include "Sync/Execution/ExchangeAhead.hpp"
#include "Sync/Model/FileWrapperItem.hpp"
#include "Sync/Status/FileSyncStatus.hpp"

namespace Sync {

using Reactive::AnyError;
using Reactive::Result;
using Reactive::Unit;

namespace {

using FileResult = Result<FileRef, AnyError>;

using Sent = RemoteChangeExecutor::Sent;

// Refuses to hand the client anything but a regular file to read: a pipe
// swapped in after the scan would block the upload, a link would send what
// it points to. Opening neither blocks nor follows a link. Otherwise the
// file's status as it is before the client reads it (none when it is gone),
// taken from the opened file itself: the one that passed the check, without
// walking its path a second time.
std::expected<std::optional<Platform::ContentHashKey>, AnyError> uploadCheck(const File& file,
    const Platform::URL& cloudFolder)
{
    auto resolved = Platform::PathResolver(cloudFolder).resolve(file.path());
    if (!resolved) {
        return std::unexpected(AnyError(resolved.error()));
    }
    auto opened = Platform::RegularFile::open(*resolved);
    if (opened) {
        return std::optional(Platform::ContentHashKey::from(Platform::ItemStat::from(opened->status())));
    }
    if (opened.error() == std::errc::no_such_file_or_directory) {
        return std::nullopt;
    }
    return std::unexpected(AnyError(ChangeExecutionError { ChangeExecutionError::Code::notARegularFile, file.path(),
        opened.error().message() }));
}

// `upload` started only once the file at `file`'s path has passed uploadCheck.
SyncAPIClient::Producer<Sent> checkedUpload(const std::shared_ptr<const SyncCollaborators>& collaborators,
    const FileRef& file, std::function<SyncAPIClient::Producer<FileRef>(const Platform::URL&)> upload)
{
    return deferredCall<Sent>([collaborators, file, upload = std::move(upload)]() -> SyncAPIClient::Producer<Sent> {
        const auto cloudFolder = collaborators->cloudFolder();
        auto checked = uploadCheck(*file, cloudFolder);
        if (!checked) {
            return SyncAPIClient::Producer<Sent>::error(std::move(checked.error()));
        }
        return upload(cloudFolder).map([before = *checked](FileRef&& answer) { return Sent { std::move(answer), before }; });
    });
}

// Whether the file at `placed`'s path still is what its upload read: the
// same file with the same size and modification time and, unless this step
// has just renamed it (which sets it), the same change time, which no write
// leaves as it was. Dating a file edited since would give the edit the date
// of the content that went up, and the next run would take it for damage.
bool unchangedSinceSent(const File& placed, const std::optional<Platform::ContentHashKey>& before, bool renamed,
    const Platform::URL& cloudFolder)
{
    if (!before) {
        return false;
    }
    auto resolved = Platform::PathResolver(cloudFolder).resolve(placed.path());
    if (!resolved) {
        return false;
    }
    auto status = Platform::ItemStat::of(*resolved);
    if (!status || !status->isRegularFile()) {
        return false;
    }
    auto now = Platform::ContentHashKey::from(*status);
    if (renamed) {
        now.changeTime = before->changeTime;
    }
    return now == *before;
}

// What a rename or move answer changes in the record: the name and the
// parent. The content fields stay the record's, also when the answer carries
// another client's edit: recorded, that edit would make the bytes here look
// like a local edit, and the next run would upload them over it.
FileRef movedRecord(const FileStore& store, const File& from, const File& answer)
{
    auto record = store.file(from.syncFileID());
    const File& before = record ? *record : from;
    auto moved = std::make_shared<FileWrapperItem>(answer);
    moved->setFileHash(before.fileHash());
    moved->setLastModifiedDate(before.lastModifiedDate());
    moved->setSyncEtag(before.syncEtag());
    return moved;
}

} // namespace

RemoteChangeExecutor::RemoteChangeExecutor(std::shared_ptr<const SyncCollaborators> collaborators,
    Reactive::SchedulerPtr answersOn)
    : m_collaborators(std::move(collaborators))
    , m_answersOn(std::move(answersOn))
{
}

bool isRename(const File& from, const File& to)
{
    return from.syncParentID().remoteID() == to.syncParentID().remoteID();
}

std::shared_ptr<ExchangeAhead> RemoteChangeExecutor::startTransfer(const FileOperation& operation) const
{
    if (!carriesContent(operation)) {
        return nullptr;
    }
    auto cloudFolder = m_collaborators->cloudFolder();
    // Damaged content is never sent, ahead or at its turn.
    if (operation.kind() == FileOperation::Kind::Update && damagedRecord(*m_collaborators, *operation.file())) {
        return nullptr;
    }
    return StartedAhead<Sent>::start(upload(operation), std::move(cloudFolder), m_answersOn);
}

SyncAPIClient::Producer<Sent> RemoteChangeExecutor::upload(const FileOperation& operation) const
{
    auto collaborators = m_collaborators;
    const auto& file = operation.file();
    if (operation.kind() == FileOperation::Kind::Create) {
        return checkedUpload(collaborators, file, [collaborators, file](const Platform::URL& cloudFolder) {
            return collaborators->apiClient->syncUpload(file, cloudFolder);
        });
    }
    return checkedUpload(collaborators, file, [collaborators, file](const Platform::URL& cloudFolder) {
        return collaborators->apiClient->syncReupload(file, cloudFolder);
    });
}

SyncAPIClient::Producer<Sent> RemoteChangeExecutor::upload(const FileOperation& operation,
    const std::shared_ptr<ExchangeAhead>& started) const
{
    auto collaborators = m_collaborators;
    // What was sent for another cloud folder is of no use here: sent again, as it would have been now.
    return takenOrFresh<Sent>(started, [collaborators] { return collaborators->cloudFolder(); }, answered(upload(operation)));
}

SyncEventProducer RemoteChangeExecutor::performRemoteOperation(const FileOperation& operation,
    std::shared_ptr<ExchangeAhead> started) const
{
    const auto change = Change::remote(operation);
    const auto& file = operation.file();
    switch (operation.kind()) {
    case FileOperation::Kind::Create:
        if (isFolder(*file)) {
            return create(change, file, answered(m_collaborators->apiClient->syncCreateFolder(file).map([](FileRef&& answer) {
                return Sent { std::move(answer), std::nullopt };
            })));
        }
        return create(change, file, upload(operation, started));
    case FileOperation::Kind::Update:
        if (isFolder(*file)) {
            return SyncEventProducer::empty();
        }
        if (auto record = damagedRecord(*m_collaborators, *file)) {
            if (started) {
                started->dispose();
            }
            return restoreServerVersion(m_collaborators, change, file, record);
        }
        return update(change, file, upload(operation, started));
    case FileOperation::Kind::Delete:
        return remove(change, file);
    case FileOperation::Kind::Move:
        return move(change, operation.from(), file);
    case FileOperation::Kind::MetaData:
        break;
    }
    return SyncEventProducer::empty();
}

SyncEventProducer RemoteChangeExecutor::create(const Change& change, const FileRef& file,
    const SyncAPIClient::Producer<Sent>& call) const
{
    auto collaborators = m_collaborators;
    const bool folder = isFolder(*file);
    auto reacted = call.attemptMap([collaborators, file, folder](Sent&& sent) -> FileResult {
        auto result = std::move(sent.file);
        const auto& disk = collaborators->fileSystemStore;
        // The answer's path follows moves of the item's folders that another
        // client made, which this run may have yet to carry out here: the
        // item takes the server's name in the folder it lies in on disk, and
        // goes along with the folder's own move.
        auto sentFrom = file;
        auto named = result;
        if (auto folderHere = currentFolderPath(*collaborators->fileStore, file->syncParentID())) {
            const std::string suffix = folder ? "/" : "";
            auto from = std::make_shared<FileWrapperItem>(*file);
            from->setPath(*folderHere + std::string(file->fileName()) + suffix);
            auto to = std::make_shared<FileWrapperItem>(*result);
            to->setPath(*folderHere + std::string(result->fileName()) + suffix);
            sentFrom = std::move(from);
            named = std::move(to);
        }
        // Where the item lies on disk once the server's name is taken.
        FileRef placed = named;
        if (auto moved = stepFailure(disk.move(*sentFrom, *named))) {
            // A decomposed name whose composed form the server keeps is too
            // long for the disk: both forms name the one item, which stays
            // under the name that fits and is recorded under the server's.
            const auto* failure = moved->as<DiskOperationError>();
            if (!failure || failure->cause.code != Platform::FileSystemErrorCode::nameTooLong
                || !Platform::canonicallyEqual(file->path(), result->path())) {
                return std::unexpected(std::move(*moved));
            }
            auto here = std::make_shared<FileWrapperItem>(*named);
            here->setPath(sentFrom->path());
            placed = std::move(here);
        }
        const bool renamed = sentFrom->path() != placed->path();
        if (!folder && unchangedSinceSent(*placed, sent.before, renamed, collaborators->cloudFolder())) {
            if (auto dated = stepFailure(disk.update(*placed))) {
                return std::unexpected(std::move(*dated));
            }
        }
        // Bound durably before its record: a binding a power cut took back is
        // found again by its path only while the item has not moved since.
        if (auto unbound = stepFailure(disk.bindInPlace(*placed, collaborators->cloudFolder(),
                *collaborators->fileReferenceMapping))) {
            return std::unexpected(std::move(*unbound));
        }
        auto stored = StoredChange::storing(named);
        if (!Platform::canonicallyEqual(file->path(), named->path())) {
            // Stored under another name: the row of the name it had would stay for good.
            stored.removeStatus(*file, collaborators->cloudFolder());
        }
        stored.markUpToDate(*named, collaborators->cloudFolder());
        if (auto written = collaborators->record(stored); !written) {
            return std::unexpected(AnyError(std::move(written.error())));
        }
        return result;
    });
    return changeEvents(change, reacted);
}

SyncEventProducer RemoteChangeExecutor::update(const Change& change, const FileRef& file,
    const SyncAPIClient::Producer<Sent>& call) const
{
    auto collaborators = m_collaborators;
    auto reacted = call.attemptMap([collaborators, file](Sent&& sent) -> FileResult {
        auto result = std::move(sent.file);
        // The server answers with the path it keeps the item under, which lags
        // behind a move of a parent folder this run has yet to carry out: the
        // item is dated where it lies on disk.
        auto onDisk = std::make_shared<FileWrapperItem>(*result);
        onDisk->setPath(file->path());
        if (unchangedSinceSent(*onDisk, sent.before, false, collaborators->cloudFolder())) {
            if (auto dated = stepFailure(collaborators->fileSystemStore.update(*onDisk))) {
                return std::unexpected(std::move(*dated));
            }
        }
        // An upload changes content only: the record keeps its name, path and
        // parent. A rename or move another client made meanwhile rides along
        // in the answer; recorded before it came down to the disk, the old
        // name there read as this side's rename back, and went up.
        auto recorded = std::make_shared<FileWrapperItem>(*result);
        if (auto before = collaborators->fileStore->file(file->syncFileID())) {
            recorded->setPath(before->path());
            recorded->setFileName(std::string(before->fileName()));
            recorded->setSyncParentID(before->syncParentID());
        }
        if (auto stored = collaborators->fileStore->add(*recorded); !stored) {
            return std::unexpected(AnyError(std::move(stored.error())));
        }
        return result;
    });
    return changeEvents(change, reacted);
}

SyncEventProducer RemoteChangeExecutor::remove(const Change& change, const FileRef& file) const
{
    auto collaborators = m_collaborators;
    // Completion alone means the item is gone, so the reaction hangs on the
    // end of the call, not on a value.
    auto reacted = answered(collaborators->apiClient->syncDelete(file)).collect().attemptMap(
        [collaborators, file](std::vector<Unit>&&) -> Result<Unit, AnyError> {
            auto stored = StoredChange::removing(file->syncFileID());
            if (auto removed = collaborators->record(stored.removeStatus(*file, collaborators->cloudFolder()));
                !removed) {
                return std::unexpected(AnyError(std::move(removed.error())));
            }
            return Unit();
        });
    return changeEvents(change, reacted);
}

SyncEventProducer RemoteChangeExecutor::move(const Change& change, const FileRef& from, const FileRef& to) const
{
    auto collaborators = m_collaborators;
    const auto cloudFolderAtCall = collaborators->cloudFolder();
    auto call = answered(isRename(*from, *to) ? collaborators->apiClient->syncRename(to) : collaborators->apiClient->syncMove(to));
    auto reacted = call.attemptMap([collaborators, from, to, cloudFolderAtCall](FileRef&& result) -> FileResult {
        // Bound under its new name before the record says it is there.
        if (auto unbound = stepFailure(collaborators->fileSystemStore.bindInPlace(*to, cloudFolderAtCall,
                *collaborators->fileReferenceMapping))) {
            return std::unexpected(std::move(*unbound));
        }
        auto stored = StoredChange::storing(movedRecord(*collaborators->fileStore, *from, *result));
        stored.removeStatus(*from, collaborators->cloudFolder()).markUpToDate(*to, cloudFolderAtCall);
        if (auto written = collaborators->record(stored); !written) {
            return std::unexpected(AnyError(std::move(written.error())));
        }
        return std::move(result);
    });
    return changeEvents(change, reacted);
}

} // namespace Sync
