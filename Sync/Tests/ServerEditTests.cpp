/*
 * Tests how the sync engine keeps another client's server-side edit when this side edited the same
 * file too. The server's version goes beside the local file under a conflict name and is reported
 * through serverVersionsKept; it goes up with the next run, while the local edit goes up over the
 * original. The name tests pin how conflictName and keepCopy shorten names to the disk's limit,
 * and serverEditsBefore is checked case by case. The remaining tests drive TestCloud runs, using
 * step hooks and the kill-point handler to let the user act mid-download, and inject failures into
 * listing, download and reupload calls. The last test drives ServerEditKeeping directly to bound
 * its stack depth.
 */
#include "Platform/FileSystem/Tests/TemporaryDirectory.hpp"
#include "Platform/Foundation/KillPoint.hpp"
#include "Sync/Changes/ChangeFactories.hpp"
#include "Sync/Changes/ServerEdits.hpp"
#include "Sync/Model/FileWrapperItem.hpp"
#include "Sync/Tests/DiskTestSupport.hpp"
#include "Sync/Run/ServerEditKeeping.hpp"
#include "Sync/Tests/SyncEngineTestSupport.hpp"
#include "Sync/Tests/TestFiles.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <cstdint>
#include <mutex>

using namespace Sync;
using namespace Sync::Testing;
using Call = InMemorySyncServer::Call;

namespace {

// The disk paths below `folder` that are conflict names of `fileName`.
std::vector<std::string> copiesOf(const TestCloud& cloud, const std::string& folder, const std::string& fileName)
{
    // Only direct children of folder count: a '/' past the folder prefix marks a deeper path,
    // whose names are left out.
    std::vector<std::string> copies;
    for (const auto& path : cloud.diskPaths()) {
        if (path.starts_with(folder) && path.find('/', folder.size()) == std::string::npos
            && isConflictNameOf(path.substr(folder.size()), fileName)) {
            copies.push_back(path);
        }
    }
    return copies;
}

// What the manager said it kept, over every run since it was made.
struct KeptRecorder {
    // Subscribes at construction, so a recorder must exist before the runs it is to see. Each
    // value the manager sends is appended; the tests expect values only from runs that kept a
    // version.
    explicit KeptRecorder(TestCloud& cloud)
    {
        cloud.manager->serverVersionsKept().observeValues([this](const std::vector<KeptServerVersion>& kept) {
            std::lock_guard lock(mutex);
            runs.push_back(kept);
        });
    }
    // Returns a copy under the lock, so the caller's vector stays fixed while a later run appends.
    std::vector<std::vector<KeptServerVersion>> values()
    {
        std::lock_guard lock(mutex);
        return runs;
    }
    std::mutex mutex;
    std::vector<std::vector<KeptServerVersion>> runs;
};

} // namespace

TEST(ServerEditNames, TheOtherVersionIsNamedBeforeTheExtensionInLocalTime)
{
    // 2026-12-10 10:42:30 in the test's own zone.
    setenv("TZ", "Europe/Berlin", 1);
    // TZ and tzset fix the zone that conflictName's local-time stamp uses, whatever the machine's
    // zone; both are reset at the end.
    tzset();
    const auto when = Platform::Date::fromWholeSecondsSince1970(1'796'895'750);
    EXPECT_EQ(conflictName("Bericht.txt", when), "Bericht (Konflikt 2026-12-10 10.42).txt");
    EXPECT_EQ(conflictName("Bericht.txt", when, 2), "Bericht (Konflikt 2026-12-10 10.42) (2).txt");
    // With no dot, only a leading dot, or only a trailing dot, the stamp goes after the whole
    // name. With several dots, only the last one starts the extension.
    EXPECT_EQ(conflictName("Makefile", when), "Makefile (Konflikt 2026-12-10 10.42)");
    EXPECT_EQ(conflictName(".profile", when), ".profile (Konflikt 2026-12-10 10.42)");
    EXPECT_EQ(conflictName("Stand.", when), "Stand. (Konflikt 2026-12-10 10.42)");
    EXPECT_EQ(conflictName("archiv.tar.gz", when), "archiv.tar (Konflikt 2026-12-10 10.42).gz");
    // A long name is shortened in its stem, never inside a character.
    // 223 bytes are left for the stem; the "ä" takes the 223rd and 224th.
    const auto longName = std::string(222, 'a') + "äb.txt";
    // Cutting the stem at 223 bytes would split the two-byte character, so the cut falls at 222
    // and drops the character and the 'b' after it.
    const auto shortened = conflictName(longName, when);
    EXPECT_EQ(shortened, std::string(222, 'a') + " (Konflikt 2026-12-10 10.42).txt");
    EXPECT_TRUE(shortened.ends_with(" (Konflikt 2026-12-10 10.42).txt"));
    EXPECT_TRUE(isConflictNameOf(shortened, longName));

    // Any minute's stamp and a trailing number are accepted, but the stem and extension must
    // match. A numbered name without the stamp does not count.
    EXPECT_TRUE(isConflictNameOf("Bericht (Konflikt 2026-12-10 10.42).txt", "Bericht.txt"));
    EXPECT_TRUE(isConflictNameOf("Bericht (Konflikt 2025-01-01 00.00) (3).txt", "Bericht.txt"));
    EXPECT_TRUE(isConflictNameOf("Makefile (Konflikt 2026-12-10 10.42)", "Makefile"));
    EXPECT_FALSE(isConflictNameOf("Bericht (Konflikt 2026-12-10 10.42).md", "Bericht.txt"));
    EXPECT_FALSE(isConflictNameOf("Berichte (Konflikt 2026-12-10 10.42).txt", "Bericht.txt"));
    EXPECT_FALSE(isConflictNameOf("Bericht (1).txt", "Bericht.txt"));
    unsetenv("TZ");
    tzset();
}

TEST(ServerEditCheck, OnlyContentNobodyHereHasSeenIsAnotherClientsEdit)
{
    // An upload over a known file keeps the server's version only when the
    // listing's content is neither the record's nor the local file's.
    const std::string none(FileWrapperItem::missingFileHashKey);
    const auto recorded = Platform::Date::fromWholeSecondsSince1970(1'700'000'000);
    const auto later = recorded.addingSeconds(60);
    struct Case {
        std::string what;
        std::string recordHash;
        std::string listedHash;
        Platform::Date listedDate;
        std::string localHash;
        bool edit;
    };
    // Traced: a listed hash equal to the record's means the server is unchanged, and one equal to
    // the local hash is this side's own upload. A record without a usable hash falls back to
    // dates, so only a listed date differing from the recorded one counts. An unknown listed hash
    // matches nothing, not even an unknown local hash.
    const std::vector<Case> cases {
        { "server unchanged", "aaa", "aaa", later, "bbb", false },
        { "another client's content", "aaa", "ccc", recorded, "bbb", true },
        { "a record without a hash, the same date", none, "ccc", recorded, "bbb", false },
        { "a record with an empty hash, the same date", "", "ccc", recorded, "bbb", false },
        { "a record without a hash, another date", none, "ccc", later, "bbb", true },
        { "the own upload, answered but not recorded", "aaa", "bbb", later, "bbb", false },
        { "local content of no known hash", "aaa", none, later, none, true },
    };
    for (const auto& test : cases) {
        const auto id = SyncFileID::remote(5);
        // All three items share one remote id and path; only their hashes and dates differ.
        auto local = item("/a.txt", test.localHash, id, later);
        auto record = item("/a.txt", test.recordHash, id, recorded);
        auto listed = item("/a.txt", test.listedHash, id, test.listedDate);
        const std::vector<Change> changes { Change::remote(FileOperation::update(local)) };
        const auto edits = serverEditsBefore(changes, { listed }, { record });
        EXPECT_EQ(edits.size(), test.edit ? 1u : 0u) << test.what;
    }
}

TEST(ServerEditNames, EveryNameMadeBesideAFileFitsTheDisk)
{
    // The other version of a conflict and the kept "(lokale Kopie)" of a
    // file, for names at the disk's limit: the stem gives way first, a long
    // extension too, never inside a character; the copy is made on disk.
    const auto when = Platform::Date::fromWholeSecondsSince1970(1'796'895'750);
    // The conflict suffix alone: conflictName of a one-letter name with that letter cut off, 28
    // bytes here.
    const auto stamp = conflictName("x", when).substr(1);
    const std::string copy = " (lokale Kopie)";
    auto repeated = [](const std::string& text, int count) {
        std::string result;
        for (int index = 0; index < count; ++index)
            result += text;
        return result;
    };
    struct Case {
        std::string name;
        std::string conflict;
        std::string kept;
    };
    // Every expected name comes to 255 bytes. The long stem gives 223+28+4 and 236+15+4, the
    // no-extension case 227+28 and 240+15, and a long extension after a one-byte stem gives
    // 1+28+1+225. With both parts long only the stem shrinks (172+28+1+54). The last case counts
    // two-byte units: 1+28+1+112*2 = 254, since a 113th unit would reach 256.
    const std::vector<Case> cases {
        { "Bericht.txt", "Bericht" + stamp + ".txt", "Bericht" + copy + ".txt" },
        { std::string(246, 's') + ".txt", std::string(223, 's') + stamp + ".txt", std::string(236, 's') + copy + ".txt" },
        { std::string(254, 'm'), std::string(227, 'm') + stamp, std::string(240, 'm') + copy },
        { "a." + std::string(252, 'e'), "a" + stamp + "." + std::string(225, 'e'), "a" + copy + "." + std::string(238, 'e') },
        { std::string(200, 's') + "." + std::string(54, 'e'), std::string(172, 's') + stamp + "." + std::string(54, 'e'),
            std::string(185, 's') + copy + "." + std::string(54, 'e') },
        { "a." + repeated("\xC3\xB6", 126), "a" + stamp + "." + repeated("\xC3\xB6", 112),
            "a" + copy + "." + repeated("\xC3\xB6", 119) },
    };
    TestCloud cloud;
    for (const auto& [name, conflict, kept] : cases) {
        EXPECT_EQ(conflictName(name, when), conflict) << name;
        EXPECT_TRUE(isConflictNameOf(conflict, name)) << conflict;
        // Number 12 lengthens the suffix; the result must still fit longestFileName and still read
        // as a conflict name of the original.
        EXPECT_LE(conflictName(name, when, 12).size(), longestFileName) << name;
        EXPECT_TRUE(isConflictNameOf(conflictName(name, when, 12), name)) << name;
        // The original is written first so keepCopy has bytes to copy; the copy's content is then
        // read back under the kept name.
        cloud.writeFile("/" + name, "the user's");
        auto made = cloud.fileSystemStore->keepCopy(*Testing::makeFile(SyncFileID(), "/" + name, SyncFileID()),
            cloud.cloudFolderURL());
        ASSERT_TRUE(made) << name;
        EXPECT_EQ(*made, "/" + kept);
        EXPECT_EQ(cloud.readFile("/" + kept), "the user's");
    }
    // The next copy of the same file gives way by the number's bytes.
    auto again = cloud.fileSystemStore->keepCopy(*Testing::makeFile(SyncFileID(), "/" + cases[1].name, SyncFileID()),
        cloud.cloudFolderURL());
    ASSERT_TRUE(again);
    // The first copy of cases[1] already holds the plain kept name, so this one takes number 2: a
    // 17-byte suffix and a 234-byte stem, 234+17+4 = 255.
    EXPECT_EQ(*again, "/" + std::string(234, 's') + " (lokale Kopie 2).txt");
}

TEST(ServerEdits, BothSidesEditedKeepsTheServersVersionBesideItAndUploadsItWithTheNextRun)
{
    TestCloud cloud;
    KeptRecorder recorder(cloud);
    cloud.server->addFile("/Docs/Bericht.txt", "v1");
    cloud.server->addFile("/Docs/other.txt", "other");
    ASSERT_TRUE(cloud.sync().completed);

    // Both sides now differ from the recorded v1, so the run must keep the server's version beside
    // the local edit.
    cloud.writeFile("/Docs/Bericht.txt", "von hier");
    cloud.server->setContent("/Docs/Bericht.txt", "von dort");
    // before and after bracket the run; the copy's stamp comes from a moment between them, so it
    // matches one of the two even if the run crossed a minute.
    const auto before = Platform::Date::now();
    auto first = cloud.sync();
    const auto after = Platform::Date::now();

    ASSERT_TRUE(first.completed);
    EXPECT_EQ(errorsOf(first), std::vector<std::string>());
    EXPECT_EQ(cloud.readFile("/Docs/Bericht.txt"), "von hier");
    EXPECT_EQ(cloud.server->contentAt("/Docs/Bericht.txt"), "von hier");
    const auto copies = copiesOf(cloud, "/Docs/", "Bericht.txt");
    ASSERT_EQ(copies.size(), 1u);
    // substr(6) strips the "/Docs/" prefix, leaving the file name to compare.
    const auto name = copies.front().substr(6);
    EXPECT_TRUE(name == conflictName("Bericht.txt", before) || name == conflictName("Bericht.txt", after)) << name;
    EXPECT_EQ(cloud.readFile(copies.front()), "von dort");
    ASSERT_EQ(recorder.values().size(), 1u);
    ASSERT_EQ(recorder.values().front().size(), 1u);
    EXPECT_EQ(recorder.values().front().front().path, copies.front());
    EXPECT_EQ(recorder.values().front().front().localPath, "/Docs/Bericht.txt");

    auto second = cloud.sync();
    ASSERT_TRUE(second.completed);
    EXPECT_EQ(errorsOf(second), std::vector<std::string>());
    // The copy is checked on the server only after the second run, which is the run that uploads
    // it.
    EXPECT_EQ(cloud.server->contentAt(copies.front()), "von dort");
    EXPECT_EQ(cloud.server->contentAt("/Docs/Bericht.txt"), "von hier");
    // Told once: the run that uploaded the copy kept nothing new.
    EXPECT_EQ(recorder.values().size(), 1u);
    expectInStep(cloud);
    expectIdle(cloud);
}

namespace {

// What the user does at the placement's last look at the file it replaces, once.
std::function<void()> atLastLook;

// Installed as Platform::killPointHandler, this is called with each kill point's name and acts
// only on "download-checked". std::exchange empties atLastLook before the call, so the action runs
// once and the test can see that it ran.
void actAtLastLook(const char* name)
{
    if (std::string_view(name) == "download-checked" && atLastLook)
        std::exchange(atLastLook, {})();
}

} // namespace

TEST(ServerEdits, WhatTheUserDoesWhileADownloadIsUnderWayIsNeverOverwritten)
{
    // The disk was checked when the download began; the user acts before it
    // is placed, while it arrives or right after the placement's last look
    // at the file, in place or by a rename. An edit stays, with the server's
    // version beside it, also when the download restores a file a cut
    // damaged; a delete lets the download in.
    const auto recorded = Platform::Date::fromWholeSecondsSince1970(1'700'000'000);
    enum class When { arriving, atLastLook };
    struct Case {
        const char* name;
        When when;
        bool damaged;
        std::function<void(TestCloud&)> act;
        const char* onDisk;
        const char* beside;
    };
    const auto saves = [](std::string content) {
        return [content](TestCloud& cloud) { cloud.writeFile("/Docs/Bericht.txt", content); };
    };
    const auto deletes = [](TestCloud& cloud) { cloud.removeItem("/Docs/Bericht.txt"); };
    const auto savesByARename = [](TestCloud& cloud) {
        Platform::Testing::writeFile(cloud.directory() + "/saved", "von hier");
        std::filesystem::rename(cloud.directory() + "/saved", cloud.diskPath("/Docs/Bericht.txt"));
    };
    // onDisk is what both disk and server hold after two runs; beside is the single conflict
    // copy's content, or null for none. Saving the same bytes again and deleting leave nothing to
    // keep, so the download wins.
    const std::vector<Case> cases {
        { "saves an edit", When::arriving, false, saves("von hier"), "von hier", "von dort" },
        { "saves an edit of the same size", When::arriving, false, saves("v2"), "v2", "von dort" },
        { "saves the same bytes again", When::arriving, false, saves("v1"), "von dort", nullptr },
        { "deletes it", When::arriving, false, deletes, "von dort", nullptr },
        { "saves at the last look", When::atLastLook, false, saves("von hier"), "von hier", "von dort" },
        { "saves by a rename at the last look", When::atLastLook, false, savesByARename, "von hier", "von dort" },
        { "deletes it at the last look", When::atLastLook, false, deletes, "von dort", nullptr },
        { "saves over a damaged file at the last look", When::atLastLook, true, saves("von hier"), "von hier", "v1" },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        TestCloud cloud;
        KeptRecorder recorder(cloud);
        cloud.server->addFile("/Docs/Bericht.txt", "v1", recorded);
        ASSERT_TRUE(cloud.sync().completed);
        // The damaged file keeps the record's date so that only its bytes differ; the server stays
        // unchanged in this case.
        if (testCase.damaged)
            cloud.writeFile("/Docs/Bericht.txt", "\x01garbled", recorded);
        else
            cloud.server->setContent("/Docs/Bericht.txt", "von dort");
        atLastLook = {};
        if (testCase.when == When::arriving) {
            // The hook clears itself before acting, so the user acts once, while the download is
            // staged but not yet placed.
            cloud.server->setStepHook([&](std::string_view step) {
                if (step == "download.staged") {
                    cloud.server->setStepHook({});
                    testCase.act(cloud);
                }
            });
        } else {
            // Captures testCase and cloud by reference; actAtLastLook runs it once at the kill
            // point.
            atLastLook = [&] { testCase.act(cloud); };
        }
        // The handler is set only around the first run, so the second run meets no kill-point
        // action.
        Platform::killPointHandler.store(&actAtLastLook);
        const auto before = Platform::Date::now();
        auto first = cloud.sync();
        const auto after = Platform::Date::now();
        Platform::killPointHandler.store(nullptr);
        // An action that never ran would leave the case testing nothing, so an action still set
        // fails it.
        EXPECT_FALSE(atLastLook) << "no placement looked at the file";

        ASSERT_TRUE(first.completed);
        // A save kept is no restore, whatever the download was for.
        EXPECT_EQ(changesWith(first, SyncEvent::Kind::Restored), std::vector<std::string>());
        // The second run uploads what the first kept, so disk and server are compared after it.
        ASSERT_TRUE(cloud.sync().completed);
        EXPECT_EQ(cloud.readFile("/Docs/Bericht.txt"), testCase.onDisk);
        EXPECT_EQ(cloud.server->contentAt("/Docs/Bericht.txt"), testCase.onDisk);
        const auto copies = copiesOf(cloud, "/Docs/", "Bericht.txt");
        ASSERT_EQ(copies.size(), testCase.beside ? 1U : 0U);
        if (testCase.beside) {
            const auto name = copies.front().substr(6);
            EXPECT_TRUE(name == conflictName("Bericht.txt", before) || name == conflictName("Bericht.txt", after)) << name;
            EXPECT_EQ(cloud.readFile(copies.front()), testCase.beside);
            EXPECT_EQ(cloud.server->contentAt(copies.front()), testCase.beside);
        }
        // In the damaged case the garbled bytes are checked under the lokale Kopie name on the
        // server, and the recorder is not consulted.
        if (testCase.damaged) {
            // Nothing changed on the server: no conflict to tell of, only bytes to keep.
            EXPECT_EQ(cloud.server->contentAt("/Docs/Bericht (lokale Kopie).txt"), "\x01garbled");
        } else if (testCase.beside) {
            ASSERT_EQ(recorder.values().size(), 1U);
            ASSERT_EQ(recorder.values().front().size(), 1U);
            EXPECT_EQ(recorder.values().front().front().path, copies.front());
        }
        expectInStep(cloud);
        expectIdle(cloud);
    }
}

TEST(ServerEdits, UploadsSentAheadEachKeepTheServersVersionFirst)
{
    // More edits than uploads in flight, every other one changed on the
    // server too: each of those has its server version beside it, the
    // others have none, and every local edit is on the server.
    TestCloud cloud;
    constexpr int count = 9;
    for (int index = 0; index < count; ++index) {
        cloud.server->addFile("/F/" + std::to_string(index) + ".bin", "v1 " + std::to_string(index));
    }
    ASSERT_TRUE(cloud.sync().completed);
    for (int index = 0; index < count; ++index) {
        const auto path = "/F/" + std::to_string(index) + ".bin";
        cloud.writeFile(path, "hier " + std::to_string(index));
        if (index % 2 == 0) {
            cloud.server->setContent(path, "dort " + std::to_string(index));
        }
    }
    // Counts are reset after setup, so only the run under test is counted.
    cloud.server->resetCounts();
    auto first = cloud.sync();

    ASSERT_TRUE(first.completed);
    EXPECT_EQ(errorsOf(first), std::vector<std::string>());
    // Of nine files the even ones (0, 2, 4, 6, 8) also changed on the server, so (9+1)/2 = 5
    // downloads fetch their server versions, while all 9 reuploads send the local edits.
    EXPECT_EQ(cloud.server->callCount(Call::download), (count + 1) / 2);
    EXPECT_EQ(cloud.server->callCount(Call::reupload), count);
    for (int index = 0; index < count; ++index) {
        const auto name = std::to_string(index) + ".bin";
        EXPECT_EQ(cloud.server->contentAt("/F/" + name), "hier " + std::to_string(index));
        const auto copies = copiesOf(cloud, "/F/", name);
        if (index % 2 == 0) {
            ASSERT_EQ(copies.size(), 1u) << name;
            EXPECT_EQ(cloud.readFile(copies.front()), "dort " + std::to_string(index));
        } else {
            EXPECT_EQ(copies, std::vector<std::string>()) << name;
        }
    }
    ASSERT_TRUE(cloud.sync().completed);
    expectInStep(cloud);
    expectIdle(cloud);
}

TEST(ServerEdits, AnUnchangedServerCopyCostsNoListingNoDownloadAndNoCopy)
{
    TestCloud cloud;
    for (int index = 0; index < 5; ++index) {
        cloud.server->addFile("/" + std::to_string(index) + ".txt", "v1");
    }
    ASSERT_TRUE(cloud.sync().completed);
    for (int index = 0; index < 5; ++index) {
        cloud.writeFile("/" + std::to_string(index) + ".txt", "neu " + std::to_string(index), Platform::Date::now().addingSeconds(1));
    }
    cloud.server->resetCounts();
    auto run = cloud.sync();

    ASSERT_TRUE(run.completed);
    EXPECT_EQ(errorsOf(run), std::vector<std::string>());
    // The root etag names the listing the stored state is in step with: the
    // only listing is the remote phase's own, after the uploads.
    EXPECT_EQ(cloud.server->callCount(Call::remoteFiles), 1);
    EXPECT_EQ(cloud.server->callCount(Call::download), 0);
    EXPECT_EQ(cloud.server->callCount(Call::reupload), 5);
    EXPECT_EQ(cloud.diskPaths(), (std::vector<std::string> { "/0.txt", "/1.txt", "/2.txt", "/3.txt", "/4.txt" }));
    expectInStep(cloud);

    // Without a listing in step, one listing checks every upload of the run.
    ASSERT_TRUE(cloud.fileStore->setListingEtag(std::nullopt));
    for (int index = 0; index < 5; ++index) {
        cloud.writeFile("/" + std::to_string(index) + ".txt", "neuer " + std::to_string(index), Platform::Date::now().addingSeconds(2));
    }
    cloud.server->resetCounts();
    ASSERT_TRUE(cloud.sync().completed);
    // With the listing etag cleared, the stored state is not known to be in step: one listing
    // checks the uploads and the remote phase lists again, for 2 listings and still no download.
    EXPECT_EQ(cloud.server->callCount(Call::remoteFiles), 2);
    EXPECT_EQ(cloud.server->callCount(Call::download), 0);
    EXPECT_EQ(cloud.diskPaths().size(), 5u);
    expectInStep(cloud);
}

TEST(ServerEdits, TheCopyTakesAFreeNameAndOddNamesKeepTheirShape)
{
    TestCloud cloud;
    cloud.server->addFile("/v1.2/Makefile", "v1");
    cloud.server->addFile("/v1.2/.profile", "v1");
    ASSERT_TRUE(cloud.sync().completed);
    const auto now = Platform::Date::now();
    // A file of the user's already bears the name the copy would take, in
    // this minute and the next (the run may cross into it).
    for (auto when : { now, now.addingSeconds(60) }) {
        cloud.writeFile("/v1.2/" + conflictName("Makefile", when), "the user's own");
    }
    cloud.writeFile("/v1.2/Makefile", "hier");
    cloud.writeFile("/v1.2/.profile", "hier");
    cloud.server->setContent("/v1.2/Makefile", "dort");
    cloud.server->setContent("/v1.2/.profile", "dort");
    auto run = cloud.sync();

    ASSERT_TRUE(run.completed);
    EXPECT_EQ(errorsOf(run), std::vector<std::string>());
    std::vector<std::string> kept;
    // Each conflict name of Makefile holds either the user's text or the kept server version.
    // Exactly one holds the latter, and it takes number 2 because the stamped name was taken; with
    // no extension, the name ends in that number.
    for (const auto& path : copiesOf(cloud, "/v1.2/", "Makefile")) {
        if (cloud.readFile(path) == "dort") {
            kept.push_back(path);
        } else {
            EXPECT_EQ(cloud.readFile(path), "the user's own");
        }
    }
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(kept.front().ends_with(") (2)")) << kept.front();
    const auto profiles = copiesOf(cloud, "/v1.2/", ".profile");
    ASSERT_EQ(profiles.size(), 1u);
    // The leading dot stays part of the stem, as the name tests show, so the stamp follows the
    // whole name.
    EXPECT_TRUE(profiles.front().starts_with("/v1.2/.profile (Konflikt ")) << profiles.front();
    EXPECT_EQ(cloud.readFile(profiles.front()), "dort");
    ASSERT_TRUE(cloud.sync().completed);
    expectInStep(cloud);
}

TEST(ServerEdits, TheCopyNeverTakesANameTheListingHolds)
{
    // Another client's file under the very name the copy would take is on
    // the server, not yet here: the copy takes the next number, and the
    // other client's file comes down as it is.
    TestCloud cloud;
    cloud.server->addFile("/Docs/Bericht.txt", "v1");
    ASSERT_TRUE(cloud.sync().completed);
    const auto now = Platform::Date::now();
    // These names exist only on the server, so the copy must avoid names in the listing, not only
    // those on disk.
    for (auto when : { now, now.addingSeconds(60) })
        cloud.server->addFile("/Docs/" + conflictName("Bericht.txt", when), "fremd");
    cloud.writeFile("/Docs/Bericht.txt", "hier");
    cloud.server->setContent("/Docs/Bericht.txt", "dort");

    auto run = cloud.sync();

    ASSERT_TRUE(run.completed);
    EXPECT_EQ(errorsOf(run), std::vector<std::string>());
    // The second run brings the other client's files down, so copiesOf sees them beside the kept
    // copy.
    ASSERT_TRUE(cloud.sync().completed);
    std::vector<std::string> kept;
    for (const auto& path : copiesOf(cloud, "/Docs/", "Bericht.txt")) {
        if (cloud.readFile(path) == "dort")
            kept.push_back(path);
        else
            EXPECT_EQ(cloud.server->contentAt(path), "fremd") << path;
    }
    ASSERT_EQ(kept.size(), 1u) << ::testing::PrintToString(cloud.diskPaths());
    EXPECT_TRUE(kept.front().ends_with(") (2).txt")) << kept.front();
    EXPECT_EQ(cloud.server->contentAt(kept.front()), "dort");
    EXPECT_EQ(cloud.server->contentAt("/Docs/Bericht.txt"), "hier");
    expectInStep(cloud);
}

TEST(ServerEdits, AServerVersionThatCannotBeKeptHoldsItsUploadBack)
{
    TestCloud cloud;
    cloud.server->addFile("/a.txt", "v1");
    ASSERT_TRUE(cloud.sync().completed);
    cloud.writeFile("/a.txt", "hier");
    cloud.server->setContent("/a.txt", "dort");
    // The download of the server version fails once: the upload is held back, the server keeps
    // "dort" and no copy is made. The next run keeps the copy and then uploads.
    cloud.server->failNext(Call::download);
    auto first = cloud.sync();

    ASSERT_TRUE(first.completed);
    EXPECT_FALSE(errorsOf(first).empty());
    EXPECT_EQ(cloud.server->contentAt("/a.txt"), "dort");
    EXPECT_EQ(cloud.readFile("/a.txt"), "hier");
    EXPECT_EQ(copiesOf(cloud, "/", "a.txt"), std::vector<std::string>());

    ASSERT_TRUE(cloud.sync().completed);
    EXPECT_EQ(cloud.server->contentAt("/a.txt"), "hier");
    const auto copies = copiesOf(cloud, "/", "a.txt");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(cloud.readFile(copies.front()), "dort");
}

TEST(ServerEdits, AnUnreadableServerSideHoldsTheUploadsOfKnownFilesBack)
{
    TestCloud cloud;
    cloud.server->addFile("/a.txt", "v1");
    ASSERT_TRUE(cloud.sync().completed);
    cloud.writeFile("/a.txt", "hier");
    cloud.server->setContent("/a.txt", "dort");
    // The listing fails once, so the run cannot tell whether the known file changed on the server
    // and holds its reupload back.
    cloud.server->failNext(Call::remoteFiles);
    int runFailures = 0;
    // Subscribed before the run so that its failure is counted.
    cloud.manager->runFailures().observeValues([&](const Reactive::AnyError&) { ++runFailures; });
    auto first = cloud.sync();
    ASSERT_TRUE(first.completed);
    EXPECT_EQ(cloud.server->contentAt("/a.txt"), "dort");
    EXPECT_EQ(cloud.readFile("/a.txt"), "hier");
    // Held back, the upload fails the run, which the scheduler then tries again.
    EXPECT_EQ(errorsOf(first).size(), 2u) << ::testing::PrintToString(errorsOf(first)); // The upload and the download.
    EXPECT_EQ(errorsOf(first).front().rfind("Reupload /a.txt: ", 0), 0u) << errorsOf(first).front();
    EXPECT_EQ(runFailures, 1);

    ASSERT_TRUE(cloud.sync().completed);
    EXPECT_EQ(cloud.server->contentAt("/a.txt"), "hier");
    ASSERT_EQ(copiesOf(cloud, "/", "a.txt").size(), 1u);
}

TEST(ServerEdits, ACopyKeptByARunThatEndedBeforeItsUploadIsNotKeptTwice)
{
    TestCloud cloud;
    KeptRecorder recorder(cloud);
    cloud.server->addFile("/a.txt", "v1");
    ASSERT_TRUE(cloud.sync().completed);
    cloud.writeFile("/a.txt", "hier");
    cloud.server->setContent("/a.txt", "dort");
    // The reupload fails after the copy was kept, as if the run had ended between the two steps.
    cloud.server->failNext(Call::reupload);
    ASSERT_TRUE(cloud.sync().completed);
    ASSERT_EQ(copiesOf(cloud, "/", "a.txt").size(), 1u);
    EXPECT_EQ(cloud.server->contentAt("/a.txt"), "dort");

    cloud.server->resetCounts();
    auto second = cloud.sync();
    ASSERT_TRUE(second.completed);
    EXPECT_EQ(errorsOf(second), std::vector<std::string>());
    // The second run downloads nothing: it finds the copy already on disk, reports it with
    // keptBefore, and only uploads.
    EXPECT_EQ(cloud.server->callCount(Call::download), 0);
    EXPECT_EQ(cloud.server->contentAt("/a.txt"), "hier");
    const auto copies = copiesOf(cloud, "/", "a.txt");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(cloud.server->contentAt(copies.front()), "dort");
    ASSERT_EQ(recorder.values().size(), 2u);
    EXPECT_TRUE(recorder.values().back().front().keptBefore);
    expectInStep(cloud);
    expectIdle(cloud);
}

TEST(ServerEdits, ADecomposedNameOnDiskIsKeptOnceAndFoundAgainAfterAnInterruptedRun)
{
    // The disk spells the name decomposed, the server and the copy precomposed.
    TestCloud cloud;
    const std::string decomposed = "/Gru\xCC\x88\xC3\x9F" "e.txt";
    const std::string precomposed = "/Gr\xC3\xBC\xC3\x9F" "e.txt";
    cloud.writeFile(decomposed, "v1");
    ASSERT_TRUE(cloud.sync().completed);
    cloud.writeFile(decomposed, "hier", Platform::Date::now().addingSeconds(1));
    // The server's content is addressed by the precomposed spelling, while the record came from
    // the disk's decomposed one.
    ASSERT_GE(cloud.server->setContent(precomposed, "dort"), 0);
    cloud.server->failNext(Call::reupload);
    auto first = cloud.sync();
    ASSERT_TRUE(first.completed);
    const auto copies = copiesOf(cloud, "/", "Gr\xC3\xBC\xC3\x9F" "e.txt");
    ASSERT_EQ(copies.size(), 1u) << ::testing::PrintToString(cloud.diskPaths());
    EXPECT_EQ(cloud.readFile(copies.front()), "dort");

    cloud.server->resetCounts();
    auto second = cloud.sync();
    ASSERT_TRUE(second.completed);
    EXPECT_EQ(errorsOf(second), std::vector<std::string>());
    // The second run finds the copy from the interrupted one despite the differing spellings: no
    // download, and the same copy list.
    EXPECT_EQ(cloud.server->callCount(Call::download), 0);
    EXPECT_EQ(cloud.server->contentAt(precomposed), "hier");
    EXPECT_EQ(copiesOf(cloud, "/", "Gr\xC3\xBC\xC3\x9F" "e.txt"), copies);
    ASSERT_TRUE(cloud.sync().completed);
    expectInStep(cloud);
}

TEST(ServerEdits, VersionsKeptAtOnceCostNoStackPerFile)
{
    // A killed run leaves its copies kept: the next one takes each at once,
    // without a download, and must not go deeper into the stack per file.
    constexpr int count = 100'000;
    std::vector<Change> changes;
    std::vector<FileRef> listing;
    std::vector<FileRef> stored;
    // Stored, listed and local hashes all differ, so every update counts as another client's edit.
    // Ids start at 2 under parent 1.
    for (int index = 0; index < count; ++index) {
        const auto path = "/F/" + std::to_string(index) + ".txt";
        stored.push_back(Testing::makeFile(index + 2, path, 1, std::string(40, 'a')));
        listing.push_back(Testing::makeFile(index + 2, path, 1, std::string(40, 'b')));
        changes.push_back(remoteUpdate(Testing::makeFile(index + 2, path, 1, std::string(40, 'c'))));
    }
    auto work = std::make_shared<RunWork>();
    std::uintptr_t base = 0;
    std::uintptr_t deepest = 0;
    int kept = 0;
    std::optional<std::size_t> done;
    // keepOne answers at once with a copy marked keptBefore, so each keep finishes synchronously.
    // A keeper that started the next keep from inside the previous one's callback would nest one
    // stack level per file.
    auto keeping = std::make_shared<ServerEditKeeping>(nullptr, work, stored,
        ServerEditKeeping::Hooks {
            .forward = [](const SyncEventPair& pair) { ADD_FAILURE() << pair.second.description(); },
            .runFailure = [](const Reactive::AnyError& error) { ADD_FAILURE() << error.description(); },
            .kept =
                [&](KeptServerVersion) {
                    // The first keep's frame is the base, and deepest is how far later frames lie
                    // below it; std::min clamps frames above the base to zero.
                    const auto frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
                    base = base ? base : frame;
                    deepest = std::max(deepest, base - std::min(base, frame));
                    ++kept;
                    // Far deeper than one keep goes: stop before the stack runs out.
                    if (deepest > 64 * 1024) {
                        // Stopping the work ends keeping early, so the test fails on its count and
                        // depth checks instead of exhausting the stack.
                        work->stop();
                    }
                },
            .keepOne =
                [](ServerEdit edit, std::shared_ptr<const std::unordered_set<std::string>>, Platform::Date) {
                    const auto& local = *edit.update.fileOperation()->file();
                    return Reactive::SignalProducer<KeptServerVersion, Reactive::AnyError>::value(
                        { local.path() + " (Konflikt)", local.path(), true });
                },
            .done = [&](std::vector<Change> left) { done = left.size(); },
        });
    // Every hook answers at once, so keeping has finished by the time keep returns and the checks
    // below see its results.
    keeping->keep(std::move(changes), ServerListing { .files = std::move(listing), .failure = {} });

    EXPECT_LE(deepest, 64u * 1024) << "after " << kept << " keeps";
    EXPECT_EQ(kept, count);
    // done receives the changes left after keeping: all of them, since each update still has to go
    // up.
    EXPECT_EQ(done, std::optional<std::size_t>(count));
}
