#include "Sync/Tests/SyncEngineTestSupport.hpp"

#include "Sync/Run/UploadIntents.hpp"
#include "Sync/Store/CloudDatabaseSchema.hpp"
#include "Sync/Store/FileWrapper.hpp"
#include "Sync/Store/StoreError.hpp"
#include "Platform/Database/Database.hpp"
#include "Platform/Foundation/Unicode.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace Sync;
using namespace Sync::Testing;

namespace {

constexpr int killPoints = 20;

// What a driver process finds when it starts: the server's tree and the cloud folder's.
struct Scenario {
    std::function<void(InMemorySyncServer&)> server;
    std::function<void(TestCloud&)> disk;
};

Scenario firstSyncDown()
{
    return { [](InMemorySyncServer& server) {
                for (int folder = 0; folder < 3; ++folder) {
                    for (int file = 0; file < 4; ++file) {
                        const auto name = std::to_string(folder) + "-" + std::to_string(file);
                        server.addFile("/F" + std::to_string(folder) + "/Sub/" + name + ".txt", "content " + name);
                    }
                }
                server.addFile("/top.txt", "top");
                server.addFolder("/Empty/");
            },
        [](TestCloud&) {} };
}

Scenario uploadRun()
{
    return { [](InMemorySyncServer& server) { server.addFile("/Existing/old.txt", "old"); },
        [](TestCloud& cloud) {
            for (int folder = 0; folder < 2; ++folder) {
                for (int file = 0; file < 4; ++file) {
                    const auto name = std::to_string(folder) + "-" + std::to_string(file);
                    cloud.writeFile("/U" + std::to_string(folder) + "/" + name + ".txt", "upload " + name);
                }
            }
            cloud.writeFile("/Existing/new.txt", "new");
            cloud.makeFolder("/Empty here");
        } };
}

// A new directory holding the scenario's server state and cloud folder.
std::string prepare(const Scenario& scenario)
{
    TestCloud cloud;
    cloud.keepDirectory();
    scenario.server(*cloud.server);
    cloud.server->persistTo(cloud.directory() + "/server.json");
    scenario.disk(cloud);
    return cloud.directory();
}

struct DriverOutcome {
    bool killed = false;
    int exitCode = -1;
    std::string output;
};

// Runs the driver over `directory`, to be killed at `step` (0: never),
// counting only the steps named `counted` when given; `saving`: a kill point,
// a path and a content the driver's user saves there (see SyncCrashDriver).
DriverOutcome runDriver(const std::string& directory, long step, const std::string& counted = "",
    const std::vector<std::string>& saving = {})
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const auto stepText = std::to_string(step);
    pid_t child = ::fork();
    if (child == 0) {
        // The driver's exit status must say how its run ended. What it may
        // leak at exit (the crypto library keeps per-thread state of the
        // engine's queue threads) is checked in this process, which runs the
        // same engine with leak detection.
        ::setenv("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1", 1);
        ::dup2(pipeEnds[1], STDOUT_FILENO);
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        std::vector<const char*> arguments { SYNC_CRASH_DRIVER, directory.c_str(), stepText.c_str() };
        if (!counted.empty())
            arguments.push_back(counted.c_str());
        for (const auto& argument : saving)
            arguments.push_back(argument.c_str());
        arguments.push_back(nullptr);
        ::execv(SYNC_CRASH_DRIVER, const_cast<char* const*>(arguments.data()));
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    DriverOutcome outcome;
    char buffer[256];
    for (ssize_t count; (count = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
        outcome.output.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    outcome.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

// One run in this process over what the killed driver left must bring
// everything in step, leaving no partial download and a sound database.
void expectCompletingRun(const std::string& directory, long step)
{
    SCOPED_TRACE("killed at step " + std::to_string(step));
    auto server = InMemorySyncServer::load(directory + "/server.json");
    ASSERT_TRUE(server);
    TestCloud cloud(directory, server);
    const auto serverBefore = server->paths();

    auto run = cloud.sync();

    ASSERT_TRUE(run.completed);
    expectInStep(cloud);
    {
        auto database = Platform::Database::open(Sync::cloudDatabaseConfiguration(directory + "/Cloud.db"));
        ASSERT_TRUE(database) << database.error().description();
        EXPECT_EQ(database->integrityCheck(), "ok");
    }
    // The engine only ever adds what the disk has: the server lost nothing,
    // and no partial download went anywhere.
    for (const auto& path : serverBefore) {
        EXPECT_TRUE(server->idAt(path)) << path;
    }
    for (const auto& path : server->paths()) {
        EXPECT_EQ(path.find(FileSystemFileStore::stagedDownloadPrefix), std::string::npos) << path;
    }
}

void killAtTwentyPointsThenComplete(const Scenario& scenario)
{
    std::string dryRun = prepare(scenario);
    auto complete = runDriver(dryRun, 0);
    {
        TestCloud cleanup(dryRun, std::make_shared<InMemorySyncServer>());
    }
    ASSERT_EQ(complete.exitCode, 0) << complete.output;
    const long steps = std::strtol(complete.output.c_str(), nullptr, 10);
    ASSERT_GE(steps, killPoints);

    for (int point = 0; point < killPoints; ++point) {
        const long step = 1 + point * (steps - 1) / (killPoints - 1);
        const auto directory = prepare(scenario);
        auto outcome = runDriver(directory, step);
        EXPECT_TRUE(outcome.killed) << "step " << step << ": " << outcome.output;
        expectCompletingRun(directory, step);
    }
}

// A cloud folder of new files `names` (each "first <name>") whose upload run
// was killed once the server had stored `stored` of them: its directory and
// the server as the kill left it (none, after a failure, when it went otherwise).
std::pair<std::string, std::shared_ptr<InMemorySyncServer>> killedOnceStored(
    const std::vector<std::string>& names, long stored)
{
    Scenario uploads { [](InMemorySyncServer&) {},
        [&](TestCloud& cloud) {
            for (const auto& name : names)
                cloud.writeFile(name, "first " + name);
        } };
    const auto directory = prepare(uploads);
    auto outcome = runDriver(directory, stored, "server.stored");
    if (!outcome.killed) {
        ADD_FAILURE() << "not killed: " << outcome.output;
        return { directory, nullptr };
    }
    auto server = InMemorySyncServer::load(directory + "/server.json");
    if (!server || server->paths().size() != static_cast<std::size_t>(stored)) {
        ADD_FAILURE() << "the server did not keep " << stored << " uploads";
        return { directory, nullptr };
    }
    return { directory, server };
}

} // namespace

TEST(CrashRecovery, AFirstSyncDownKilledAtAnyPointCompletesInTheNextRun)
{
    killAtTwentyPointsThenComplete(firstSyncDown());
}

TEST(CrashRecovery, AnUploadRunKilledAtAnyPointCompletesInTheNextRun)
{
    killAtTwentyPointsThenComplete(uploadRun());
}

TEST(CrashRecovery, UploadsAnsweredButNotRecordedWhenKilledAreUpdatedNotUploadedBeside)
{
    // Killed once the server kept four uploads (three of them sent ahead of
    // their turn) and before any answer was recorded; three of the files
    // are rewritten before the next run. That run updates the server's items
    // with the new content and takes the fourth as it is: no copy goes up
    // beside them, though the server keeps one under a free name ("a (1).bin")
    // rather than refuse an upload under a taken name; a run that cannot list
    // the server first sends nothing.
    const std::vector<std::string> names { "/a.bin", "/b.bin", "/c.bin", "/d.bin", "/e.bin" };
    const auto [directory, server] = killedOnceStored(names, 4);
    ASSERT_TRUE(server);
    std::map<std::string, std::int64_t> ids;
    for (const auto& path : server->paths())
        ids[path] = *server->idAt(path);

    server->setUploadsBesideTakenNames(true);
    TestCloud cloud(directory, server);
    EXPECT_TRUE(cloud.storedPaths().empty());
    int rewritten = 0;
    for (const auto& [path, id] : ids) {
        if (++rewritten <= 3)
            cloud.writeFile(path, "second " + path, Platform::Date::now().addingSeconds(1));
    }
    // Until the server can be listed, nothing goes up.
    cloud.server->failNext(InMemorySyncServer::Call::remoteFiles);
    auto unlisted = cloud.sync();
    ASSERT_TRUE(unlisted.completed);
    EXPECT_EQ(server->mutationCount(), 0);
    EXPECT_EQ(server->paths().size(), 4u);

    auto run = cloud.sync();

    ASSERT_TRUE(run.completed);
    EXPECT_EQ(errorsOf(run), std::vector<std::string>());
    EXPECT_EQ(server->paths(), names);
    for (const auto& [path, id] : ids)
        EXPECT_EQ(server->idAt(path), id) << path;
    rewritten = 0;
    for (const auto& [path, id] : ids)
        EXPECT_EQ(server->contentAt(path), (++rewritten <= 3 ? "second " : "first ") + path);
    expectInStep(cloud);
    expectIdle(cloud);
}

TEST(CrashRecovery, AnUnrecordedUploadIsTakenInOnlyWhereNameAndContentAreOurs)
{
    // What the server lists under an upload's name is taken for its answer
    // only with the content sent, only where no record holds the path, and
    // found by the precomposed name the service lists, whatever the disk spells;
    // where another client moved the folder it went into and the move is not
    // made here yet, at the folder's place here.
    TestCloud cloud;
    const SyncCollaborators collaborators { cloud.server, *cloud.fileSystemStore, cloud.fileStore,
        cloud.referenceMapping, cloud.statusStore };
    const auto root = InMemorySyncServer::rootID;
    const std::string ours(listingEntry(0, root, "/x", "ours")->fileHash());
    const std::string older(listingEntry(0, root, "/x", "older")->fileHash());
    const std::string precomposed = "Gr\xC3\xBC\xC3\x9F" "e.txt";
    const std::string decomposed = "Gru\xCC\x88\xC3\x9F" "e.txt";
    auto record = [&](std::int64_t id, const std::string& path, const std::string& hash) {
        ASSERT_TRUE(cloud.fileStore->add(*std::make_shared<FileWrapperItem>(FileWrapperItem::Fields { .syncFileID = SyncFileID::remote(id),
            .path = path, .fileName = path.substr(1), .syncParentID = SyncFileID::remote(root), .fileHash = hash })));
    };
    record(50, "/belegt.txt", older);
    record(60, "/update.txt", older);
    record(61, "/fremd-update.txt", older);
    ASSERT_TRUE(cloud.fileStore->add(*std::make_shared<FileWrapperItem>(FileWrapperItem::Fields {
        .syncFileID = SyncFileID::remote(70), .path = "/Alt/", .fileName = "Alt", .syncParentID = SyncFileID::remote(root),
        .type = FileType::folder() })));
    cloud.writeFile("/Alt/schon da.txt", "ours");
    record(71, "/Alt/schon da.txt", older);
    struct Case {
        std::string what;
        std::string localPath;
        std::optional<std::int64_t> updates;
        std::shared_ptr<RemoteFile> listed;
        bool adopted;
    };
    const std::vector<Case> cases {
        { "a new file of ours", "/eigen.txt", std::nullopt, listingEntry(101, root, "/eigen.txt", "ours"), true },
        { "another client's file of that name", "/fremd.txt", std::nullopt, listingEntry(102, root, "/fremd.txt", "theirs"), false },
        { "a path another record holds", "/belegt.txt", std::nullopt, listingEntry(103, root, "/belegt.txt", "ours"), false },
        { "a decomposed name here", "/" + decomposed, std::nullopt, listingEntry(104, root, "/" + precomposed, "ours"), true },
        { "an update of ours", "/update.txt", 60, listingEntry(60, root, "/update.txt", "ours"), true },
        { "another client's update", "/fremd-update.txt", 61, listingEntry(61, root, "/fremd-update.txt", "theirs"), false },
        { "a new file of ours a cut took here", "/weg.txt", std::nullopt, listingEntry(105, root, "/weg.txt", "ours"), false },
        { "in a folder moved there, not yet here", "/Alt/verschoben.txt", std::nullopt,
            listingEntry(106, 70, "/Neu/Alt/verschoben.txt", "ours"), true },
        { "in a folder moved there, a record here", "/Alt/schon da.txt", std::nullopt,
            listingEntry(107, 70, "/Neu/Alt/schon da.txt", "ours"), false },
    };
    std::vector<Change> changes;
    std::vector<FileRef> listing;
    for (const auto& test : cases) {
        auto local = std::make_shared<FileWrapperItem>(FileWrapperItem::Fields {
            .syncFileID = test.updates ? SyncFileID::remote(*test.updates) : SyncFileID(), .path = test.localPath,
            .fileName = test.localPath.substr(test.localPath.rfind('/') + 1),
            .syncParentID = test.listed->syncParentID(), .fileHash = ours });
        changes.push_back(Change::remote(test.updates ? FileOperation::update(local) : FileOperation::create(local)));
        listing.push_back(test.listed);
        if (test.localPath != "/weg.txt")
            cloud.writeFile(test.localPath, "ours");
    }
    std::vector<UploadIntent> intents;
    forEachUploadIntent(changes, [&](const UploadIntent& intent) { intents.push_back(intent); });
    ASSERT_EQ(intents.size(), cases.size());

    ASSERT_TRUE(adoptUploads(collaborators, intents, listing));

    for (const auto& test : cases) {
        auto stored = cloud.fileStore->file(test.listed->syncFileID());
        const bool adopted = stored && stored->fileHash() == test.listed->fileHash();
        EXPECT_EQ(adopted, test.adopted) << test.what;
        // Bound (and so synced with its folder) before its record.
        if (adopted && !test.updates) {
            EXPECT_EQ(cloud.referenceMapping->boundRemoteID(test.localPath, cloud.diskPath(test.localPath),
                          cloud.cloudFolderURL(), nullptr),
                *test.listed->syncFileID().remoteID())
                << test.what;
            EXPECT_EQ(Platform::precomposed(stored->path()), Platform::precomposed(test.localPath)) << test.what;
        }
    }
    auto held = cloud.fileStore->fileAtPath("/belegt.txt");
    ASSERT_TRUE(held);
    EXPECT_EQ(held->syncFileID(), SyncFileID::remote(50));
}

TEST(CrashRecovery, AnAdoptionWhoseIntentsCannotBeForgottenFailsTheRunAndTheNextOneSettles)
{
    // The uploads answered before the kill are recorded as the server's
    // items; a store that then cannot forget the intents (a full disk) fails
    // the run there, rather than go on as if it had, and the next run with a
    // working store takes nothing twice.
    const std::vector<std::string> names { "/a.bin", "/b.bin", "/c.bin" };
    const auto [directory, server] = killedOnceStored(names, 2);
    ASSERT_TRUE(server);
    TestCloud cloud(directory, server);
    const auto databaseFile = cloud.directory() + "/Cloud.db";
    auto runSQL = [&](const std::string& sql) {
        auto database = Platform::Database::open(cloudDatabaseConfiguration(databaseFile));
        ASSERT_TRUE(database) << database.error().description();
        ASSERT_TRUE(database->execute(sql)) << sql;
    };
    runSQL("CREATE TRIGGER kept BEFORE DELETE ON FileWrapper WHEN OLD.remoteFileID = "
        + std::to_string(FileWrapper::uploadIntentsKey) + " BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
    std::vector<Reactive::AnyError> checkErrors;
    std::mutex observed;
    cloud.manager->checkErrors().observeValues([&](const Reactive::AnyError& error) {
        std::lock_guard lock(observed);
        checkErrors.push_back(error);
    });

    auto failed = cloud.sync();

    ASSERT_TRUE(failed.completed);
    EXPECT_EQ(server->mutationCount(), 0);
    {
        std::lock_guard lock(observed);
        ASSERT_EQ(checkErrors.size(), 1u);
        const auto* error = checkErrors.front().as<StoreError>();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->databaseFile(), databaseFile);
    }

    runSQL("DROP TRIGGER kept;");
    ASSERT_TRUE(cloud.sync().completed);
    auto settled = cloud.sync();
    ASSERT_TRUE(settled.completed);
    EXPECT_EQ(errorsOf(settled), std::vector<std::string>());
    EXPECT_EQ(server->paths(), names);
    for (const auto& name : names)
        EXPECT_EQ(server->contentAt(name), "first " + name);
    expectInStep(cloud);
    expectIdle(cloud);
}

TEST(CrashRecovery, ItemsPlacedButNotRecordedBeforeACutAreTakenInWithoutAFailure)
{
    // The power went between a durable placement and its record: the next
    // run finds the items in place, bound, with the server's content, and
    // takes them in. The local phase's create is refused by the server, but
    // that is no failure of the run; an item in the way with other content is.
    struct Case {
        const char* name;
        std::vector<std::string> unrecorded;
        std::optional<std::string> contentHere;
        bool fails;
    };
    const std::vector<Case> cases {
        { "a file", { "/g.txt" }, std::nullopt, false },
        { "a folder and its file", { "/A/", "/A/f.txt" }, std::nullopt, false },
        { "a file with other content", { "/g.txt" }, "mine", true },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        TestCloud cloud;
        cloud.server->addFile("/A/f.txt", "f");
        cloud.server->addFile("/g.txt", "g");
        ASSERT_TRUE(cloud.sync().completed);
        for (const auto& path : testCase.unrecorded) {
            ASSERT_TRUE(cloud.fileStore->setFile(SyncFileID::remote(*cloud.server->idAt(path)), nullptr));
        }
        if (testCase.contentHere) {
            cloud.writeFile(testCase.unrecorded.front(), *testCase.contentHere);
        }

        auto run = cloud.sync();

        ASSERT_TRUE(run.completed);
        EXPECT_EQ(errorsOf(run).empty(), !testCase.fails) << ::testing::PrintToString(errorsOf(run));
        if (!testCase.fails) {
            EXPECT_EQ(cloud.readFile("/g.txt"), "g");
            expectInStep(cloud);
            expectIdle(cloud);
        }
    }
}

TEST(CrashRecovery, ASecondNameOfASyncedFileGoesUpOnceAsAFileOfItsOwn)
{
    // A hard link beside a synced file: made by the user, or left by a move
    // done by link and unlink (where the file system cannot rename without
    // replacing) that a kill cut in two. Both names read the one attribute of
    // their file; the second goes up once as a new file, and the runs after
    // it change nothing on either side.
    TestCloud cloud;
    cloud.writeFile("/a.txt", "same bytes");
    ASSERT_TRUE(cloud.sync().completed);
    ASSERT_EQ(::link(cloud.diskPath("/a.txt").c_str(), cloud.diskPath("/b.txt").c_str()), 0);

    auto run = cloud.sync();

    ASSERT_TRUE(run.completed);
    EXPECT_EQ(errorsOf(run), std::vector<std::string>());
    EXPECT_EQ(cloud.server->paths(), (std::vector<std::string> { "/a.txt", "/b.txt" }));
    EXPECT_EQ(cloud.server->contentAt("/b.txt"), "same bytes");
    expectInStep(cloud);
    expectIdle(cloud);
    expectIdle(cloud);
}

TEST(CrashRecovery, ARunKilledRightAfterSwappingADownloadInLosesAndDuplicatesNothing)
{
    // Killed between the swap that put the server's edit in place and the
    // look at the file it displaced (the user's, now at the staged name):
    // the next run ends the download and leaves nothing staged; a file the
    // user saved right before the swap keeps the saved bytes beside it under
    // a conflict name, told as a conflict, and nothing else is doubled: also
    // when that run is killed as well once the copy is beside its place, and
    // in the nearest folder left when the user removed the file's folder.
    struct Case {
        const char* name;
        const char* saved;
        bool killedAgain;
        bool folderRemoved;
        std::vector<std::string> paths;
        const char* b;
    };
    const std::vector<Case> cases {
        { "unchanged since the last look", nullptr, false, false, { "/Docs/", "/Docs/a.txt", "/Docs/b.txt" }, "b2" },
        { "saved after the last look", "von hier", false, false,
            { "/Docs/", "/Docs/a (Konflikt *).txt", "/Docs/a.txt", "/Docs/b.txt" }, "b1" },
        { "saved, and killed again once kept beside", "von hier", true, false,
            { "/Docs/", "/Docs/a (Konflikt *).txt", "/Docs/a.txt", "/Docs/b.txt" }, "b1" },
        // The server's edit, never recorded here, outlives the user's delete.
        { "saved, and its folder removed", "von hier", false, true, { "/Docs/", "/Docs/a.txt", "/a (Konflikt *).txt" },
            nullptr },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        std::string directory;
        {
            TestCloud cloud;
            cloud.keepDirectory();
            cloud.server->addFile("/Docs/a.txt", "v1");
            cloud.server->addFile("/Docs/b.txt", "b1");
            ASSERT_TRUE(cloud.sync().completed);
            cloud.server->setContent("/Docs/a.txt", "v2");
            // One placement only when the user saves: the save goes to the file it looks at.
            if (!testCase.saved)
                cloud.server->setContent("/Docs/b.txt", "b2");
            cloud.server->persistTo(cloud.directory() + "/server.json");
            directory = cloud.directory();
        }
        auto outcome = testCase.saved
            ? runDriver(directory, 1, "download-swapped", { "download-checked", "/Docs/a.txt", testCase.saved })
            : runDriver(directory, 1, "download-swapped");
        ASSERT_TRUE(outcome.killed) << outcome.output;
        const auto staging = directory + "/Cloud/" + std::string(FileSystemFileStore::stagingFolderName);
        EXPECT_FALSE(std::filesystem::is_empty(staging)) << "the kill left nothing displaced";
        if (testCase.killedAgain) {
            auto again = runDriver(directory, 1, "displaced-kept");
            ASSERT_TRUE(again.killed) << again.output;
        }
        if (testCase.folderRemoved)
            std::filesystem::remove_all(directory + "/Cloud/Docs");

        auto server = InMemorySyncServer::load(directory + "/server.json");
        ASSERT_TRUE(server);
        TestCloud cloud(directory, server);
        std::mutex mutex;
        std::vector<KeptServerVersion> kept;
        auto observation = cloud.manager->serverVersionsKept().observeValues([&](const std::vector<KeptServerVersion>& values) {
            std::lock_guard lock(mutex);
            kept.insert(kept.end(), values.begin(), values.end());
        });
        auto run = cloud.sync();
        observation.dispose();
        ASSERT_TRUE(run.completed);
        EXPECT_EQ(errorsOf(run), std::vector<std::string>());
        auto paths = cloud.diskPaths();
        expectPathsLike(paths, testCase.paths);
        if (::testing::Test::HasFatalFailure())
            return;
        EXPECT_EQ(cloud.readFile("/Docs/a.txt"), "v2");
        if (testCase.b) {
            EXPECT_EQ(cloud.readFile("/Docs/b.txt"), testCase.b);
        }
        std::lock_guard lock(mutex);
        if (testCase.saved) {
            const auto copy = *std::ranges::find_if(paths, [](const std::string& path) {
                return path.find(" (Konflikt ") != std::string::npos;
            });
            EXPECT_EQ(cloud.readFile(copy), testCase.saved);
            EXPECT_EQ(server->contentAt(copy), testCase.saved);
            ASSERT_EQ(kept.size(), 1U);
            EXPECT_EQ(kept.front().path, copy);
            EXPECT_EQ(kept.front().localPath, "/Docs/a.txt");
        } else {
            EXPECT_TRUE(kept.empty());
        }
        // A run that leaves the staging folder empty removes it.
        EXPECT_FALSE(std::filesystem::exists(staging));
        expectInStep(cloud);
        expectIdle(cloud);
    }
}

TEST(CrashRecovery, ARunKilledWhileADeleteFromTheServerHoldsTheItemLosesNothing)
{
    // Killed once the delete took the file out of the user's reach, before
    // it was gone: the next run puts it back where it lay and decides again;
    // where the user saved a new file in its place meanwhile, the taken one
    // goes beside it under a conflict name, and both go up.
    struct Case {
        const char* name;
        const char* killedAt;
        const char* saved;
        std::vector<std::string> paths;
    };
    const std::vector<Case> cases {
        { "taken", "delete-taken", nullptr, { "/x.txt" } },
        { "checked", "delete-checked", nullptr, { "/x.txt" } },
        { "taken, its place saved meanwhile", "delete-taken", "von hier",
            { "/D/", "/D/a (Konflikt *).txt", "/D/a.txt", "/x.txt" } },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        std::string directory;
        {
            TestCloud cloud;
            cloud.keepDirectory();
            cloud.server->addFile("/D/a.txt", "a");
            cloud.server->addFile("/x.txt", "x");
            ASSERT_TRUE(cloud.sync().completed);
            ASSERT_TRUE(cloud.server->removeItem("/D"));
            cloud.server->persistTo(cloud.directory() + "/server.json");
            directory = cloud.directory();
        }
        auto outcome = testCase.saved
            ? runDriver(directory, 1, testCase.killedAt, { testCase.killedAt, "/D/a.txt", testCase.saved })
            : runDriver(directory, 1, testCase.killedAt);
        ASSERT_TRUE(outcome.killed) << outcome.output;

        auto server = InMemorySyncServer::load(directory + "/server.json");
        ASSERT_TRUE(server);
        TestCloud cloud(directory, server);
        ASSERT_TRUE(cloud.sync().completed);
        ASSERT_TRUE(cloud.sync().completed);
        const auto paths = cloud.diskPaths();
        expectPathsLike(paths, testCase.paths);
        if (::testing::Test::HasFatalFailure())
            return;
        if (testCase.saved) {
            EXPECT_EQ(cloud.readFile("/D/a.txt"), testCase.saved);
            EXPECT_EQ(cloud.readFile(paths[1]), "a");
        }
        EXPECT_FALSE(std::filesystem::exists(cloud.diskPath("/" + std::string(FileSystemFileStore::stagingFolderName))));
        expectInStep(cloud);
        expectIdle(cloud);
    }
}
