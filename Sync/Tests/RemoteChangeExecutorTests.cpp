#include "Sync/Tests/SyncEngineTestSupport.hpp"

#include "Sync/Disk/DiskOperationError.hpp"

#include "Platform/FileSystem/ItemStat.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <fcntl.h>
#include <sys/stat.h>

using namespace Sync;
using namespace Sync::Testing;
using Call = InMemorySyncServer::Call;
using Kind = SyncEvent::Kind;

namespace {

std::shared_ptr<FileWrapperItem> item(SyncFileID id, std::string path, SyncFileID parent)
{
    auto name = path.substr(path.rfind('/') + 1);
    return std::make_shared<FileWrapperItem>(FileWrapperItem::Fields {
        .syncFileID = id,
        .path = std::move(path),
        .fileName = std::move(name),
        .syncParentID = parent,
        .lastModifiedDate = Platform::Date(),
        .type = FileType::file("text/plain"),
        .fileHash = ""
    });
}

// The server double, except that an upload's item lies where `answer` puts
// it once it landed: under another name (as a service that resolves name
// clashes itself would answer), or in a folder another client moved meanwhile.
class AnsweringServer final : public SyncAPIClient {
public:
    using Answer = std::function<std::string(InMemorySyncServer&, const std::string& uploaded)>;

    AnsweringServer(std::shared_ptr<InMemorySyncServer> server, Answer answer)
        : m_server(std::move(server))
        , m_answer(std::move(answer))
    {
    }

    Producer<FileRef> syncUpload(FileRef file, Platform::URL cloudFolder) override
    {
        auto server = m_server;
        auto answer = m_answer;
        return m_server->syncUpload(file, cloudFolder).map([server, answer](FileRef&& result) -> FileRef {
            return server->fileAt(answer(*server, result->path()));
        });
    }
    Producer<std::int64_t> syncRootFolderID() override { return m_server->syncRootFolderID(); }
    Producer<std::vector<FileRef>> syncRemoteFiles() override { return m_server->syncRemoteFiles(); }
    Producer<std::string> syncRootEtag() override { return m_server->syncRootEtag(); }
    Producer<DownloadedFileRef> syncDownload(FileRef file) override { return m_server->syncDownload(file); }
    Producer<FileRef> syncReupload(FileRef file, Platform::URL folder) override { return m_server->syncReupload(file, folder); }
    Producer<FileRef> syncCreateFolder(FileRef file) override { return m_server->syncCreateFolder(file); }
    Producer<Reactive::Unit> syncDelete(FileRef file) override { return m_server->syncDelete(file); }
    Producer<FileRef> syncRename(FileRef file) override { return m_server->syncRename(file); }
    Producer<FileRef> syncMove(FileRef file) override { return m_server->syncMove(file); }
    Producer<PublicShare> syncPublicShareInfo(FileRef file) override { return m_server->syncPublicShareInfo(file); }
    Producer<PrivateShares> syncPrivateShareInfos(FileRef file) override { return m_server->syncPrivateShareInfos(file); }

private:
    std::shared_ptr<InMemorySyncServer> m_server;
    Answer m_answer;
};

std::shared_ptr<AnsweringServer> uploadingAs(const TestCloud& cloud, std::string target)
{
    return std::make_shared<AnsweringServer>(cloud.server, [target](InMemorySyncServer& server, const std::string& uploaded) {
        server.moveItem(uploaded, target);
        return target;
    });
}

// Whether the disk item carries a date of whole seconds, as the server keeps them: it took the answer's date.
bool datedAsTheServerKeepsIt(const TestCloud& cloud, const std::string& path)
{
    auto status = Platform::ItemStat::of(cloud.diskPath(path));
    return status && status->modificationTime.time_since_epoch() % std::chrono::seconds(1) == std::chrono::nanoseconds(0);
}

// Sets a date within a second, which no answer carries.
void dateWithinASecond(const TestCloud& cloud, const std::string& path)
{
    const timespec times[2] = { { 0, UTIME_OMIT }, { 1'700'000'000, 250'000'000 } };
    ASSERT_EQ(::utimensat(AT_FDCWD, cloud.diskPath(path).c_str(), times, 0), 0);
}

std::shared_ptr<SyncManager> managerWith(TestCloud& cloud, std::shared_ptr<SyncAPIClient> client)
{
    return std::make_shared<SyncManager>(std::move(client), *cloud.fileSystemStore, cloud.fileStore,
        cloud.referenceMapping, cloud.statusStore);
}

} // namespace

TEST(RemoteChangeExecutor, MovesAreRenamesWhenTheParentsHaveTheSameRemoteID)
{
    // Rename or move is chosen by the parents' remote ids; two local parents count as the same.
    EXPECT_TRUE(isRename(*item(1, "/a", 100), *item(1, "/b", 100)));
    EXPECT_FALSE(isRename(*item(1, "/a", 100), *item(1, "/F/a", 101)));
    EXPECT_TRUE(isRename(*item(1, "/N/a", SyncFileID()), *item(1, "/N/b", SyncFileID())));
    EXPECT_FALSE(isRename(*item(1, "/N/a", SyncFileID()), *item(1, "/a", 100)));
}

TEST(RemoteChangeExecutor, AnUploadAnsweredUnderAnotherNameMovesTheDiskItem)
{
    // The disk item follows the server's answer: moved, dated, stored, marked and referenced at the new place.
    TestCloud cloud;
    cloud.writeFile("/draft.txt", "text");
    dateWithinASecond(cloud, "/draft.txt");
    cloud.manager = managerWith(cloud, uploadingAs(cloud, "/final.txt"));

    auto run = cloud.sync();

    ASSERT_TRUE(run.completed);
    EXPECT_EQ(errorsOf(run), std::vector<std::string>());
    EXPECT_FALSE(cloud.exists("/draft.txt"));
    EXPECT_EQ(cloud.readFile("/final.txt"), "text");
    EXPECT_TRUE(datedAsTheServerKeepsIt(cloud, "/final.txt"));
    EXPECT_EQ(cloud.storedPaths(), std::vector<std::string> { "/final.txt" });
    EXPECT_EQ(cloud.status("/final.txt"), FileSyncStatus::upToDate);
    EXPECT_EQ(cloud.status("/draft.txt"), FileSyncStatus::unknown);
    auto referenced = cloud.referenceMapping->file("/final.txt", cloud.cloudFolderURL());
    ASSERT_TRUE(referenced);
    EXPECT_EQ(referenced->syncFileID(), SyncFileID::remote(*cloud.server->idAt("/final.txt")));
    expectIdle(cloud);
}

TEST(RemoteChangeExecutor, ANewFileInAFolderAnotherClientMovedMeanwhileStaysInItAndGoesUpOnce)
{
    // The answer names the folder's new place before this run carried out its move here, under the name sent or
    // another the server chose: the file is not looked for there (a failed upload, which the next run sent again
    // beside the first), it goes along with its folder.
    for (const std::string name : { "neu.txt", "neu (1).txt" }) {
        SCOPED_TRACE(name);
        TestCloud cloud;
        cloud.server->addFolder("/A/");
        cloud.server->addFile("/B/alt.txt", "alt");
        ASSERT_TRUE(cloud.sync().completed);
        cloud.writeFile("/B/neu.txt", "neu");
        cloud.manager = managerWith(cloud, std::make_shared<AnsweringServer>(cloud.server,
            [name](InMemorySyncServer& server, const std::string& uploaded) {
                server.moveItem("/B/", "/A/B/");
                server.moveItem("/A" + uploaded, "/A/B/" + name);
                return "/A/B/" + name;
            }));

        auto run = cloud.sync();

        ASSERT_TRUE(run.completed);
        EXPECT_EQ(errorsOf(run), std::vector<std::string>());
        cloud.manager = managerWith(cloud, cloud.server);
        ASSERT_TRUE(cloud.sync().completed);
        const std::vector<std::string> tree { "/A/", "/A/B/", "/A/B/alt.txt", "/A/B/" + name };
        EXPECT_EQ(cloud.diskPaths(), tree);
        EXPECT_EQ(cloud.server->paths(), tree);
        EXPECT_EQ(cloud.readFile("/A/B/" + name), "neu");
        expectInStep(cloud);
        expectIdle(cloud);
    }
}

TEST(RemoteChangeExecutor, AnUploadedFileTakesTheAnswersDateOnlyWhileNothingWroteItSinceItWasSent)
{
    // Both files go up; one is written again once its content has reached the server, before the answer takes
    // effect. The untouched one takes the server's date; the edited one keeps its own, so the next run sends
    // the edit instead of taking it for damage.
    TestCloud cloud;
    cloud.writeFile("/same.txt", "text");
    cloud.writeFile("/edited.txt", "text");
    dateWithinASecond(cloud, "/same.txt");
    dateWithinASecond(cloud, "/edited.txt");
    std::atomic<bool> edited { false };
    cloud.server->setStepHook([&](std::string_view step) {
        if (step == "server.stored" && cloud.server->fileAt("/edited.txt") && !edited.exchange(true)) {
            cloud.writeFile("/edited.txt", "neu");
        }
    });

    auto run = cloud.sync();
    cloud.server->setStepHook(nullptr);
    ASSERT_TRUE(edited);

    ASSERT_TRUE(run.completed);
    EXPECT_EQ(errorsOf(run), std::vector<std::string>());
    EXPECT_TRUE(datedAsTheServerKeepsIt(cloud, "/same.txt"));
    EXPECT_FALSE(datedAsTheServerKeepsIt(cloud, "/edited.txt"));

    auto next = cloud.sync();
    ASSERT_TRUE(next.completed);
    EXPECT_EQ(errorsOf(next), std::vector<std::string>());
    EXPECT_EQ(cloud.readFile("/edited.txt"), "neu");
    EXPECT_EQ(cloud.server->contentAt("/edited.txt"), "neu");
    EXPECT_EQ(cloud.server->contentAt("/same.txt"), "text");
    expectIdle(cloud);
}

TEST(RemoteChangeExecutor, AFailedDiskStepAfterAnUploadIsAnErrorAndStoresNothing)
{
    // When the disk item cannot follow the server's answer, the change fails and nothing is recorded for it.
    TestCloud cloud;
    cloud.writeFile("/draft.txt", "text");
    cloud.server->addFolder("/Elsewhere/");
    cloud.manager = managerWith(cloud, uploadingAs(cloud, "/Elsewhere/final.txt"));
    // The run's remote phase would create the folder on disk; only the local phase is of interest.
    cloud.server->failAlways(Call::remoteFiles);

    auto run = cloud.sync();

    ASSERT_TRUE(run.completed);
    ASSERT_EQ(changesWith(run, Kind::Error), std::vector<std::string> { "Upload /draft.txt" });
    for (const auto& [event, change] : run.events) {
        if (event.isError()) {
            EXPECT_TRUE(event.error()->is<DiskOperationError>()) << event.description();
        }
    }
    EXPECT_EQ(cloud.readFile("/draft.txt"), "text");
    EXPECT_TRUE(cloud.storedPaths().empty());
    EXPECT_EQ(cloud.status("/draft.txt"), FileSyncStatus::error);
}

TEST(RemoteChangeExecutor, AFailedDeleteKeepsTheRecordAndTheNextRunDeletesAgain)
{
    // A delete the server refused keeps the stored record, so the next run sends it again.
    TestCloud cloud;
    cloud.server->addFile("/gone.txt", "g");
    ASSERT_TRUE(cloud.sync().completed);
    cloud.removeItem("/gone.txt");
    cloud.server->failNext(Call::deleteItem);

    auto first = cloud.sync();
    ASSERT_TRUE(first.completed);
    EXPECT_EQ(changesWith(first, Kind::Error), std::vector<std::string> { "Remote delete /gone.txt" });
    EXPECT_EQ(cloud.storedPaths(), std::vector<std::string> { "/gone.txt" });
    EXPECT_TRUE(cloud.server->idAt("/gone.txt"));

    auto second = cloud.sync();
    ASSERT_TRUE(second.completed);
    EXPECT_FALSE(cloud.server->idAt("/gone.txt"));
    EXPECT_TRUE(cloud.storedPaths().empty());
    expectIdle(cloud);
}

TEST(RemoteChangeExecutor, AMoveOfAFileAnotherClientEditedKeepsTheirEdit)
{
    // The server edits the file once the run has seen its tree unchanged:
    // the move's answer carries the other client's content, which only the
    // next run's listing may bring down. Recorded with the move, the old bytes here read
    // as a local edit and went up over it.
    struct Case {
        const char* name;
        const char* to;
    };
    for (const auto& testCase : { Case { "rename", "/Docs/b.txt" }, Case { "move", "/Other/a.txt" } }) {
        SCOPED_TRACE(testCase.name);
        TestCloud cloud;
        cloud.server->addFile("/Docs/a.txt", "v1");
        cloud.server->addFolder("/Other");
        ASSERT_TRUE(cloud.sync().completed);
        cloud.moveItem("/Docs/a.txt", testCase.to);
        cloud.server->setStepHook([&](std::string_view step) {
            if (step == "rootEtag.read") {
                cloud.server->setStepHook({});
                cloud.server->setContent("/Docs/a.txt", "v2 von dort");
            }
        });

        for (int run = 0; run < 2; ++run) {
            auto result = cloud.sync();
            ASSERT_TRUE(result.completed);
            EXPECT_EQ(errorsOf(result), std::vector<std::string>());
        }

        EXPECT_EQ(cloud.server->contentAt(testCase.to), "v2 von dort");
        EXPECT_EQ(cloud.readFile(testCase.to), "v2 von dort");
        expectInStep(cloud);
        expectIdle(cloud);
    }
}

TEST(RemoteChangeExecutor, AnEditUploadedWhileAnotherClientRenamedTheFileKeepsTheirNameAfterAStop)
{
    // Another client renames or moves the file once the run has seen the
    // tree unchanged: the edit's upload answers under the new name. The run
    // ends there (as a kill or a cut ends it) before the rename comes down;
    // recorded under the answer's name, the old name on disk read as this
    // side's rename back and went up, undoing theirs.
    struct Case {
        const char* name;
        const char* to;
    };
    for (const auto& testCase : { Case { "rename", "/Docs/b.txt" }, Case { "move", "/Other/a.txt" } }) {
        SCOPED_TRACE(testCase.name);
        TestCloud cloud;
        cloud.server->addFile("/Docs/a.txt", "v1", Platform::Date::fromWholeSecondsSince1970(1'700'000'000));
        cloud.server->addFolder("/Other");
        ASSERT_TRUE(cloud.sync().completed);
        cloud.writeFile("/Docs/a.txt", "v2 von hier");
        cloud.server->setStepHook([&](std::string_view step) {
            if (step == "rootEtag.read") {
                cloud.server->setStepHook({});
                cloud.server->moveItem("/Docs/a.txt", testCase.to);
            }
        });

        for (int run = 0; run < 2; ++run) {
            auto result = cloud.sync();
            ASSERT_TRUE(result.completed);
            EXPECT_EQ(errorsOf(result), std::vector<std::string>());
        }

        EXPECT_EQ(cloud.server->contentAt(testCase.to), "v2 von hier");
        EXPECT_FALSE(cloud.server->contentAt("/Docs/a.txt"));
        EXPECT_EQ(cloud.readFile(testCase.to), "v2 von hier");
        EXPECT_FALSE(cloud.exists("/Docs/a.txt"));
        expectInStep(cloud);
        expectIdle(cloud);
    }
}
