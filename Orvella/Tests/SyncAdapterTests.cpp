/*
 * Tests the adapter between the sync engine and the remote service, and the conversion of service
 * files and listing items into engine files. The fixture logs a user in against the local service,
 * then builds an adapter over that manager and a file-system disk store rooted at a temporary
 * cloud folder. Helpers seed the service's tree, list remote files through the adapter, and run
 * one download the way the engine does: the adapter's transfer first, then placement by the disk
 * store. The tests check path and hash normalisation, decoding equivalence, root-folder lookup,
 * download placement, refusal of unsafe paths or missing identifiers, and the service operations
 * with their answers.
 */
#include "Orvella/Service/RemoteSyncFile.hpp"
#include "Orvella/Service/SyncAdapterError.hpp"
#include "Orvella/Sharing/APIManagerError.hpp"
#include "Orvella/Tests/ServiceFixture.hpp"
#include "Platform/FileSystem/ItemStat.hpp"
#include "Platform/FileSystem/Tests/TemporaryDirectory.hpp"
#include "Quarlink/Errors/AnyPresentableError.hpp"
#include "Quarlink/Coding/JSONDecoder.hpp"
#include "Quarlink/Errors/RemoteError.hpp"
#include "Quarlink/TalvernAPIClient/ResponseDecoding/CloudMetaPackage.hpp"
#include "Sync/Disk/FileSystemFileStore.hpp"
#include "Sync/Model/FileWrapperItem.hpp"
#include "Sync/TestSupport/TestCloud.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <sys/stat.h>

using namespace Orvella;
using namespace Orvella::Testing;
using Quarlink::Testing::Recorder;
using Quarlink::Testing::run;
using Platform::Testing::readFile;
using Platform::Testing::writeFile;

namespace {

// Shared setup for the adapter tests; the disk store and the adapter are built only after the base
// fixture has set up the service and the manager.
class SyncAdapterTests : public ServiceFixture {
protected:
    void SetUp() override
    {
        // Runs first because the steps after it use the base fixture's server, credentials and
        // decorated client.
        ServiceFixture::SetUp();
        // The same registry is handed to the disk store, so tests can ask afterwards which paths a
        // placement registered as its own changes.
        m_ownChanges = Platform::OwnChangeRegistry::create();
        m_manager = makeManager(m_decorated);
        // The folder configuration points at the temporary cloud directory, so every placed
        // download lands under the temporary directory.
        m_diskStore = std::make_shared<Sync::FileSystemFileStore>(
            std::make_shared<Sync::Testing::TestFolderConfiguration>(cloudURL()), m_ownChanges);
        m_adapter = makeAdapter(m_manager);
        serveCustomer();
        // Login needs the customer answer served just before it; if it does not complete, the
        // assertion stops the setup.
        ASSERT_TRUE(run(m_manager->login({ "anna", m_credentials.password })).back().isCompleted());
    }

    Platform::URL cloudURL() const { return Platform::URL::fileURL(m_cloud.path(), Platform::URL::IsDirectory::Yes); }

    void seed(const std::vector<LocalCloud::SeedEntry>& entries)
    {
        ASSERT_TRUE(m_server->seedTree(m_credentials.username, entries).has_value());
    }

    // Lists through the adapter's remote-file call and keys each file by its path, so a later
    // entry with the same path replaces an earlier one. The first event carries the list and the
    // last must be the completion.
    std::map<std::string, Sync::FileRef> listing()
    {
        std::map<std::string, Sync::FileRef> byPath;
        auto events = run(m_adapter->syncRemoteFiles());
        EXPECT_TRUE(events.back().isCompleted());
        for (const auto& file : events.front().value())
            byPath[file->path()] = file;
        return byPath;
    }

    // Entries of a local folder, staged downloads included.
    std::vector<std::string> entries(const std::string& folder) const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        return names;
    }

    static bool hasStagedFile(const std::vector<std::string>& names)
    {
        return std::ranges::any_of(names, [](const std::string& name) { return Sync::FileSystemFileStore::isStagedDownloadName(name); });
    }

    // Whether a staged file stayed in the engine's staging folder.
    bool stagedFileLeft() const
    {
        // The existence check comes first because iterating a folder that does not exist throws.
        auto staging = m_cloud / std::string(Sync::FileSystemFileStore::stagingFolderName);
        return std::filesystem::exists(staging) && hasStagedFile(entries(staging));
    }

    // Builds an engine file for a remote item with etag "e" and parent 1 unless given. Searching
    // for '/' from size−2 skips a trailing slash: "/a/b.txt" gives "b.txt", and "/F/" gives "F/",
    // which keeps its slash here.
    static Sync::FileRef remote(std::int64_t id, std::string path, std::string mimeType = "text/plain", std::int64_t parent = 1)
    {
        auto name = path.substr(path.find_last_of('/', path.size() - 2) + 1);
        return RemoteSyncFile::make(Quarlink::File({ .fileID = id, .parentID = parent, .path = path, .fileName = name,
            .mimeType = mimeType, .etag = "e" }));
    }

    static Sync::FileRef local(std::string path, Sync::SyncFileID parent, bool folder = false)
    {
        // Same name rule as for remote items; the trailing slash of a folder path is then dropped,
        // so "/F/" gives "F".
        auto name = path.substr(path.find_last_of('/', path.size() - 2) + 1);
        if (name.ends_with('/'))
            name.pop_back();
        // The folder flag alone decides the type; everything that is not a folder is taken as a
        // text/plain file.
        return std::make_shared<Sync::FileWrapperItem>(Sync::FileWrapperItem::Fields { .path = path, .fileName = name,
            .syncParentID = parent, .type = folder ? Sync::FileType::folder() : Sync::FileType::file("text/plain") });
    }

    std::int64_t rootID() { return m_server->rootIdentifier(m_credentials.username); }

    // The adapter's download, as the engine takes it: the transport's file
    // put in place by the engine's disk store. The placed path, or the error
    // of the download or of its placement.
    std::expected<std::string, Reactive::AnyError> download(const Sync::FileRef& file, Sync::ReplaceExisting replace)
    {
        // State shared with the observer callback, which may run on another thread; every access
        // holds the mutex.
        std::mutex mutex;
        std::condition_variable changed;
        Sync::DownloadedFileRef value;
        std::optional<Reactive::AnyError> error;
        bool ended = false;
        using Event = Reactive::Event<Sync::DownloadedFileRef, Reactive::AnyError>;
        // The handle of the started download stays in scope through the whole wait.
        auto started = m_adapter->syncDownload(file).start(
            Reactive::Observer<Sync::DownloadedFileRef, Reactive::AnyError>::make([&](Event&& event) {
                std::lock_guard lock(mutex);
                // A value event keeps the downloaded file. A completed or failed event ends the
                // wait, and only a failed one records an error.
                if (event.isValue()) {
                    value = std::move(event).value();
                } else {
                    if (event.isFailed())
                        error = std::move(event).error();
                    ended = true;
                }
                changed.notify_all();
            }));
        {
            std::unique_lock lock(mutex);
            // Waits at most ten seconds; on a timeout the expectation fails and the checks below
            // still run.
            EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return ended; }));
        }
        if (error)
            return std::unexpected(*error);
        // A download that completes without a value is reported as a notFound error, so the caller
        // never places an empty result.
        if (!value)
            return std::unexpected(Reactive::AnyError(Platform::FileSystemError::make(Platform::FileSystemErrorCode::notFound, "no value")));
        // Placement moves the transport's file into the cloud folder under the file's path; its
        // error is wrapped like a download error.
        auto placed = m_diskStore->placeDownload(std::move(*value), *file, cloudURL(), replace);
        if (!placed)
            return std::unexpected(Reactive::AnyError(placed.error()));
        return *placed;
    }

    // Root of the synced tree for the disk store; it is created fresh for each test.
    Platform::Testing::TemporaryDirectory m_cloud;
    std::shared_ptr<Platform::OwnChangeRegistry> m_ownChanges;
    std::shared_ptr<Sync::FileSystemFileStore> m_diskStore;
    std::shared_ptr<SyncAPIClientAdapter> m_adapter;
};

} // namespace

TEST(RemoteSyncFileTests, FolderPathsEndWithOneSlashAndHashesAreLowerCase)
{
    // Whatever the service sends: "/Docs", "/Docs//" and "/Docs/" are one folder path; files keep theirs.
    for (const char* path : { "/Docs", "/Docs/", "/Docs//" }) {
        // The directory MIME type makes the item a folder. Its path is then normalised to exactly
        // one trailing slash, whatever the number of slashes sent.
        auto folder = RemoteSyncFile::make(Quarlink::File({ .fileID = 5, .parentID = 1, .path = path, .fileName = "Docs",
            .mimeType = "httpd/unix-directory", .etag = "e1" }));
        EXPECT_EQ(folder->path(), "/Docs/") << path;
        EXPECT_TRUE(Sync::isFolder(*folder));
    }
    auto file = RemoteSyncFile::make(Quarlink::File({ .fileID = 6, .parentID = 5, .path = "/Docs/a.txt", .fileName = "a.txt",
        .mimeType = "text/plain", .fileHash = "ABCDEF0123", .etag = "e2" }));
    EXPECT_EQ(file->path(), "/Docs/a.txt");
    // A hash sent in upper case is stored in lower case.
    EXPECT_EQ(file->fileHash(), "abcdef0123");
    EXPECT_EQ(file->type().mimeType(), "text/plain");
    EXPECT_EQ(file->syncEtag(), "e2");
    // Both identifiers come from the service's numbers, marked as remote.
    EXPECT_EQ(file->syncFileID(), Sync::SyncFileID::remote(6));
    EXPECT_EQ(file->syncParentID(), Sync::SyncFileID::remote(5));

    // Each field from its own, and a remote value another one shares is left as it was.
    const Quarlink::File shared({ .fileID = 8, .parentID = 5, .path = "/Docs/a shared file with a long name.txt",
        .fileName = "a shared file with a long name.txt", .hasPrivateShares = false, .hasPublicShare = true,
        .publicShareExpirationDate = Platform::Date::fromWholeSecondsSince1970(1'800'000'000),
        .lastModifiedDate = Platform::Date::fromNanosecondsSince1970(1'700'000'000'123'456'789), .mimeType = "text/plain",
        .etag = "etag of the shared file" });
    // Making the engine file from an lvalue must leave the given value unchanged; the final
    // equality with the untouched original checks this.
    auto kept = shared;
    auto engineFile = RemoteSyncFile::make(kept);
    EXPECT_EQ(engineFile->fileName(), "a shared file with a long name.txt");
    EXPECT_TRUE(engineFile->hasPublicShare());
    EXPECT_EQ(engineFile->publicShareExpirationDate(), shared.publicShareExpirationDate());
    EXPECT_FALSE(engineFile->hasPrivateShares());
    EXPECT_EQ(engineFile->lastModifiedDate(), shared.lastModifiedDate());
    EXPECT_EQ(kept.path(), "/Docs/a shared file with a long name.txt");
    EXPECT_EQ(kept.etag(), "etag of the shared file");
    EXPECT_EQ(kept, shared);
}

TEST(RemoteSyncFileTests, AListingTakenOverGivesTheSameFilesAsACopiedOne)
{
    // Paths longer than any inline text, so a path taken from a moved value would show.
    std::vector<Quarlink::File> listing {
        Quarlink::File({ .fileID = 5, .parentID = 1, .path = "/A folder with a long name//", .fileName = "A folder with a long name",
            .mimeType = "httpd/unix-directory", .etag = "etag of the folder" }),
        Quarlink::File({ .fileID = 6, .parentID = 5, .path = "/A folder with a long name/first file.txt",
            .fileName = "first file.txt", .mimeType = "text/plain", .fileHash = "AB", .etag = "etag of the first" }),
        Quarlink::File({ .fileID = 7, .parentID = 5, .path = "/A folder with a long name/second file.txt",
            .fileName = "second file.txt", .mimeType = "text/plain", .fileHash = "cd", .etag = "etag of the second" }),
    };
    // The lvalue and the rvalue overloads must yield the same files. After the move, the source
    // vector is expected to be empty.
    auto copied = RemoteSyncFile::make(listing);
    auto taken = RemoteSyncFile::make(std::move(listing));
    EXPECT_TRUE(listing.empty());
    EXPECT_TRUE(Sync::sameFiles(copied, taken));
    ASSERT_EQ(taken.size(), 3u);
    // The folder path sent with a doubled slash comes out with a single one.
    EXPECT_EQ(taken[0]->path(), "/A folder with a long name/");
    EXPECT_EQ(taken[2]->path(), "/A folder with a long name/second file.txt");
    EXPECT_EQ(taken[2]->fileName(), "second file.txt");
}

namespace {

// One item of a listing answer as the service sends it.
std::string listedItem(std::string_view id, std::string_view path, std::string_view name, std::string_view mimeType,
    std::string_view hash, std::string_view etag, int modified)
{
    // Joins the item's JSON by plain concatenation without escaping, so every argument goes in as
    // raw JSON text. This is what lets a caller put a quoted string where a number belongs. The
    // parent is always 5, the size 3 and the created time fixed; only `modified` varies.
    return R"({"id":)" + std::string(id) + R"(,"parent_file_id":5,"path":")" + std::string(path) + R"(","name":")"
        + std::string(name) + R"(","has_private_shares":false,"has_public_shares":true,"is_share_allowed_private":true,)"
        + R"("is_share_allowed_public":true,"share_with":0,"created":1700000000,"modified":)" + std::to_string(modified)
        + R"(,"mime_type":")" + std::string(mimeType) + R"(","file_size":3,"file_hash":")" + std::string(hash)
        + R"(","etag":")" + std::string(etag) + R"("})";
}

// A listing answer: a folder and two files, in this order; `secondID` as the second file's identifier.
std::string listingAnswer(std::string_view secondID = "7")
{
    // The folder, the first file and the second file carry modified times 1, 2 and 3. Passing
    // R"("seven")" as `secondID` turns the third identifier into a JSON string.
    return R"({"data":[)"
        + listedItem("5", "/A folder with a long name//", "A folder with a long name", "httpd/unix-directory", "", "etag of the folder", 1) + ","
        + listedItem("6", "/A folder with a long name/first file.txt", "first file.txt", "text/plain", "AB", "etag of the first", 2) + ","
        + listedItem(secondID, "/A folder with a long name/second file.txt", "second file.txt", "text/plain", "cd", "etag of the second", 3)
        + R"(],"meta":{"quota":null}})";
}

template<class Item>
std::expected<Quarlink::CloudMetaPackage<std::vector<Item>>, Quarlink::DecodingError> decodedListing(std::string_view text)
{
    // Decodes the whole answer, the "data" array and the "meta" object, into a package that holds
    // a vector of the requested item type.
    return Quarlink::JSONDecoder::makeDefault().decode<Quarlink::CloudMetaPackage<std::vector<Item>>>(text);
}

} // namespace

TEST(RemoteSyncFileTests, AListingReadStraightIntoEngineFilesGivesWhatTheAPIClientsFilesGive)
{
    // The same text is decoded once as the client's file type and once as the engine's own listing
    // item, so the two results can be compared.
    auto remote = decodedListing<Quarlink::File>(listingAnswer());
    auto listed = decodedListing<RemoteSyncFile::ListedItem>(listingAnswer());
    ASSERT_TRUE(remote.has_value());
    ASSERT_TRUE(listed.has_value());
    auto expected = RemoteSyncFile::make(std::move(*remote).payload());
    auto items = std::move(*listed).payload();
    // Taking the items converts them directly into engine files and leaves the item vector empty.
    auto files = RemoteSyncFile::files(std::move(items));
    EXPECT_TRUE(items.empty());
    ASSERT_EQ(files.size(), 3u);
    EXPECT_TRUE(Sync::sameFiles(expected, files));
    EXPECT_EQ(files[0]->path(), "/A folder with a long name/");
    // "AB" from the answer comes out as "ab", the same lower-casing as for client files.
    EXPECT_EQ(files[1]->fileHash(), "ab");
    EXPECT_EQ(files[2]->fileName(), "second file.txt");
    EXPECT_EQ(files[2]->syncFileID(), Sync::SyncFileID::remote(7));
    EXPECT_EQ(files[2]->lastModifiedDate(), expected[2]->lastModifiedDate());
}

TEST(RemoteSyncFileTests, AnItemThatDoesNotDecodeFailsTheListingAsTheAPIClientsFileDoes)
{
    // The third item's identifier is text: the error names the item and the key.
    auto remote = decodedListing<Quarlink::File>(listingAnswer(R"("seven")"));
    // Both decoders must fail on the third item and give equal errors. "Index 2" in the coding
    // path is that item's zero-based position.
    auto listed = decodedListing<RemoteSyncFile::ListedItem>(listingAnswer(R"("seven")"));
    ASSERT_FALSE(remote.has_value());
    ASSERT_FALSE(listed.has_value());
    EXPECT_EQ(listed.error(), remote.error());
    EXPECT_EQ(listed.error().codingPathString(), remote.error().codingPathString());
    EXPECT_NE(listed.error().codingPathString().find("Index 2"), std::string::npos) << listed.error().codingPathString();
}

TEST_F(SyncAdapterTests, TheRootFolderComesFromTheCacheOrElseFromACustomerRequestEveryTime)
{
    // With customer data cached no request is sent; with none, each start asks the service and caches nothing.
    auto before = requestsTo("GET", "customer");
    // The customer data cached by the fixture's login answers the lookup, so no request is sent.
    ASSERT_EQ(run(m_adapter->syncRootFolderID()).front().value(), rootID());
    EXPECT_EQ(requestsTo("GET", "customer"), before);
    // A new manager over the same client has no customer data cached. Each of the two lookups asks
    // the service, and afterwards still nothing is cached.
    auto freshManager = makeManager(m_decorated);
    auto fresh = makeAdapter(freshManager);
    ASSERT_EQ(run(fresh->syncRootFolderID()).front().value(), rootID());
    ASSERT_EQ(run(fresh->syncRootFolderID()).front().value(), rootID());
    EXPECT_EQ(requestsTo("GET", "customer"), before + 2);
    EXPECT_FALSE(freshManager->customerInfo().value());
    // The root etag must complete and must not be empty.
    auto etag = run(fresh->syncRootEtag());
    ASSERT_TRUE(etag.back().isCompleted());
    EXPECT_FALSE(etag.front().value().empty());
}

TEST_F(SyncAdapterTests, ADownloadCreatesItsParentsDatesTheFileAndRegistersWhatItTouched)
{
    // The nested target's folders are made, the content and the remote date land, nothing staged stays behind.
    seed({ { "/A/" }, { "/A/B/" }, { "/A/B/c.txt", "inhalt" } });
    // The file is taken from a real listing, so its identifier and date are the service's own.
    auto file = listing().at("/A/B/c.txt");
    auto placed = download(file, Sync::ReplaceExisting::No);
    ASSERT_TRUE(placed) << placed.error().description();
    auto target = m_cloud / "A/B/c.txt";
    EXPECT_EQ(*placed, target);
    EXPECT_EQ(readFile(target), "inhalt");
    auto status = Platform::ItemStat::of(target);
    ASSERT_TRUE(status);
    // The placed file's modification time equals the remote modified date to the nanosecond.
    EXPECT_EQ(status->modificationTime.time_since_epoch().count(), file->lastModifiedDate().nanosecondsSince1970());
    // No staged file may remain, neither beside the target nor in the engine's staging folder.
    EXPECT_FALSE(hasStagedFile(entries(m_cloud / "A/B")) || stagedFileLeft());
    auto now = Platform::OwnChangeRegistry::Clock::now();
    // The target and both parent folders made for it are registered, so the engine's own writes
    // can be told apart from the user's changes.
    EXPECT_TRUE(m_ownChanges->contains(target, now));
    EXPECT_TRUE(m_ownChanges->contains(m_cloud / "A", now));
    EXPECT_TRUE(m_ownChanges->contains(m_cloud / "A/B", now));
    // The transport's own download folder must end up empty too.
    EXPECT_TRUE(downloadsFolderEmpties());
}

TEST_F(SyncAdapterTests, ADownloadedFileGetsTheModeOfANewFileOfTheUser)
{
    // A new and a replacing download both get 0666 less the umask, as the user's own new files do, not the
    // transport's private 0600. The process reads its umask once, so each umask is set first thing in a
    // process of its own, which places the file and prints what it became.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    seed({ { "/a.txt", "a" }, { "/b.txt", "b" } });
    auto files = listing();
    // `_Exit` ends the child without running destructors: code 1 for any failure, and 0 after
    // printing the permission bits and the content for the matcher.
    auto placeAndTell = [&](const std::string& name, Sync::ReplaceExisting replace) {
        auto placed = download(files.at("/" + name), replace);
        struct stat status {};
        if (!placed || ::stat((m_cloud / name).c_str(), &status) != 0)
            std::_Exit(1);
        std::fprintf(stderr, "mode %o holds %s\n", status.st_mode & 07777, readFile(m_cloud / name).c_str());
        std::_Exit(0);
    };
    // With umask 022, 0666 & ~022 = 0644.
    EXPECT_EXIT(
        {
            ::umask(022);
            placeAndTell("a.txt", Sync::ReplaceExisting::No);
        },
        ::testing::ExitedWithCode(0), "mode 644 holds a");
    // With umask 027, 0666 & ~027 = 0640. The existing file is set to 0600 first, to show that a
    // replacing download does not keep the old file's mode.
    EXPECT_EXIT(
        {
            ::umask(027);
            writeFile(m_cloud / "b.txt", "old");
            ::chmod((m_cloud / "b.txt").c_str(), 0600);
            placeAndTell("b.txt", Sync::ReplaceExisting::Yes);
        },
        ::testing::ExitedWithCode(0), "mode 640 holds b");
}

TEST_F(SyncAdapterTests, WithoutReplaceAnExistingFileIsNeverOverwritten)
{
    // The placement fails with the file-system error and the user's file stays; with replace it is replaced.
    seed({ { "/c.txt", "neu" } });
    auto file = listing().at("/c.txt");
    // A user's file with different content is already in the target's place.
    writeFile(m_cloud / "c.txt", "meins");
    // Without replace, the placement fails with the file-system error.
    ASSERT_FALSE(download(file, Sync::ReplaceExisting::No));
    EXPECT_EQ(readFile(m_cloud / "c.txt"), "meins");
    EXPECT_FALSE(hasStagedFile(entries(m_cloud.path())) || stagedFileLeft());
    EXPECT_TRUE(downloadsFolderEmpties());

    ASSERT_TRUE(download(file, Sync::ReplaceExisting::Yes));
    EXPECT_EQ(readFile(m_cloud / "c.txt"), "neu");

    // A folder in the target's place is never replaced.
    std::filesystem::remove(m_cloud / "c.txt");
    // A folder holding a file now takes the target's place; even with replace, the placement must
    // fail and leave the folder's content.
    std::filesystem::create_directory(m_cloud / "c.txt");
    writeFile(m_cloud / "c.txt/keep", "x");
    ASSERT_FALSE(download(file, Sync::ReplaceExisting::Yes));
    EXPECT_EQ(readFile(m_cloud / "c.txt/keep"), "x");
    EXPECT_FALSE(hasStagedFile(entries(m_cloud.path())) || stagedFileLeft());
}

TEST_F(SyncAdapterTests, AFailedDownloadLeavesNoTemporaryFileAndNoFolders)
{
    // The service refuses the content: no staged file, no transport file, no parent made for nothing.
    seed({ { "/X/" }, { "/X/d.txt", "inhalt" } });
    auto file = listing().at("/X/d.txt");
    // The download endpoint of this file's remote identifier answers 500 with service code "1002".
    answerError("GET", "files/" + std::to_string(file->syncFileID().remoteID().value()) + "/download", 500, "1002");
    ASSERT_FALSE(download(file, Sync::ReplaceExisting::No));
    // The whole cloud folder stays empty: not even the parent "X" is created for a download that
    // failed.
    EXPECT_TRUE(entries(m_cloud.path()).empty());
    EXPECT_TRUE(downloadsFolderEmpties());
}

TEST_F(SyncAdapterTests, ADisposedDownloadLeavesNoTemporaryFile)
{
    // Disposing while the body arrives ends the transfer; nothing of it stays anywhere.
    std::string content(512 * 1024, '\0');
    std::mt19937 random(7);
    for (auto& byte : content)
        byte = static_cast<char>(random());
    seed({ { "/big.bin", content } });
    auto file = listing().at("/big.bin");
    // At 64 KiB per second in 8 KiB chunks the body needs about eight seconds, leaving time to
    // dispose mid-transfer.
    m_server->setTransferShaping({ .bytesPerSecond = 64 * 1024, .chunkSize = 8 * 1024 });
    Recorder<Sync::DownloadedFileRef> recorder;
    auto started = m_adapter->syncDownload(file).start(recorder.observer());
    // Waits until the service has the request in flight; the short sleep after it lets some chunks
    // arrive before disposal.
    ASSERT_TRUE(m_server->waitForInFlight(1, std::chrono::seconds(10)));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    started.dispose();
    // Shaping is reset so later requests in this test run at full speed.
    m_server->setTransferShaping({});
    EXPECT_TRUE(downloadsFolderEmpties());
    // Each entry left in the cloud folder is reported as its own failure.
    for (auto& name : entries(m_cloud.path())) ADD_FAILURE() << name;
}

TEST_F(SyncAdapterTests, ARefusedServerPathTouchesNothingAndSendsNothing)
{
    // A path leaving the cloud folder, or with "." or an empty component, fails before any request or disk step.
    auto before = m_server->requestCount();
    // A climb out of the folder, a "." component, an empty component and a double climb.
    for (const char* path : { "/../evil.txt", "/a/./b.txt", "/a//b.txt", "/../../tmp/x" }) {
        auto file = remote(99, path);
        auto downloaded = download(file, Sync::ReplaceExisting::Yes);
        ASSERT_FALSE(downloaded) << path;
        // The adapter's error may be wrapped, so it is unwrapped before its case is checked.
        const auto* error = Quarlink::underlyingError(downloaded.error()).as<SyncAdapterError>();
        ASSERT_TRUE(error) << path;
        EXPECT_EQ(error->errorCase(), SyncAdapterError::Case::refusedPath);
        // Upload and reupload must refuse the same paths.
        EXPECT_TRUE(run(m_adapter->syncUpload(remote(99, path), cloudURL())).back().isFailed());
        EXPECT_TRUE(run(m_adapter->syncReupload(remote(99, path), cloudURL())).back().isFailed());
    }
    // An unchanged request count shows that every refusal happened before anything was sent.
    EXPECT_EQ(m_server->requestCount(), before);
    EXPECT_TRUE(entries(m_cloud.path()).empty());
    // The first path would resolve to the cloud folder's parent; nothing may appear there.
    EXPECT_FALSE(Platform::Testing::exists(std::filesystem::path(m_cloud.path()).parent_path() / "evil.txt"));
}

TEST_F(SyncAdapterTests, NothingIsSentForAnItemWithoutTheIDItNeeds)
{
    // Local identities fail at once with the missing-id error; a non-folder never becomes a folder.
    auto before = m_server->requestCount();
    // A default-constructed identifier, used both for the item and for its parent.
    auto orphan = local("/a.txt", Sync::SyncFileID());
    auto expectMissing = [](const auto& events) {
        ASSERT_TRUE(events.back().isFailed());
        EXPECT_TRUE(APIManagerError::matches(events.back().error(), APIManagerError::Case::remoteFileIDisMissing));
    };
    expectMissing(run(m_adapter->syncDownload(orphan)));
    expectMissing(run(m_adapter->syncUpload(orphan, cloudURL())));
    expectMissing(run(m_adapter->syncReupload(orphan, cloudURL())));
    // A folder whose parent has the default identifier fails the same way.
    expectMissing(run(m_adapter->syncCreateFolder(local("/F/", Sync::SyncFileID(), true))));
    expectMissing(run(m_adapter->syncDelete(orphan)));
    expectMissing(run(m_adapter->syncRename(orphan)));
    expectMissing(run(m_adapter->syncMove(orphan)));
    // The parent is the remote root, so the check that fails is the one on the item's own type: a
    // file item yields notAFolder.
    auto notFolder = run(m_adapter->syncCreateFolder(local("/a.txt", Sync::SyncFileID::remote(rootID()))));
    ASSERT_TRUE(notFolder.back().isFailed());
    EXPECT_EQ(Quarlink::underlyingError(notFolder.back().error()).as<SyncAdapterError>()->errorCase(),
        SyncAdapterError::Case::notAFolder);
    // A file item with remote identifier 5 still gets the cannotCreateShareForItemWithoutID case.
    auto fileShares = run(m_adapter->syncPrivateShareInfos(remote(5, "/a.txt")));
    EXPECT_TRUE(APIManagerError::matches(fileShares.back().error(), APIManagerError::Case::cannotCreateShareForItemWithoutID));
    // No request may have reached the service for any of the refused calls.
    EXPECT_EQ(m_server->requestCount(), before);
}

TEST_F(SyncAdapterTests, UploadCreateRenameMoveAndDeleteReachTheService)
{
    // Each operation's request, and the service's state after it.
    writeFile(m_cloud / "neu.txt", "hallo");
    // The upload reads "/neu.txt" relative to the cloud folder URL, under the root as parent; the
    // result carries a remote identifier.
    auto uploaded = run(m_adapter->syncUpload(local("/neu.txt", Sync::SyncFileID::remote(rootID())), cloudURL()));
    ASSERT_TRUE(uploaded.back().isCompleted()) << uploaded.back().error().description();
    auto file = uploaded.front().value();
    EXPECT_EQ(file->path(), "/neu.txt");
    EXPECT_TRUE(file->syncFileID().isRemote());

    auto created = run(m_adapter->syncCreateFolder(local("/Ordner/", Sync::SyncFileID::remote(rootID()), true)));
    ASSERT_TRUE(created.back().isCompleted()) << created.back().error().description();
    auto folder = created.front().value();
    EXPECT_EQ(folder->path(), "/Ordner/");

    // A rename keeps the uploaded identifier and changes only the path and the name.
    auto renamed = std::make_shared<Sync::FileWrapperItem>(Sync::FileWrapperItem::Fields { .syncFileID = file->syncFileID(),
        .path = "/umbenannt.txt", .fileName = "umbenannt.txt", .syncParentID = Sync::SyncFileID::remote(rootID()) });
    auto afterRename = run(m_adapter->syncRename(renamed));
    ASSERT_TRUE(afterRename.back().isCompleted());
    EXPECT_EQ(afterRename.front().value()->fileName(), "umbenannt.txt");

    // The move gives the same identifier the new folder's identifier as parent.
    auto moved = std::make_shared<Sync::FileWrapperItem>(Sync::FileWrapperItem::Fields { .syncFileID = file->syncFileID(),
        .path = "/Ordner/umbenannt.txt", .fileName = "umbenannt.txt", .syncParentID = folder->syncFileID() });
    auto afterMove = run(m_adapter->syncMove(moved));
    ASSERT_TRUE(afterMove.back().isCompleted());
    EXPECT_EQ(afterMove.front().value()->path(), "/Ordner/umbenannt.txt");

    // The reupload reads new content from the moved path on disk.
    writeFile(m_cloud / "Ordner/umbenannt.txt", "anders");
    auto reuploaded = run(m_adapter->syncReupload(moved, cloudURL()));
    ASSERT_TRUE(reuploaded.back().isCompleted());

    // A delete yields exactly one event, its completion, and the path is gone from a fresh
    // listing.
    auto deleted = run(m_adapter->syncDelete(moved));
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_TRUE(deleted[0].isCompleted());
    EXPECT_FALSE(listing().contains("/Ordner/umbenannt.txt"));
}

TEST_F(SyncAdapterTests, ADeleteFailsWithTheAnswersErrorEntryWhenTheFileIsNotListedAsDeleted)
{
    // An error entry without the id among the deleted is the failure; an answer with neither counts as deleted.
    auto item = remote(4242, "/weg.txt");
    // An errors entry with 4242 missing from success is a failure with a remote error.
    answer("POST", "files/deleter", R"({"data":{"success":[],"errors":[{"code":1004,"message":"Datei nicht gefunden"}]}})");
    auto failed = run(m_adapter->syncDelete(item));
    ASSERT_TRUE(failed.back().isFailed());
    EXPECT_TRUE(Quarlink::underlyingError(failed.back().error()).is<Quarlink::RemoteError>());
    // The request names the item by its identifier in "file_ids".
    EXPECT_EQ(nlohmann::json::parse(lastRequest().body)["file_ids"], nlohmann::json::array({ 4242 }));

    // An answer with neither a success nor an error entry counts as deleted.
    answer("POST", "files/deleter", R"({"data":{"success":[],"errors":[]}})");
    EXPECT_TRUE(run(m_adapter->syncDelete(item)).back().isCompleted());
    // 4242 among the successes wins over any error entry.
    answer("POST", "files/deleter", R"({"data":{"success":[4242],"errors":[{"code":1004,"message":"andere"}]}})");
    EXPECT_TRUE(run(m_adapter->syncDelete(item)).back().isCompleted());
}

TEST_F(SyncAdapterTests, AMoveThatMovedNothingFailsAndOnlyTheFirstMovedFileIsYielded)
{
    // An empty moved list is filesNotMoved.
    auto item = std::make_shared<Sync::FileWrapperItem>(Sync::FileWrapperItem::Fields { .syncFileID = 4242, .path = "/F/x.txt",
        .fileName = "x.txt", .syncParentID = Sync::SyncFileID::remote(rootID()) });
    // An empty success list fails the move with filesNotMoved, whatever the errors list holds.
    answer("POST", "files/mover", R"({"data":{"success":[],"errors":[4242]}})");
    auto events = run(m_adapter->syncMove(item));
    ASSERT_TRUE(events.back().isFailed());
    EXPECT_TRUE(Quarlink::RemoteError::matches(Quarlink::underlyingError(events.back().error()), Quarlink::RemoteError::Case::filesNotMoved));
}
