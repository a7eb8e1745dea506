// The run that skips the listing because the root etag names the stored
// state: it may skip only a listing that told the truth, and only while
// nothing but an etag change could make the next listing say otherwise.

#include "Reactive/Schedulers/QueueScheduler.hpp"
#include "Sync/Execution/ChangeExecutionError.hpp"
#include "Sync/Model/FileWrapperItem.hpp"
#include "Sync/Sharing/PublicShareInfoItem.hpp"
#include "Sync/Tests/DiskTestSupport.hpp"
#include "Sync/Tests/SyncEngineTestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace Sync;
using namespace Sync::Testing;
using Call = InMemorySyncServer::Call;

namespace {

std::string name(int index)
{
    return "/f" + std::to_string(index) + ".txt";
}

std::string content(int index)
{
    return "content " + std::to_string(index);
}

// One run, with the number of listings it fetched.
struct CountedRun {
    TestCloud::RunResult result;
    int listings = 0;
};

CountedRun countedSync(TestCloud& cloud)
{
    cloud.server->resetCounts();
    CountedRun run;
    run.result = cloud.sync();
    run.listings = cloud.server->callCount(Call::remoteFiles);
    return run;
}

} // namespace

TEST(ListingSkip, AListingThatDeletedHereIsListedAgainAndWhatItLeftOutComesBack)
{
    // A short listing (another file on the server made the etag change) reads
    // as deletes: one of twenty files, and then most of sixty, which the
    // mass-deletion bound sends to the Trash. The next run, with the root
    // etag unchanged, lists again and brings every file back; a run after a
    // listing that deleted nothing skips again.
    for (const auto& [count, hidden] : { std::pair(20, 1), std::pair(60, 51) }) {
        SCOPED_TRACE(std::to_string(hidden) + " of " + std::to_string(count));
        TestCloud cloud;
        DataHome home(cloud.directory() + "/data");
        for (int index = 0; index < count; ++index)
            cloud.server->addFile(name(index), content(index));
        ASSERT_TRUE(cloud.sync().completed);

        cloud.server->addFile("/new.txt", "new");
        for (int index = 0; index < hidden; ++index)
            cloud.server->hideFromListings(name(index));
        auto shortListed = countedSync(cloud);
        ASSERT_TRUE(shortListed.result.completed);
        ASSERT_EQ(cloud.readFile("/new.txt"), "new");
        ASSERT_FALSE(cloud.exists(name(0)));
        const auto etag = cloud.server->rootEtag();

        auto again = countedSync(cloud);

        ASSERT_TRUE(again.result.completed);
        EXPECT_EQ(cloud.server->rootEtag(), etag);
        EXPECT_EQ(again.listings, 1);
        EXPECT_EQ(errorsOf(again.result), std::vector<std::string>());
        for (int index = 0; index < hidden; ++index)
            EXPECT_EQ(cloud.readFile(name(index)), content(index)) << name(index);
        expectInStep(cloud);
        EXPECT_EQ(countedSync(cloud).listings, 0);
    }
}

TEST(ListingSkip, ADeleteByAnEarlierListingOfTheRunIsRememberedByItsLastOne)
{
    // Both sides made the same folder, so the run goes through both phases
    // twice and lists twice; only its first listing deletes here (the second
    // is as short, but finds nothing left to delete). The etag is not kept:
    // the next run lists and brings the file back.
    TestCloud cloud;
    for (int index = 0; index < 20; ++index)
        cloud.server->addFile(name(index), content(index));
    ASSERT_TRUE(cloud.sync().completed);
    cloud.server->addFolder("/Beide/");
    cloud.makeFolder("/Beide");
    cloud.writeFile("/Beide/x.txt", "x");
    cloud.server->hideFromListings(name(0), 2);

    auto twice = countedSync(cloud);

    ASSERT_TRUE(twice.result.completed);
    ASSERT_FALSE(cloud.exists(name(0)));
    ASSERT_EQ(twice.listings, 2) << "one listing: nothing to remember across the run's passes";
    ASSERT_EQ(cloud.server->contentAt("/Beide/x.txt"), "x");
    auto again = countedSync(cloud);
    ASSERT_TRUE(again.result.completed);
    EXPECT_EQ(again.listings, 1);
    EXPECT_EQ(cloud.readFile(name(0)), content(0));
    expectInStep(cloud);
}

TEST(ListingSkip, APublicLinkPastItsExpiryIsListedAgainThoughNoEtagChanged)
{
    // The service lists an expired link as none without a new etag: the run
    // after the expiry lists, and the record no longer says "shared".
    TestCloud cloud;
    cloud.server->addFile("/shared.txt", "s");
    cloud.server->addFile("/plain.txt", "p");
    ASSERT_TRUE(cloud.sync().completed);
    const auto expiry = Platform::Date::fromWholeSecondsSince1970(Platform::Date::now().wholeSecondsSince1970() + 3);
    auto link = std::make_shared<PublicShareInfoItem>(7, cloud.server->idAt("/shared.txt"),
        *Platform::URL::create("https://share.example/abc"), expiry);
    ASSERT_TRUE(cloud.server->setShares("/shared.txt", link, {}));
    ASSERT_TRUE(cloud.sync().completed);
    ASSERT_TRUE(cloud.fileStore->fileAtPath("/shared.txt")->hasPublicShare());
    // While the link is valid the skip holds.
    EXPECT_EQ(countedSync(cloud).listings, 0);
    const auto etag = cloud.server->rootEtag();

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (isValid(*link) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_FALSE(isValid(*link));
    auto expired = countedSync(cloud);

    ASSERT_TRUE(expired.result.completed);
    EXPECT_EQ(cloud.server->rootEtag(), etag);
    EXPECT_EQ(expired.listings, 1);
    auto stored = std::dynamic_pointer_cast<FileWrapperItem>(cloud.fileStore->fileAtPath("/shared.txt"));
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->hasPublicShare());
    EXPECT_FALSE(stored->publicShareInfo());
    // Brought in step, the record holds nothing that expires: the skip holds again.
    EXPECT_EQ(countedSync(cloud).listings, 0);
}

TEST(ListingSkip, ALinkMadeElsewhereIsStoredWithItsExpiry)
{
    // A link made on another device before this one saw the file, or given
    // another expiry there: its details come with the listing that shows it,
    // so that the skip above knows when it expires.
    TestCloud cloud;
    const auto now = Platform::Date::now().wholeSecondsSince1970();
    auto share = [&](const std::string& path, std::int64_t lifetime) {
        auto link = std::make_shared<PublicShareInfoItem>(7, cloud.server->idAt(path),
            *Platform::URL::create("https://share.example/abc"), Platform::Date::fromWholeSecondsSince1970(now + lifetime));
        EXPECT_TRUE(cloud.server->setShares(path, link, {}));
    };
    auto storedExpiry = [&](const std::string& path) -> std::optional<std::int64_t> {
        const auto expiry = cloud.fileStore->fileAtPath(path)->publicShareExpirationDate();
        return expiry ? std::optional(expiry->wholeSecondsSince1970()) : std::nullopt;
    };
    cloud.server->addFile("/shared.txt", "s");
    share("/shared.txt", 3600);
    ASSERT_TRUE(cloud.sync().completed);
    ASSERT_TRUE(cloud.sync().completed);
    EXPECT_EQ(storedExpiry("/shared.txt"), now + 3600);
    EXPECT_EQ(countedSync(cloud).listings, 0);

    share("/shared.txt", 7200);
    ASSERT_TRUE(cloud.sync().completed);
    EXPECT_EQ(storedExpiry("/shared.txt"), now + 7200);
    EXPECT_EQ(countedSync(cloud).listings, 0);
}

TEST(ListingSkip, ARootEtagRequestThatFailsNeverSkipsTheListing)
{
    // Without the root etag nothing says the stored state is in step: the
    // listing is fetched, with no etag stored (the first sync) and with one.
    TestCloud cloud;
    cloud.server->addFile("/first.txt", "first");
    cloud.server->failNext(Call::rootEtag);
    auto first = countedSync(cloud);
    ASSERT_TRUE(first.result.completed);
    EXPECT_EQ(first.listings, 1);
    EXPECT_EQ(cloud.readFile("/first.txt"), "first");

    cloud.server->addFile("/second.txt", "second");
    cloud.server->failNext(Call::rootEtag);
    auto second = countedSync(cloud);
    ASSERT_TRUE(second.result.completed);
    EXPECT_EQ(second.listings, 1);
    EXPECT_EQ(cloud.readFile("/second.txt"), "second");
    expectInStep(cloud);
}

TEST(ListingSkip, WhatTheRemotePhaseFailedIsTriedAndReportedAgainByTheNextRun)
{
    // A download that failed comes down with the next run though the server
    // did not change; an entry the listing refuses (its parent is missing)
    // is an error of every run, not of the first only.
    TestCloud cloud;
    cloud.server->addFile("/kept.txt", "kept");
    ASSERT_TRUE(cloud.sync().completed);
    cloud.server->addFile("/late.txt", "late");
    cloud.server->failNext(Call::download, 1, "/late.txt");
    auto failed = cloud.sync();
    ASSERT_TRUE(failed.completed);
    ASSERT_EQ(errorsOf(failed).size(), 1u);
    ASSERT_FALSE(cloud.exists("/late.txt"));

    auto retried = cloud.sync();

    ASSERT_TRUE(retried.completed);
    EXPECT_EQ(errorsOf(retried), std::vector<std::string>());
    EXPECT_EQ(cloud.readFile("/late.txt"), "late");

    cloud.server->addListingEntry(listingEntry(970, 777, "/Lost/file.txt", "lost"));
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        auto refused = countedSync(cloud);
        ASSERT_TRUE(refused.result.completed);
        EXPECT_EQ(refused.listings, 1);
        ASSERT_EQ(errorsOf(refused.result).size(), 1u);
        EXPECT_NE(errorsOf(refused.result)[0].find("/Lost/file.txt"), std::string::npos);
    }
}

TEST(ListingSkip, AnIdleRunAsksForTheRootEtagOnceAndListsNothing)
{
    TestCloud cloud;
    cloud.server->addFile("/a.txt", "a");
    cloud.server->addFile("/Folder/b.txt", "b");
    ASSERT_TRUE(cloud.sync().completed);
    ASSERT_TRUE(cloud.sync().completed);

    auto idle = countedSync(cloud);

    ASSERT_TRUE(idle.result.completed);
    EXPECT_TRUE(idle.result.events.empty());
    EXPECT_EQ(idle.listings, 0);
    EXPECT_EQ(cloud.server->callCount(Call::rootEtag), 1);
}

TEST(ListingSkip, ARunThatUploadedKeepsAnEtagThatHoldsItsOwnUploads)
{
    // The etag asked as the run began predates the uploads: kept, it would
    // make the next run list again for nothing but this client's own work.
    TestCloud cloud;
    cloud.server->addFile("/a.txt", "a");
    ASSERT_TRUE(cloud.sync().completed);
    ASSERT_TRUE(cloud.sync().completed);
    cloud.writeFile("/new.txt", "new");
    cloud.writeFile("/a.txt", "a, edited");

    auto uploading = countedSync(cloud);
    ASSERT_TRUE(uploading.result.completed);
    ASSERT_EQ(cloud.server->contentAt("/new.txt"), std::optional<std::string>("new"));
    ASSERT_EQ(cloud.server->contentAt("/a.txt"), std::optional<std::string>("a, edited"));

    auto idle = countedSync(cloud);

    ASSERT_TRUE(idle.result.completed);
    EXPECT_EQ(errorsOf(idle.result), std::vector<std::string>());
    EXPECT_EQ(idle.listings, 0);
}

TEST(ListingSkip, AServerChangeAfterTheEtagWasAskedIsListedByTheNextRun)
{
    // Another client's change lands between the root etag's answer and the
    // end of the run: the run may go by the older etag, the next one lists.
    TestCloud cloud;
    cloud.server->addFile("/a.txt", "a");
    ASSERT_TRUE(cloud.sync().completed);
    ASSERT_TRUE(cloud.sync().completed);
    std::atomic<bool> changed { false };
    cloud.server->setStepHook([&](std::string_view step) {
        if (step == "rootEtag.read" && !changed.exchange(true))
            cloud.server->addFile("/late.txt", "late");
    });

    auto raced = countedSync(cloud);
    cloud.server->setStepHook(nullptr);
    ASSERT_TRUE(raced.result.completed);
    ASSERT_TRUE(changed);
    EXPECT_EQ(raced.listings, 0);
    EXPECT_FALSE(cloud.exists("/late.txt"));

    auto next = countedSync(cloud);

    ASSERT_TRUE(next.result.completed);
    EXPECT_EQ(next.listings, 1);
    EXPECT_EQ(cloud.readFile("/late.txt"), std::optional<std::string>("late"));
    EXPECT_EQ(countedSync(cloud).listings, 0);
}

TEST(ListingSkip, AnEtagAnsweringAfterTheLocalPhaseIsWaitedFor)
{
    // The server answers on a queue of its own and the etag only after a
    // pause, so that the remote phase finds it still under way: the run
    // waits for it and still skips the listing; a run given up while it
    // waits lets go of everything.
    TestCloud cloud;
    cloud.server->addFile("/a.txt", "a");
    ASSERT_TRUE(cloud.sync().completed);
    ASSERT_TRUE(cloud.sync().completed);
    cloud.server->setDeliveryScheduler(Reactive::QueueScheduler::make("ListingSkip.server"));
    cloud.server->setStepHook([](std::string_view step) {
        if (step == "rootEtag.read")
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
    });

    auto late = countedSync(cloud);
    ASSERT_TRUE(late.result.completed);
    EXPECT_TRUE(late.result.events.empty());
    EXPECT_EQ(late.listings, 0);

    auto givenUp = cloud.sync(std::chrono::milliseconds(100));
    EXPECT_FALSE(givenUp.completed);
    cloud.server->setStepHook(nullptr);
    EXPECT_TRUE(cloud.sync().completed);
}
