#include "Sync/Tests/SyncEngineTestSupport.hpp"

#include "Sync/Run/DiskScan.hpp"
#include "Sync/Run/RemoteListing.hpp"
#include "Sync/Run/SyncRun.hpp"
#include "Sync/Store/CloudDatabaseSchema.hpp"
#include "Sync/Tests/TestFiles.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>

using namespace Sync;
using namespace Sync::Testing;
using Call = InMemorySyncServer::Call;
using Reactive::Event;
using Reactive::NoError;
using Reactive::Observer;

namespace {

// Waits until everything scheduled on the manager's queue so far has run.
void drainQueue(SyncManager& manager)
{
    std::mutex mutex;
    std::condition_variable ran;
    bool done = false;
    manager.queueScheduler()->schedule([&] {
        std::lock_guard lock(mutex);
        done = true;
        ran.notify_all();
    });
    std::unique_lock lock(mutex);
    ASSERT_TRUE(ran.wait_for(lock, std::chrono::seconds(30), [&] { return done; }));
}

} // namespace

TEST(SyncRun, ObserversOfSyncEventsSeeEveryEventBeforeTheCaller)
{
    // Each event reaches syncEvents (and its bookkeeping) before whoever started the run.
    TestCloud cloud;
    cloud.writeFile("/a.txt", "a");
    cloud.writeFile("/b.txt", "b");
    std::atomic<int> observed { 0 };
    std::atomic<bool> ordered { true };
    cloud.manager->syncEvents().observeValues([&](const SyncEventPair&) { ++observed; });
    std::atomic<int> received { 0 };
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    auto handle = cloud.manager->performSync().start(
        Observer<SyncEventPair, NoError>::make([&](Event<SyncEventPair, NoError>&& event) {
            if (event.isValue()) {
                if (observed.load() != ++received) {
                    ordered = false;
                }
                // The bookkeeping has run already: a finished upload reads up to date.
                if (event.value().first.isFinished() && cloud.status(event.value().second.fileOperation()->file()->path())
                        != FileSyncStatus::upToDate) {
                    ordered = false;
                }
                return;
            }
            std::lock_guard lock(mutex);
            done = true;
            ended.notify_all();
        }));
    std::unique_lock lock(mutex);
    ASSERT_TRUE(ended.wait_for(lock, std::chrono::seconds(30), [&] { return done; }));
    EXPECT_EQ(received.load(), 4);
    EXPECT_TRUE(ordered.load());
}

TEST(SyncRun, DisposingARunStopsItAfterTheCurrentChange)
{
    // Disposing the run while a change reports its end starts no further
    // change; the next run does the rest. The uploads sent ahead of their
    // turn may have reached the server, but nothing of them is recorded:
    // the next run takes them in as it does after a crash.
    TestCloud cloud;
    for (const auto* name : { "/1.txt", "/2.txt", "/3.txt", "/4.txt" }) {
        cloud.writeFile(name, name);
    }
    Reactive::SerialDisposable runHandle;
    std::atomic<int> started { 0 };
    std::mutex mutex;
    std::condition_variable ended;
    bool interrupted = false;
    cloud.manager->syncEvents().observeValues([&](const SyncEventPair& pair) {
        if (!pair.first.isError() && !pair.first.isFinished()) {
            ++started;
        }
        if (pair.first.isFinished()) {
            runHandle.dispose();
        }
    });
    // Hold the queue until the handle is in place, so the first change cannot end before it.
    std::promise<void> handleSet;
    cloud.manager->queueScheduler()->schedule([gate = handleSet.get_future().share()] { gate.wait(); });
    runHandle.setInner(cloud.manager->performSync().start(
        Observer<SyncEventPair, NoError>::make([&](Event<SyncEventPair, NoError>&& event) {
            if (event.isTerminating()) {
                std::lock_guard lock(mutex);
                interrupted = event.isInterrupted();
                ended.notify_all();
            }
        })));
    handleSet.set_value();
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(ended.wait_for(lock, std::chrono::seconds(30), [&] { return interrupted; }));
    }
    // Let the queue drain twice: a run that went on would have started its next change by then.
    drainQueue(*cloud.manager);
    drainQueue(*cloud.manager);
    EXPECT_EQ(started.load(), 1);
    EXPECT_LE(cloud.server->paths().size(), SyncRun::transfersInFlight);
    EXPECT_EQ(cloud.storedPaths().size(), 1u);

    auto rest = cloud.sync();
    ASSERT_TRUE(rest.completed);
    expectInStep(cloud);
}

TEST(SyncRun, RepetitionsStopWhenNothingCanChange)
{
    // A child whose new parent folder cannot be created stays invalid: the
    // phase is repeated once, then given up, instead of twenty times.
    TestCloud cloud;
    cloud.writeFile("/New/child.txt", "child");
    cloud.server->failAlways(Call::createFolder);

    auto run = cloud.sync();

    ASSERT_TRUE(run.completed);
    EXPECT_EQ(cloud.server->callCount(Call::createFolder), 2);
    EXPECT_EQ(cloud.server->callCount(Call::upload), 0);
    EXPECT_EQ(cloud.status("/New"), FileSyncStatus::error);
}

TEST(SyncRun, RepetitionsGoOnWhileChangesSucceed)
{
    // Nested new folders need one repetition per level, beyond the early stop's reach.
    TestCloud cloud;
    cloud.writeFile("/1/2/3/4/5/6/leaf.txt", "leaf");

    auto run = cloud.sync();

    ASSERT_TRUE(run.completed);
    EXPECT_EQ(cloud.server->contentAt("/1/2/3/4/5/6/leaf.txt"), "leaf");
    expectInStep(cloud);
}

TEST(SyncRun, StaleSyncingMarksAreClearedWhenARunStarts)
{
    // A `syncing` mark left by an interrupted run reads up to date once the next run starts.
    TestCloud cloud;
    cloud.server->addFile("/a.txt", "a");
    ASSERT_TRUE(cloud.sync().completed);
    cloud.statusStore->setStatus(Platform::URL::fileURL(cloud.diskPath("/a.txt")), FileSyncStatus::syncing);

    ASSERT_TRUE(cloud.sync().completed);

    EXPECT_EQ(cloud.status("/a.txt"), FileSyncStatus::upToDate);
    EXPECT_FALSE(cloud.statusStore->hasSyncingFiles());
}

TEST(SyncRun, AServerThatAnswersOnItsOwnThreadSyncsBothWays)
{
    // Downloads are placed on the server's delivery thread, uploads taken on the
    // engine's queue, and the run goes on from either: a two-way sync still ends
    // in step (ThreadSanitizer checks the hand-overs).
    TestCloud cloud;
    cloud.server->setDeliveryScheduler(Reactive::QueueScheduler::make("server"));
    cloud.server->addFile("/Down/a.txt", "a");
    cloud.writeFile("/Up/b.txt", "b");

    ASSERT_TRUE(cloud.sync().completed);
    cloud.writeFile("/Up/b.txt", "b2", Platform::Date::now().addingSeconds(1));
    cloud.server->setContent("/Down/a.txt", "a2");
    ASSERT_TRUE(cloud.sync().completed);

    EXPECT_EQ(cloud.server->contentAt("/Up/b.txt"), "b2");
    EXPECT_EQ(cloud.readFile("/Down/a.txt"), "a2");
    expectInStep(cloud);
    expectIdle(cloud);
}

TEST(SyncRun, WhatTheServerAnswersOnItsOwnThreadIsTakenOnTheEngineQueue)
{
    // Taking an answer writes the stored state: that happens on the engine's queue,
    // whichever thread answered, for uploads sent ahead or not as for folders,
    // renames, moves and deletes.
    TestCloud cloud;
    cloud.server->setDeliveryScheduler(Reactive::QueueScheduler::make("server"));
    for (const auto* path : { "/Old/moved.txt", "/Old/renamed.txt", "/gone.txt", "/edited.txt" })
        cloud.writeFile(path, path);
    const auto queue = cloud.manager->queueScheduler();
    std::mutex mutex;
    std::set<FileOperation::Kind> taken;
    std::set<FileOperation::Kind> takenElsewhere;
    auto watching = cloud.manager->syncEvents().observeValues([&](const SyncEventPair& pair) {
        const auto& [event, change] = pair;
        if (!change.isRemote() || !event.isFinished())
            return;
        std::lock_guard lock(mutex);
        (queue->isCurrent() ? taken : takenElsewhere).insert(change.fileOperation()->kind());
    });
    ASSERT_TRUE(cloud.sync().completed);
    cloud.writeFile("/New/added.txt", "added");
    cloud.writeFile("/edited.txt", "edited", Platform::Date::now().addingSeconds(1));
    cloud.moveItem("/Old/renamed.txt", "/Old/renamed again.txt");
    cloud.moveItem("/Old/moved.txt", "/moved.txt");
    cloud.removeItem("/gone.txt");
    ASSERT_TRUE(cloud.sync().completed);
    watching.dispose();

    using Kind = FileOperation::Kind;
    EXPECT_EQ(taken, (std::set { Kind::Create, Kind::Update, Kind::Delete, Kind::Move }));
    EXPECT_TRUE(takenElsewhere.empty());
    EXPECT_EQ(cloud.server->contentAt("/edited.txt"), "edited");
    EXPECT_TRUE(cloud.server->contentAt("/Old/renamed again.txt").has_value());
    EXPECT_TRUE(cloud.server->contentAt("/moved.txt").has_value());
    EXPECT_FALSE(cloud.server->contentAt("/gone.txt").has_value());
    expectInStep(cloud);
}

TEST(SyncRun, APhaseRunsAtMostTwentyOneTimes)
{
    // Each pass of the local phase creates one more level of new folders: twenty levels and the file below them
    // go up in one run (the first pass and twenty repetitions), a twenty-first level leaves the file for the next run.
    for (int depth : { 20, 21 }) {
        SCOPED_TRACE(depth);
        TestCloud cloud;
        std::string folder;
        for (int level = 1; level <= depth; ++level)
            folder += "/" + std::to_string(level);
        cloud.writeFile(folder + "/leaf.txt", "leaf");

        auto run = cloud.sync();

        ASSERT_TRUE(run.completed);
        EXPECT_EQ(cloud.server->callCount(Call::createFolder), depth);
        EXPECT_EQ(cloud.server->contentAt(folder + "/leaf.txt").has_value(), depth <= 20);
    }
}

TEST(SyncRun, TheRemotePhaseReadsTheStoredRecordsOnceTheListingIsIn)
{
    // Not before the listing is asked: the records would sit beside the
    // listing's text while it is read and decoded. So a record stored while
    // the listing is on its way is one the plan counts, a store that cannot
    // be read by then fails the plan, and records handed in are not read again.
    TestCloud cloud;
    cloud.server->addFile("/A/one.txt", "one");
    ASSERT_TRUE(cloud.sync().completed);
    const auto stored = cloud.fileStore->loadFiles();
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), 2u);
    const SyncCollaborators collaborators { cloud.server, *cloud.fileSystemStore, cloud.fileStore,
        cloud.referenceMapping, cloud.statusStore };
    auto list = [&](std::optional<std::vector<FileRef>> unchanged, std::function<void()> whileListing) {
        cloud.server->setStepHook([&](std::string_view step) {
            if (step == "listing.made") {
                whileListing();
            }
        });
        auto work = std::make_shared<RunWork>();
        auto listed = std::make_shared<std::promise<RemoteListing>>();
        auto answer = listed->get_future();
        listRemote(collaborators, *work, std::move(unchanged), InMemorySyncServer::rootID,
            [listed](RemoteListing result) { listed->set_value(std::move(result)); });
        EXPECT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        cloud.server->setStepHook({});
        return answer.get();
    };
    auto elsewhere = makeFile(SyncFileID::remote(9000), "/elsewhere.txt", SyncFileID::remote(InMemorySyncServer::rootID));

    auto counted = list(std::nullopt, [&] { ASSERT_TRUE(cloud.fileStore->add(*elsewhere)); });
    ASSERT_TRUE(counted.plan);
    EXPECT_FALSE(counted.storeFailure);
    EXPECT_EQ(counted.plan->storedCount, 3u);

    auto another = makeFile(SyncFileID::remote(9001), "/another.txt", SyncFileID::remote(InMemorySyncServer::rootID));
    auto handedIn = list(*stored, [&] { ASSERT_TRUE(cloud.fileStore->add(*another)); });
    ASSERT_TRUE(handedIn.plan);
    EXPECT_EQ(handedIn.plan->storedCount, 2u);

    auto unread = list(std::nullopt, [&] {
        auto database = Platform::Database::open(cloudDatabaseConfiguration(cloud.directory() + "/Cloud.db"));
        ASSERT_TRUE(database);
        ASSERT_TRUE(database->execute("ALTER TABLE FileWrapper RENAME TO FileWrapperElsewhere;"));
    });
    EXPECT_FALSE(unread.plan);
    EXPECT_FALSE(unread.failure);
    EXPECT_TRUE(unread.storeFailure);
}

TEST(SyncRun, TheScansViewsAreGoneBeforeTheChangesItFoundRun)
{
    // A change holds only its own files: the views of the whole tree, kept
    // past the comparison when there is nothing to run, must not stay beside
    // changes that may run for hours.
    struct Case {
        const char* name;
        std::function<void(TestCloud&)> edit;
    };
    const Case cases[] = {
        { "a new file", [](TestCloud& cloud) { cloud.writeFile("/A/new.txt", "new"); } },
        { "an edited file", [](TestCloud& cloud) { cloud.writeFile("/A/one.txt", "edited"); } },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        TestCloud cloud;
        cloud.server->addFile("/A/one.txt", "one");
        cloud.server->addFile("/A/two.txt", "two");
        ASSERT_TRUE(cloud.sync().completed);
        test.edit(cloud);
        auto collaborators = std::make_shared<const SyncCollaborators>(SyncCollaborators { cloud.server,
            *cloud.fileSystemStore, cloud.fileStore, cloud.referenceMapping, cloud.statusStore });
        auto work = std::make_shared<RunWork>();
        auto scanned = std::make_shared<std::promise<long>>();
        auto answer = scanned->get_future();
        scanDisk(collaborators, *work, InMemorySyncServer::rootID, [scanned](DiskChanges found) {
            long holders = -1;
            if (found.changes.size() == 1 && found.changes.front().fileOperation())
                holders = found.changes.front().fileOperation()->file().use_count();
            scanned->set_value(holders);
        });
        ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        EXPECT_EQ(answer.get(), 1);
    }
}
