#include "Sync/Execution/ChangeExecutionError.hpp"
#include "Sync/Run/CloudFolderGuard.hpp"
#include "Sync/Store/CloudDatabaseSchema.hpp"
#include "Sync/Store/FileWrapper.hpp"
#include "Sync/Tests/DiskTestSupport.hpp"
#include "Sync/Tests/SyncEngineTestSupport.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <sys/xattr.h>

using namespace Sync;
using namespace Sync::Testing;

namespace {

// A cloud of `count` synced files at the top level, the Trash setting off,
// its Trash in the test's own data home.
struct GuardedCloud {
    TestCloud cloud;
    DataHome home { cloud.directory() + "/data" };
    std::mutex mutex;
    std::vector<std::size_t> reports;

    explicit GuardedCloud(int count)
    {
        for (int index = 0; index < count; ++index)
            cloud.server->addFile("/f" + std::to_string(index) + ".txt", "content " + std::to_string(index));
        EXPECT_TRUE(cloud.sync().completed);
        cloud.manager->trashedForSafety().observeValues([this](std::size_t trashed) {
            std::lock_guard lock(mutex);
            reports.push_back(trashed);
        });
    }

    // The server loses the first `count` files.
    void loseOnServer(int count)
    {
        for (int index = 0; index < count; ++index)
            cloud.server->removeItem("/f" + std::to_string(index) + ".txt");
    }

    std::size_t inTrash() const
    {
        std::error_code ignored;
        auto files = cloud.directory() + "/data/Trash/files";
        if (!std::filesystem::exists(files, ignored))
            return 0;
        auto entries = std::filesystem::directory_iterator(files, ignored);
        return static_cast<std::size_t>(std::distance(begin(entries), end(entries)));
    }
};

// The cloud folder as a version before its marker left it: records, no identity, no marker.
void forgetIdentity(TestCloud& cloud)
{
    auto database = Platform::Database::factory(cloudDatabaseConfiguration(cloud.directory() + "/Cloud.db"))();
    ASSERT_TRUE(database);
    ASSERT_TRUE(database->write([&]() -> std::expected<void, Platform::DatabaseError> {
        if (auto removed = database->remove<FileWrapper>(FileWrapper::cloudFolderIdentityKey); !removed)
            return std::unexpected(removed.error());
        return {};
    }));
    ::removexattr(cloud.cloudFolder().c_str(), CloudFolderGuard::markerName().c_str());
}

// An empty directory takes the cloud folder's place, as an unmounted disk leaves its mount point.
void unmount(const TestCloud& cloud)
{
    std::filesystem::rename(cloud.cloudFolder(), cloud.directory() + "/away");
    std::filesystem::create_directory(cloud.cloudFolder());
}

void mountAgain(const TestCloud& cloud)
{
    std::filesystem::remove(cloud.cloudFolder());
    std::filesystem::rename(cloud.directory() + "/away", cloud.cloudFolder());
}

// A file system without user attributes.
class NoAttributes final : public Platform::ExtendedAttributes {
public:
    std::expected<std::optional<Bytes>, Platform::FileSystemError> value(const std::string& path, const std::string&) const override
    {
        return std::unexpected(Platform::FileSystemError::make(Platform::FileSystemErrorCode::notSupported, path));
    }
    std::expected<void, Platform::FileSystemError> setValue(const std::string& path, const std::string&, ByteView) const override
    {
        return std::unexpected(Platform::FileSystemError::make(Platform::FileSystemErrorCode::notSupported, path));
    }
    std::expected<void, Platform::FileSystemError> removeValue(const std::string& path, const std::string&) const override
    {
        return std::unexpected(Platform::FileSystemError::make(Platform::FileSystemErrorCode::notSupported, path));
    }
};

} // namespace

TEST(TrashGuard, ACloudFolderThatIsNoLongerTheSyncedOneStopsTheRunAndDeletesNothing)
{
    // Proves an empty folder at the cloud folder's path (kept identity, and records an older version kept
    // without one), no folder there (moved away) and a folder that lost its marker end the run with the one error naming the path: no
    // item goes from the server, nothing is placed in the stranger; the folder back in place syncs (an
    // older version's folder is marked then), and a folder without user attributes is told by its device
    // and inode, or by holding what the records name.
    struct Case {
        const char* name;
        std::function<void(TestCloud&)> replace;
        bool comesBack;
    };
    const std::vector<Case> cases {
        { "unmounted", unmount, true },
        { "older version's records, unmounted", [](TestCloud& cloud) { forgetIdentity(cloud); unmount(cloud); }, true },
        { "moved away", [](TestCloud& cloud) { std::filesystem::rename(cloud.cloudFolder(), cloud.directory() + "/away"); },
            true },
        { "marker lost", [](TestCloud& cloud) { ::removexattr(cloud.cloudFolder().c_str(), CloudFolderGuard::markerName().c_str()); }, false },
    };
    for (const auto& replaced : cases) {
        SCOPED_TRACE(replaced.name);
        TestCloud cloud;
        for (const auto* path : { "/a.txt", "/b.txt", "/D/c.txt" })
            cloud.server->addFile(path, path);
        ASSERT_TRUE(cloud.sync().completed);
        const auto onServer = cloud.server->paths();
        replaced.replace(cloud);

        auto run = cloud.sync();
        ASSERT_TRUE(run.completed);
        const ChangeExecutionError expected { ChangeExecutionError::Code::cloudFolderReplaced, cloud.cloudFolderURL().path(), {} };
        ASSERT_EQ(run.events.size(), 1u);
        EXPECT_EQ(run.events.front().first.error()->description(), expected.description());
        EXPECT_EQ(cloud.server->paths(), onServer);
        if (!replaced.comesBack)
            continue;
        EXPECT_EQ(cloud.diskPaths(), std::vector<std::string>());
        mountAgain(cloud);
        ASSERT_TRUE(cloud.sync().completed);
        expectInStep(cloud);
        EXPECT_GT(::getxattr(cloud.cloudFolder().c_str(), CloudFolderGuard::markerName().c_str(), nullptr, 0), 0);
    }

    TestCloud cloud;
    cloud.server->addFile("/a.txt", "a");
    ASSERT_TRUE(cloud.sync().completed);
    forgetIdentity(cloud);
    const SyncCollaborators collaborators { cloud.server, *cloud.fileSystemStore, cloud.fileStore, cloud.referenceMapping, cloud.statusStore };
    const NoAttributes none;
    EXPECT_TRUE(CloudFolderGuard::confirm(collaborators, none).same);
    EXPECT_EQ(cloud.fileStore->cloudFolderIdentity().value_or(CloudFolderIdentity { "?", 0, 0 }).marker, "");
    unmount(cloud);
    EXPECT_FALSE(CloudFolderGuard::confirm(collaborators, none).same);
    mountAgain(cloud);
    EXPECT_TRUE(CloudFolderGuard::confirm(collaborators, none).same);
}

TEST(TrashGuard, AListingThatLosesMoreThanFiftyOfMostStoredItemsSendsEveryDeleteToTheTrash)
{
    // Proves the bound on the count: 50 of 60 files gone from the listing (more than half, not more than
    // 50) are removed as the setting says; 51 of 60 all go to the Trash, none is removed outright, and the
    // run reports the 51 once.
    {
        GuardedCloud guarded(60);
        guarded.loseOnServer(50);
        ASSERT_TRUE(guarded.cloud.sync().completed);
        EXPECT_FALSE(guarded.cloud.exists("/f0.txt"));
        EXPECT_EQ(guarded.inTrash(), 0u);
        EXPECT_TRUE(guarded.reports.empty());
    }
    GuardedCloud guarded(60);
    guarded.loseOnServer(51);
    auto run = guarded.cloud.sync();
    ASSERT_TRUE(run.completed);
    EXPECT_EQ(errorsOf(run), std::vector<std::string>());
    EXPECT_FALSE(guarded.cloud.exists("/f0.txt"));
    EXPECT_EQ(guarded.inTrash(), 51u);
    std::lock_guard lock(guarded.mutex);
    EXPECT_EQ(guarded.reports, std::vector<std::size_t> { 51 });
    EXPECT_EQ(guarded.cloud.storedPaths().size(), 9u);
}

TEST(TrashGuard, AListingThatLosesMoreThanHalfOfTheStoredItemsSendsEveryDeleteToTheTrash)
{
    // Proves the bound on the share: 60 of 120 files gone (more than 50, not more than half) are removed as
    // the setting says; 61 of 120 all go to the Trash; a lost folder counts with what lies below it.
    {
        GuardedCloud guarded(120);
        guarded.loseOnServer(60);
        ASSERT_TRUE(guarded.cloud.sync().completed);
        EXPECT_EQ(guarded.inTrash(), 0u);
        EXPECT_TRUE(guarded.reports.empty());
    }
    GuardedCloud guarded(59);
    for (int index = 0; index < 62; ++index)
        guarded.cloud.server->addFile("/Lost/g" + std::to_string(index) + ".txt", "lost");
    ASSERT_TRUE(guarded.cloud.sync().completed); // 59 + 1 folder + 62 = 122 stored
    guarded.cloud.server->removeItem("/Lost/");
    ASSERT_TRUE(guarded.cloud.sync().completed); // 63 of 122 gone, in one delete of a folder
    EXPECT_FALSE(guarded.cloud.exists("/Lost"));
    EXPECT_EQ(guarded.inTrash(), 1u); // the folder, with its files inside
    EXPECT_EQ(guarded.cloud.storedPaths().size(), 59u);
    std::lock_guard lock(guarded.mutex);
    EXPECT_EQ(guarded.reports, std::vector<std::size_t> { 63 });
}

TEST(TrashGuard, MostStoredItemsMissingHereAreDeletedOnTheServerOnlyOnceTheUserSaysSo)
{
    // Proves the bound on the local phase's deletes on the server: 50 of 60 files gone here are deleted there;
    // 51 of 60 are not, run after run, each run telling the 51, until the user answers: "delete" sends them,
    // "restore" brings them down again.
    {
        GuardedCloud guarded(60);
        for (int index = 0; index < 50; ++index)
            guarded.cloud.removeItem("/f" + std::to_string(index) + ".txt");
        ASSERT_TRUE(guarded.cloud.sync().completed);
        EXPECT_EQ(guarded.cloud.server->paths().size(), 10u);
    }
    for (auto answer : { MissingHereAnswer::Kind::deleteOnServer, MissingHereAnswer::Kind::restore }) {
        GuardedCloud guarded(60);
        std::vector<std::size_t> missing;
        guarded.cloud.manager->missingHere().observeValues([&](std::size_t count) { missing.push_back(count); });
        const auto onServer = guarded.cloud.server->paths();
        for (int index = 0; index < 51; ++index)
            guarded.cloud.removeItem("/f" + std::to_string(index) + ".txt");
        for (int run = 0; run < 2; ++run) {
            auto held = guarded.cloud.sync();
            ASSERT_TRUE(held.completed);
            EXPECT_EQ(errorsOf(held), std::vector<std::string>());
        }
        EXPECT_EQ(guarded.cloud.server->paths(), onServer);
        EXPECT_EQ(missing, (std::vector<std::size_t> { 51, 51 }));

        guarded.cloud.manager->answerMissingHere({ answer, 51 });
        ASSERT_TRUE(guarded.cloud.sync().completed);
        expectInStep(guarded.cloud);
        EXPECT_EQ(guarded.cloud.server->paths().size(), answer == MissingHereAnswer::Kind::restore ? onServer.size() : 9u);
        EXPECT_EQ(missing.size(), 2u);
    }
    {
        // A folder holding most items replaced by a file of its name is the
        // user's act, not a missing disk: it goes without asking.
        TestCloud cloud;
        for (int index = 0; index < 60; ++index)
            cloud.server->addFile("/Box/f" + std::to_string(index) + ".txt", "content");
        ASSERT_TRUE(cloud.sync().completed);
        std::vector<std::size_t> missing;
        cloud.manager->missingHere().observeValues([&](std::size_t count) { missing.push_back(count); });
        cloud.removeItem("/Box");
        cloud.writeFile("/Box", "now a file");
        auto run = cloud.sync();
        ASSERT_TRUE(run.completed);
        EXPECT_EQ(errorsOf(run), std::vector<std::string>());
        EXPECT_EQ(missing, std::vector<std::size_t>());
        EXPECT_EQ(cloud.server->contentAt("/Box"), "now a file");
    }
}
