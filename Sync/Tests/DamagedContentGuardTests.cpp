// A file a power cut damaged (its bytes lost while its name, date and
// record survived) never goes up over the server's good copy: real files in
// a real cloud folder, the whole engine against the server double.

#include "Sync/Tests/SyncEngineTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Sync;
using namespace Sync::Testing;

namespace {

const auto recordedDate = Platform::Date::fromWholeSecondsSince1970(1'700'000'000);

// A cloud whose one file "/Docs/a.txt" is synced with `content`, dated `recordedDate`.
void syncOneFile(TestCloud& cloud, const std::string& content)
{
    cloud.server->addFile("/Docs/a.txt", content, recordedDate);
    ASSERT_TRUE(cloud.sync().completed);
    ASSERT_EQ(cloud.readFile("/Docs/a.txt"), content);
    cloud.server->resetCounts();
}

} // namespace

TEST(DamagedContentGuard, TheLocalCopyTakesTheNextFreeName)
{
    // The user's own "a (lokale Kopie).txt" stays as it is: the damaged
    // bytes are kept under the next free name.
    TestCloud cloud;
    cloud.server->addFile("/Docs/a (lokale Kopie).txt", "the user's own");
    syncOneFile(cloud, "the good content");
    cloud.writeFile("/Docs/a.txt", "\x01garbled after a cut", recordedDate);

    auto run = cloud.sync();

    ASSERT_TRUE(run.completed);
    EXPECT_EQ(errorsOf(run), std::vector<std::string>());
    EXPECT_EQ(cloud.readFile("/Docs/a.txt"), "the good content");
    EXPECT_EQ(cloud.readFile("/Docs/a (lokale Kopie).txt"), "the user's own");
    EXPECT_EQ(cloud.readFile("/Docs/a (lokale Kopie 2).txt"), "\x01garbled after a cut");
    ASSERT_TRUE(cloud.sync().completed);
    EXPECT_EQ(cloud.server->contentAt("/Docs/a (lokale Kopie).txt"), "the user's own");
    expectInStep(cloud);
}

TEST(DamagedContentGuard, WhatACutLeavesIsRestoredAndToldAndAnEditUnderALaterDateGoesUp)
{
    // A cut leaves the content gone, zero-filled or rolled back under the
    // recorded date or an older one (a file system that keeps a program's
    // dates never had the file re-dated after its upload; the record holds
    // whole seconds): the server's version comes back, other bytes than
    // zeros are kept beside, the run says "restored" and the person is told
    // once. A later second is the user's edit and goes up as it is.
    const std::string good = "sixteen bytes!!!";
    const std::string other = "\x01garbled after a cut";
    const auto older = Platform::Date::fromWholeSecondsSince1970(1'600'000'000);
    const auto sameSecond = Platform::Date::fromNanosecondsSince1970(1'700'000'000'600'000'000);
    struct Case {
        std::string content;
        std::optional<Platform::Date> date; // None: now, a later date.
        bool restored;
        bool keptBeside;
    };
    const std::vector<Case> cases {
        { other, recordedDate, true, true },
        { other, older, true, true },
        { other, sameSecond, true, true },
        { "", recordedDate, true, false },
        { std::string(16, '\0'), recordedDate, true, false },
        { std::string(16, '\0'), older, true, false },
        { other, std::nullopt, false, false },
        { "", std::nullopt, false, false },
        { std::string(16, '\0'), std::nullopt, false, false },
    };
    for (const auto& [content, date, restored, keptBeside] : cases) {
        SCOPED_TRACE(::testing::PrintToString(content) + (date ? " at " + std::to_string(date->wholeSecondsSince1970()) : " now"));
        TestCloud cloud;
        std::vector<std::vector<std::string>> told;
        cloud.manager->contentRestored().observeValues([&](const std::vector<std::string>& paths) { told.push_back(paths); });
        syncOneFile(cloud, good);
        cloud.writeFile("/Docs/a.txt", content, date);

        auto run = cloud.sync();

        ASSERT_TRUE(run.completed);
        EXPECT_EQ(errorsOf(run), std::vector<std::string>());
        const auto expected = restored ? good : content;
        EXPECT_EQ(cloud.server->callCount(InMemorySyncServer::Call::reupload), restored ? 0 : 1);
        EXPECT_EQ(cloud.server->contentAt("/Docs/a.txt"), expected);
        EXPECT_EQ(cloud.readFile("/Docs/a.txt"), expected);
        EXPECT_EQ(changesWith(run, SyncEvent::Kind::Restored),
            restored ? std::vector<std::string> { "Reupload /Docs/a.txt" } : std::vector<std::string>());
        const auto finished = changesWith(run, SyncEvent::Kind::Finished);
        EXPECT_EQ(std::count(finished.begin(), finished.end(), "Reupload /Docs/a.txt"), restored ? 0 : 1);
        EXPECT_EQ(told, restored ? std::vector<std::vector<std::string>> { { "/Docs/a.txt" } }
                                 : std::vector<std::vector<std::string>>());
        EXPECT_EQ(cloud.readFile("/Docs/a (lokale Kopie).txt"), keptBeside ? std::optional(content) : std::nullopt);
        ASSERT_TRUE(cloud.sync().completed);
        EXPECT_EQ(told.size(), restored ? 1u : 0u);
        if (keptBeside) {
            EXPECT_EQ(cloud.server->contentAt("/Docs/a (lokale Kopie).txt"), content);
        }
        expectInStep(cloud);
    }
}

TEST(DamagedContentGuard, AnEditUnderANewDateStillGoesUp)
{
    // The guard takes nothing from the user: new content under a new date
    // is an edit and replaces the server's copy, and a file that had no
    // content may become anything.
    TestCloud cloud;
    syncOneFile(cloud, "before");
    cloud.server->addFile("/empty.txt", "", recordedDate);
    ASSERT_TRUE(cloud.sync().completed);
    cloud.writeFile("/Docs/a.txt", "after");
    cloud.writeFile("/empty.txt", std::string(4, '\0'));

    auto run = cloud.sync();

    ASSERT_TRUE(run.completed);
    EXPECT_EQ(errorsOf(run), std::vector<std::string>());
    EXPECT_EQ(cloud.server->contentAt("/Docs/a.txt"), "after");
    EXPECT_EQ(cloud.server->contentAt("/empty.txt"), std::string(4, '\0'));
    EXPECT_FALSE(cloud.exists("/Docs/a (lokale Kopie).txt"));
    expectInStep(cloud);
}
