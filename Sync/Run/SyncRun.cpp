#include "Sync/Run/SyncRun.hpp"

#include "Platform/FileSystem/OwnChangeRegistry.hpp"
#include "Platform/FileSystem/PathResolver.hpp"

#include "Sync/Changes/ListingPlan.hpp"
#include "Sync/Execution/ChangeExecutionError.hpp"
#include "Sync/Run/CloudFolderGuard.hpp"
#include "Sync/Run/FreedMemory.hpp"
#include "Sync/Run/RefusedEntries.hpp"
#include "Sync/Run/ServerSideCheck.hpp"
#include "Sync/Run/UploadIntents.hpp"
#include "Sync/Status/FileSyncStatus.hpp"

#include <cerrno>
#include <memory>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace Sync {

using Reactive::AnyError;
using Reactive::Event;
using Reactive::NoError;
using Reactive::Observer;

template<class Value>
using Answer = Event<Value, AnyError>;

namespace {

// About a mebibyte of the registry's nodes and paths.
constexpr std::size_t manyRegistrations = 4096;

} // namespace

SyncRun::SyncRun(std::shared_ptr<const SyncCollaborators> collaborators, RemoteChangeExecutor remoteExecutor,
    LocalChangeExecutor localExecutor, Reactive::SchedulerPtr queue, Outputs outputs,
    std::shared_ptr<MissingHereAnswers> missingHereAnswers)
    : m_collaborators(std::move(collaborators))
    , m_queue(std::move(queue))
    , m_ownQueue(std::dynamic_pointer_cast<Reactive::QueueScheduler>(m_queue))
    , m_missingHereAnswers(std::move(missingHereAnswers))
    , m_report(std::move(outputs))
    , m_list(m_collaborators, std::move(remoteExecutor), std::move(localExecutor))
    , m_listingEtag(m_collaborators->fileStore)
{
}

void SyncRun::start(const Reactive::Lifetime& lifetime)
{
    std::weak_ptr<SyncRun> weakSelf = shared_from_this();
    lifetime.onEnded([weakSelf] {
        if (auto self = weakSelf.lock()) {
            self->stop();
        }
    });
    // The last run's last registrations, past their window by now, would
    // stay until the next change, and with them the pages they share with
    // what that run freed (11 MiB after a first sync of 200,000 files):
    // handed back before this run adds its own. A few hold too few pages to
    // be worth the allocator's pass.
    if (const auto& ownChanges = m_collaborators->fileSystemStore.ownChanges();
        ownChanges && ownChanges->forgetExpired(Platform::OwnChangeRegistry::Clock::now()) >= manyRegistrations) {
        releaseFreedMemory();
    }
    // Marks left by an interrupted run would otherwise stay for good.
    if (auto cleared = m_collaborators->fileSyncStatusStore->removeAll(FileSyncStatus::syncing); !cleared) {
        failWithStore(std::move(cleared.error()));
        return;
    }
    // A cloud folder that cannot be listed and entered would scan as empty,
    // and everything the server has would read as deleted here.
    if (!DeleteSafety::isReadableFolder(m_collaborators->cloudFolder())) {
        failWithUnreadableCloudFolder();
        return;
    }
    // An empty folder where a disk was mounted would read as the user's deletes of everything.
    if (auto verdict = CloudFolderGuard::confirm(*m_collaborators); !verdict.same) {
        if (verdict.storeFailure) {
            failWithStore(std::move(*verdict.storeFailure));
        } else {
            failWithUnreadableCloudFolder(ChangeExecutionError::Code::cloudFolderReplaced);
        }
        return;
    }
    adoptUnrecordedUploads();
}

void SyncRun::adoptUnrecordedUploads()
{
    Sync::adoptUnrecordedUploads(m_collaborators, *m_work, [self = shared_from_this()](Adoption adoption) {
        if (adoption.outcome == Adoption::Outcome::adopted) {
            self->startPhase(Phase::Local);
        } else if (adoption.storeFailure) {
            self->failWithStore(std::move(*adoption.storeFailure));
        } else {
            self->stop();
            if (adoption.listingFailure) {
                self->m_report.failure(std::move(*adoption.listingFailure));
            }
            self->m_report.completed(self->m_deleteSafety.takeTrashed());
        }
    });
}

void SyncRun::startPhase(Phase phase)
{
    if (phase == Phase::Local) {
        m_localPhaseActed = false;
        m_storedFiles.reset();
        m_scanViews.reset();
    }
    m_listingEtag.phaseStarts();
    m_remotePhaseFailed = false;
    m_phase = phase;
    m_pass = 0;
    m_previousInvalidChanges.reset();
    fetchChanges();
}

void SyncRun::fetchChanges()
{
    if (isStopped()) {
        return;
    }
    ++m_pass;
    m_finishedChanges = 0;
    if (m_phase == Phase::Local) {
        fetchLocalChanges();
    } else {
        fetchRemoteChanges();
    }
}

void SyncRun::fetchLocalChanges()
{
    // Without a root folder there is nothing to compare: the failure is
    // dropped and the run goes on with the server.
    requestRootFolderID([](SyncRun& run, std::int64_t id) { run.scanDisk(id); });
}

void SyncRun::requestRootFolderID(void (*next)(SyncRun&, std::int64_t))
{
    m_work->awaitFirst(m_collaborators->apiClient->syncRootFolderID(),
        [self = shared_from_this(), next](Answer<std::int64_t>&& event) {
            if (event.isValue()) {
                self->m_rootFolderID = event.value();
                next(*self, event.value());
                return;
            }
            if (event.isFailed()) {
                self->m_report.runFailure(std::move(event).error());
            }
            self->phaseDone();
        });
}

void SyncRun::scanDisk(std::int64_t rootFolderID)
{
    if (isStopped()) {
        return;
    }
    // Answered while the disk is scanned and compared (once a run).
    m_rootEtagAhead->ask(m_collaborators->apiClient->syncRootEtag());
    Sync::scanDisk(m_collaborators, *m_work, rootFolderID,
        [self = shared_from_this()](DiskChanges found) { self->takeScan(std::move(found)); });
}

void SyncRun::takeScan(DiskChanges found)
{
    // Swapped since the run began, or while it was scanned: what the scan missed is not deleted.
    if (!CloudFolderGuard::stillPinned(*m_collaborators)) {
        failWithUnreadableCloudFolder(ChangeExecutionError::Code::cloudFolderReplaced);
        return;
    }
    if (found.cloudFolderUnreadable) {
        failWithUnreadableCloudFolder();
        return;
    }
    if (found.storeFailure) {
        failWithStore(std::move(*found.storeFailure));
        return;
    }
    // Told as a conflict: both versions stay, the user's beside the server's.
    for (auto& kept : found.keptAside) {
        m_report.keptServerVersion({ std::move(kept.path), std::move(kept.localPath), false });
    }
    // Kept for the remote phase, and read from there: one list, not two.
    m_storedFiles = std::move(found.stored);
    m_scanViews = std::move(found.views);
    reportRefused(refusedEntryEvents(Change::Kind::Remote, found.twins));
    for (const auto& event : m_deleteSafety.keepBelowUnreadable(found.changes, found.unreadable)) {
        forward(event);
    }
    if (!boundServerDeletes(found.changes)) {
        return;
    }
    checkAgainstServer(std::move(found.changes));
}

void SyncRun::fetchRemoteChanges()
{
    // Asked before the listing: a change after it only makes the next run
    // list again. The answer asked as the scan began still holds while nothing
    // here changed since; after changes the etag is asked anew, so that the
    // one kept holds them and the next run need not list them again.
    auto self = shared_from_this();
    if (m_pass == 1 && !m_localPhaseActed
        && m_rootEtagAhead->take([self](RootEtagAhead::Answer etag) { self->tookRootEtag(std::move(etag)); })) {
        return;
    }
    m_rootEtagAhead->stop();
    m_work->awaitFirst(m_collaborators->apiClient->syncRootEtag(), [self](Answer<std::string>&& event) {
        self->tookRootEtag(event.isValue() ? std::optional(std::move(event).value()) : std::nullopt);
    });
}

void SyncRun::tookRootEtag(std::optional<std::string> etag)
{
    // Without it the listing is fetched as always, and tells what went wrong.
    m_listingEtag.askedRootEtag(std::move(etag));
    listUnlessInStep();
}

void SyncRun::listUnlessInStep()
{
    if (isStopped()) {
        return;
    }
    if (m_pass == 1 && !m_localPhaseActed && m_listingEtag.namesStoredState(m_storedFiles)) {
        // The records go once the run is reported complete (see phaseDone).
        phaseDone();
        return;
    }
    if (!forgetListingEtag()) {
        return;
    }
    if (m_rootFolderID) {
        listRemoteFiles(*m_rootFolderID);
        return;
    }
    // The local phase did not learn the root folder: without it, no entry of
    // the listing can be told apart from one whose parent is missing.
    requestRootFolderID([](SyncRun& run, std::int64_t id) { run.listRemoteFiles(id); });
}

void SyncRun::listRemoteFiles(std::int64_t rootFolderID)
{
    if (isStopped()) {
        return;
    }
    // Nothing was carried out since the local phase read the stored state:
    // its records stand, else they are read again.
    auto unchanged = m_pass == 1 && !m_localPhaseActed ? std::exchange(m_storedFiles, std::nullopt) : std::nullopt;
    m_storedFiles.reset();
    // Not beside the listing's text while it is read and decoded.
    m_scanViews.reset();
    listRemote(*m_collaborators, *m_work, std::move(unchanged), rootFolderID,
        [self = shared_from_this()](RemoteListing listed) { self->takeListing(std::move(listed)); });
}

void SyncRun::takeListing(RemoteListing listed)
{
    if (listed.storeFailure) {
        failWithStore(std::move(*listed.storeFailure));
        return;
    }
    if (!listed.plan) {
        m_listingEtag.listingFailed();
        if (listed.failure) {
            m_report.failure(std::move(*listed.failure));
        }
        phaseDone();
        return;
    }
    std::vector<Change> changes;
    {
        auto plan = std::move(*listed.plan);
        listed.plan.reset();
        reportRefused(refusedEntryEvents(Change::Kind::Local, plan.twins, plan.orphans, plan.duplicates, plan.misplaced));
        if (m_pass == 1) {
            m_deleteSafety.weighListing(plan.storedItemsDeleted, plan.storedCount);
        }
        m_listingEtag.listed(std::move(plan.listedFiles), std::move(plan.withheldIDs), plan.deletesOnDisk);
        changes = std::move(plan.changes);
    }
    execute(std::move(changes));
}

void SyncRun::reportRefused(const std::vector<SyncEventPair>& events)
{
    // Repetitions of a phase would only say the same again.
    if (m_pass != 1) {
        return;
    }
    for (const auto& event : events) {
        forward(event);
    }
}

bool SyncRun::boundServerDeletes(std::vector<Change>& changes)
{
    // A folder the user replaced by a file of its name (or a file by a
    // folder) is the user's act, not a missing disk: what went with it is
    // not counted.
    std::unordered_set<std::string_view> replaced;
    for (const auto& change : changes) {
        if (change.kind() == Change::Kind::Remote && change.fileOperation()
            && change.fileOperation()->kind() == FileOperation::Kind::Create) {
            replaced.insert(withoutTrailingSlash(change.fileOperation()->file()->path()));
        }
    }
    std::vector<Change> deletes;
    for (const auto& change : changes) {
        if (change.kind() == Change::Kind::Remote && change.fileOperation() && change.fileOperation()->isDelete()
            && !replaced.contains(withoutTrailingSlash(change.fileOperation()->file()->path()))) {
            deletes.push_back(change);
        }
    }
    std::vector<FileRef> missing;
    forEachStoredItemDeleted(deletes, *m_storedFiles, Change::Kind::Remote, [&](const FileRef& file) { missing.push_back(file); });
    const auto answer = m_missingHereAnswers->take();
    if (!DeleteSafety::beyondBound(missing.size(), m_storedFiles->size())
        || (answer.kind == MissingHereAnswer::Kind::deleteOnServer && missing.size() <= answer.missing)) {
        return true;
    }
    DeleteSafety::holdBackDeletes(changes);
    if (answer.kind != MissingHereAnswer::Kind::restore) {
        m_report.missingHere(missing.size());
        return true;
    }
    // Without their records the listing's items are new here: the remote phase downloads them.
    if (!localPhaseActs()) {
        return false;
    }
    if (auto forgotten = DeleteSafety::forgetRecords(*m_collaborators, missing); !forgotten) {
        failWithStore(std::move(forgotten.error()));
        return false;
    }
    return true;
}

void SyncRun::checkAgainstServer(std::vector<Change> changes)
{
    auto self = shared_from_this();
    Sync::checkAgainstServer(m_collaborators, m_work, std::move(changes), *m_storedFiles,
        ServerSideHooks {
            .edits = {
                .forward = [self](const SyncEventPair& pair) { self->forward(pair); },
                .runFailure = [self](const AnyError& error) { self->m_report.runFailure(error); },
                .kept = [self](KeptServerVersion kept) { self->m_report.keptServerVersion(std::move(kept)); },
                .keepOne =
                    [collaborators = m_collaborators](ServerEdit edit,
                        std::shared_ptr<const std::unordered_set<std::string>> taken, Platform::Date now) {
                        return keepServerVersion(collaborators, std::move(edit), std::move(taken), now);
                    },
                .done = [self](std::vector<Change> changes) { self->execute(std::move(changes)); },
            },
            .forgetting = [self] { return self->localPhaseActs(); },
            .storeFailed = [self](StoreError error) { self->failWithStore(std::move(error)); },
        });
}

bool SyncRun::localPhaseActs()
{
    m_localPhaseActed = true;
    return forgetListingEtag();
}

bool SyncRun::forgetListingEtag()
{
    if (auto forgotten = m_listingEtag.forget(); !forgotten) {
        failWithStore(std::move(forgotten.error()));
        return false;
    }
    return true;
}

void SyncRun::failWithUnreadableCloudFolder(ChangeExecutionError::Code code)
{
    if (isStopped()) {
        return;
    }
    stop();
    auto path = m_collaborators->cloudFolder().path();
    // Nothing at its path (moved away, or the disk it was on unmounted with
    // its mount point): no permission the user could mend, and the text says
    // so; told alike whether the run saw it at its start or during its scan.
    struct stat status {};
    if (code == ChangeExecutionError::Code::cloudFolderUnreadable && ::lstat(path.c_str(), &status) != 0
        && (errno == ENOENT || errno == ENOTDIR)) {
        code = ChangeExecutionError::Code::cloudFolderReplaced;
    }
    m_report.endUnread(AnyError(ChangeExecutionError { code, path, {} }));
}

void SyncRun::execute(std::vector<Change> changes)
{
    if (isStopped()) {
        return;
    }
    if (m_phase == Phase::Local && !changes.empty() && !localPhaseActs()) {
        return;
    }
    const bool changesRun = !changes.empty();
    m_carriedOutChanges = m_carriedOutChanges || changesRun;
    if (auto started = m_list.start(std::move(changes), m_rootFolderID); !started) {
        failWithStore(std::move(started.error()));
        return;
    }
    // As after the scan, and only before changes that run: by now the
    // listing or the scan's views are gone, and so is what the list's start
    // took to write its intents and marks (the size of the whole list).
    if (changesRun) {
        releaseFreedMemory();
    }
    executeNext();
}

void SyncRun::executeNext()
{
    if (!m_ownQueue || !m_ownQueue->isCurrent()) {
        startNextChange(false);
        return;
    }
    // On the queue already, the next change starts in this turn: one whose
    // exchange was sent ahead and has answered completes as it starts, and
    // the one after it follows here, not through one more turn each. A loop,
    // not a call inside a call: a list of such changes would nest as deep.
    if (m_startingChanges) {
        m_changeCompleted = true;
        return;
    }
    m_startingChanges = true;
    do {
        m_changeCompleted = false;
        startNextChange(true);
    } while (m_changeCompleted);
    m_startingChanges = false;
}

void SyncRun::startNextChange(bool here)
{
    if (isStopped()) {
        return;
    }
    if (m_storeFailure) {
        failWithStore(std::move(*m_storeFailure));
        return;
    }
    if (m_list.isDone()) {
        if (auto finished = m_list.finish(); !finished) {
            failWithStore(std::move(finished.error()));
            return;
        }
        listDone();
        return;
    }
    auto producer = m_list.next(m_deleteSafety.removal());
    if (!here) {
        producer = producer.startOn(m_queue);
    }
    auto self = shared_from_this();
    m_work->start([self, producer] {
        return producer.start(Observer<SyncEventPair, NoError>::make([self](Event<SyncEventPair, NoError>&& event) {
            if (event.isValue()) {
                self->forward(event.value());
            } else if (event.isCompleted()) {
                self->m_work->ended();
                self->executeNext();
            }
        }));
    });
}

void SyncRun::listDone()
{
    const auto invalid = m_list.invalidChanges();
    if (invalid == 0) {
        phaseDone();
        return;
    }
    const bool unchanged = m_finishedChanges == 0 && m_previousInvalidChanges == invalid;
    if (unchanged || m_pass > maximumRepetitions) {
        phaseDone();
        return;
    }
    m_previousInvalidChanges = invalid;
    fetchChanges();
}

void SyncRun::phaseDone()
{
    if (isStopped()) {
        return;
    }
    if (m_phase == Phase::Local) {
        startPhase(Phase::Remote);
        return;
    }
    m_listingEtag.keep(!m_remotePhaseFailed && m_list.invalidChanges() == 0, m_rootFolderID);
    if (m_refusedCreates.repeatOnce()) {
        startPhase(Phase::Local);
        return;
    }
    // What the changes and their views took is freed by now, but kept by the
    // allocator in whichever heap it came from; until the next run the
    // process would sit on it, and the next run, on other threads, would
    // add its own on top.
    if (m_carriedOutChanges) {
        releaseFreedMemory();
    }
    tellUnadoptedRefusals();
    // Every placement of the run is over: an empty hidden folder of ours
    // would stay in the user's folder until the next download.
    m_collaborators->fileSystemStore.removeStagingFolderIfEmpty(m_collaborators->cloudFolder());
    m_report.completed(m_deleteSafety.takeTrashed());
    // Given back only now, and on the run's queue (idle when the run changed
    // nothing): at a hundred thousand items that took longer than everything
    // else the remote phase does when the listing is in step, and the run may
    // have been started on a thread that waits for it to return.
    if (m_storedFiles || m_scanViews) {
        auto records = std::make_shared<std::vector<FileRef>>(
            std::move(m_storedFiles).value_or(std::vector<FileRef> {}));
        m_storedFiles.reset();
        m_queue->schedule([records, views = std::move(m_scanViews)]() mutable {
            views.reset();
            std::vector<FileRef>().swap(*records);
        });
    }
}

void SyncRun::forward(const SyncEventPair& pair)
{
    if (pair.first.isError() && m_phase == Phase::Remote) {
        // What failed is tried again, and what was refused reported again, only from a fresh listing.
        m_remotePhaseFailed = true;
    }
    if (const auto* failure = pair.first.isError() ? pair.first.error()->as<StoreError>() : nullptr) {
        // Not this change's fault but the run's: reported once, by failWithStore.
        m_storeFailure = *failure;
        return;
    }
    if (pair.first.isFinished()) {
        ++m_finishedChanges;
        m_deleteSafety.noteFinished(pair.second);
    }
    auto bound = [&collaborators = *m_collaborators](const File& file) {
        const auto cloudFolder = collaborators.cloudFolder();
        auto diskPath = Platform::PathResolver(cloudFolder).resolve(file.path());
        return diskPath
            && collaborators.fileReferenceMapping->boundRemoteID(withoutTrailingSlash(file.path()), *diskPath, cloudFolder,
                nullptr);
    };
    if (m_refusedCreates.note(pair, m_phase == Phase::Local, bound)) {
        return;
    }
    m_report.event(pair);
}

void SyncRun::tellUnadoptedRefusals()
{
    for (const auto& pair : m_refusedCreates.takeUnadopted()) {
        m_report.event(pair);
    }
}

void SyncRun::failWithStore(StoreError error)
{
    if (isStopped()) {
        return;
    }
    stop();
    tellUnadoptedRefusals();
    m_report.failure(AnyError(std::move(error)));
    m_report.completed(m_deleteSafety.takeTrashed());
}

void SyncRun::stop()
{
    m_rootEtagAhead->stop();
    m_work->stop();
    m_list.stop();
}

bool SyncRun::isStopped() const
{
    return m_work->isStopped();
}

} // namespace Sync
