/*
 * Builds one set of collaborators, a queue scheduler and the two executors, and exposes every
 * run's outcomes as manager-wide signals. `performSync` returns a producer that, on each start,
 * creates a SyncRun wired to the manager's sinks and to the observer that started it. Two
 * observers set up in the constructor turn the runs' events into status marks and reference
 * bindings. Single operations pass straight to the remote or local executor.
 */
#include "Sync/Run/SyncManager.hpp"

#include "Platform/Foundation/Log.hpp"
#include "Sync/Run/SyncRun.hpp"
#include "Sync/Status/FileSyncStatus.hpp"

namespace Sync {

using Reactive::AnyError;
using Reactive::Lifetime;
using Reactive::NoError;
using Reactive::Observer;
using Reactive::Signal;

namespace {

// The file a change is about: the destination of a move; none for an invalid change.
const File* fileOf(const Change& change)
{
    const auto& operation = change.fileOperation();
    // Null for an event without a file operation, such as the invalid change of a run that ends
    // unread, so that the observers skip it.
    return operation ? operation->file().get() : nullptr;
}

// Whether the change's executor wrote the item's up-to-date status together
// with its record: a downloaded or updated file, an item created or moved on
// the server. Another write of the same row would only cost a transaction.
bool recordsItsStatus(const Change& change)
{
    // Precondition: the change has a file operation; the observer calls this only after fileOf
    // returned a file.
    const auto& operation = *change.fileOperation();
    const auto kind = operation.kind();
    // A local create or update of a file is a download whose executor wrote the status; a folder
    // made here is still marked by the observer.
    if (change.isLocal()) {
        return !isFolder(*operation.file()) && (kind == FileOperation::Kind::Create || kind == FileOperation::Kind::Update);
    }
    // On the server only create and move qualify; a remote Update returns false and is marked by
    // the observer.
    return kind == FileOperation::Kind::Create || kind == FileOperation::Kind::Move;
}

} // namespace

SyncManager::SyncManager(std::shared_ptr<SyncAPIClient> apiClient, FileSystemFileStore fileSystemStore,
    std::shared_ptr<FileStore> fileStore, std::shared_ptr<FileReferenceMapping> fileReferenceMapping,
    std::shared_ptr<FileSyncStatusStore> fileSyncStatusStore)
    : m_collaborators(std::make_shared<const SyncCollaborators>(SyncCollaborators { std::move(apiClient),
          std::move(fileSystemStore), std::move(fileStore), std::move(fileReferenceMapping),
          std::move(fileSyncStatusStore) }))
    , m_queueScheduler(Reactive::QueueScheduler::make())
    , m_remoteExecutor(m_collaborators, m_queueScheduler)
    , m_localExecutor(m_collaborators)
    , m_syncEvents(Signal<SyncEventPair, NoError>::pipe().first)
    , m_checkErrors(Signal<AnyError, NoError>::pipe().first)
    , m_runFailures(Signal<AnyError, NoError>::pipe().first)
    , m_trashedForSafety(Signal<std::size_t, NoError>::pipe().first)
    , m_serverVersionsKept(Signal<std::vector<KeptServerVersion>, NoError>::pipe().first)
    , m_missingHere(Signal<std::size_t, NoError>::pipe().first)
    , m_contentRestored(Signal<std::vector<std::string>, NoError>::pipe().first)
{
    // The initializers only give the signals a value; each is replaced here so that every signal
    // and its sink come from the same pipe.
    std::tie(m_syncEvents, m_syncEventSink) = Signal<SyncEventPair, NoError>::pipe();
    std::tie(m_checkErrors, m_checkErrorSink) = Signal<AnyError, NoError>::pipe();
    std::tie(m_runFailures, m_runFailureSink) = Signal<AnyError, NoError>::pipe();
    std::tie(m_trashedForSafety, m_trashedForSafetySink) = Signal<std::size_t, NoError>::pipe();
    std::tie(m_serverVersionsKept, m_serverVersionsKeptSink) = Signal<std::vector<KeptServerVersion>, NoError>::pipe();
    std::tie(m_missingHere, m_missingHereSink) = Signal<std::size_t, NoError>::pipe();
    std::tie(m_contentRestored, m_contentRestoredSink) = Signal<std::vector<std::string>, NoError>::pipe();
    // Set up after the pipes are final, so the observers watch the signals the sinks feed.
    observeOutcomes();
}

SyncManager::~SyncManager() = default;

void SyncManager::observeOutcomes()
{
    // The observers hold the collaborators, never the manager.
    auto collaborators = m_collaborators;
    // An error about a real item is logged and marks that item as in error; the mark's result is
    // dropped.
    m_syncEvents.observeValues([collaborators](const SyncEventPair& pair) {
        const auto& [event, change] = pair;
        const auto* file = fileOf(change);
        if (!file || !event.isError()) {
            return;
        }
        Platform::Log::failure(change.description() + ": " + event.error()->description());
        static_cast<void>(
            collaborators->fileSyncStatusStore->mark(*file, FileSyncStatus::error, collaborators->cloudFolder()));
    });
    m_syncEvents.observeValues([collaborators](const SyncEventPair& pair) {
        const auto& [event, change] = pair;
        const auto* file = fileOf(change);
        // Only finished, non-delete events of items with a server ID go on.
        if (!file || !event.isFinished() || !file->syncFileID().isRemote() || change.fileOperation()->isDelete()) {
            return;
        }
        const auto cloudFolder = collaborators->cloudFolder();
        const auto kind = change.fileOperation()->kind();
        const bool placedHere = change.isLocal() && (kind == FileOperation::Kind::Create || kind == FileOperation::Kind::Update);
        // What this run placed (a download, a folder it made), uploaded as new
        // or moved was bound on disk before it was synced and recorded;
        // everything else is bound now.
        const bool boundBefore = placedHere || kind == FileOperation::Kind::Move
            || (!change.isLocal() && kind == FileOperation::Kind::Create);
        // Example: a remote Update is neither placed here, a move nor a remote create, so it is
        // bound now, and, since recordsItsStatus is false for it, it is also marked up to date
        // below.
        if (!boundBefore) {
            collaborators->fileReferenceMapping->addReference(*file, cloudFolder);
        }
        // Example: a folder created here is placed here, so it is not bound again, but
        // recordsItsStatus is false for a folder, so its status is marked here.
        if (!recordsItsStatus(change)) {
            static_cast<void>(collaborators->fileSyncStatusStore->mark(*file, FileSyncStatus::upToDate, cloudFolder));
        }
    });
}

Reactive::SignalProducer<SyncEventPair, NoError> SyncManager::performSync()
{
    // Copied so that the producer's closure holds its own handles and not the manager; each start
    // builds a fresh run from them.
    auto collaborators = m_collaborators;
    auto queue = m_queueScheduler;
    auto remoteExecutor = m_remoteExecutor;
    auto localExecutor = m_localExecutor;
    auto syncEventSink = m_syncEventSink;
    auto checkErrorSink = m_checkErrorSink;
    auto runFailureSink = m_runFailureSink;
    auto trashedSink = m_trashedForSafetySink;
    auto keptSink = m_serverVersionsKeptSink;
    auto missingSink = m_missingHereSink;
    auto restoredSink = m_contentRestoredSink;
    auto answers = m_missingHereAnswers;
    return Reactive::SignalProducer<SyncEventPair, NoError>(
        [=](Observer<SyncEventPair, NoError> observer, Lifetime lifetime) {
            // One SyncRun per start, so starting the producer twice gives two runs; the starting
            // observer takes the caller's place among the shared sinks.
            auto run = std::make_shared<SyncRun>(collaborators, remoteExecutor, localExecutor, queue,
                SyncRun::Outputs { syncEventSink, checkErrorSink, observer, runFailureSink, trashedSink, keptSink,
                    missingSink, restoredSink },
                answers);
            run->start(lifetime);
        });
}

SyncEventProducer SyncManager::performRemoteOperation(const FileOperation& operation) const
{
    // Bypasses SyncRun: the producer comes straight from the remote executor.
    return m_remoteExecutor.performRemoteOperation(operation);
}

SyncEventProducer SyncManager::performLocalOperation(const FileOperation& operation) const
{
    // Likewise straight from the local executor.
    return m_localExecutor.performLocalOperation(operation);
}

} // namespace Sync
