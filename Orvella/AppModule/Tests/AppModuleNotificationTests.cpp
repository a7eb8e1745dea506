#include "Orvella/AppModule/AppModuleFactories.hpp"
#include "Orvella/AppModule/RootEtagProviderAdapter.hpp"
#include "Orvella/AppModule/Tests/AppModuleFixture.hpp"

#include "Orvella/Popover/SyncNotices.hpp"
#include "Orvella/Presentation/TestSupport/ScriptedAlertPresenter.hpp"
#include "Orvella/Service/APIClientManager.hpp"
#include "Orvella/Service/SyncAPIClientAdapter.hpp"
#include "Shared/ClientConfiguration.hpp"
#include "Quarlink/Session/WorldID.hpp"
#include "Sync/Schedule/RootEtagProvider.hpp"
#include "Sync/Schedule/SyncScheduler.hpp"

using namespace Orvella;
using namespace Orvella::Testing;

namespace {

class AppModuleNotificationTests : public AppModuleFixture {
protected:
    std::vector<std::pair<std::string, std::string>> delivered() const
    {
        std::vector<std::pair<std::string, std::string>> notifications;
        for (const auto& call : m_notifications->calls()) {
            if (call.method == "Notify")
                notifications.emplace_back(call.summary, call.body);
        }
        return notifications;
    }

    std::size_t deliveredWithTitle(const std::string& title) const
    {
        std::size_t count = 0;
        for (const auto& [summary, body] : delivered())
            count += summary == title;
        return count;
    }

    bool isShown(const std::string& title) const
    {
        for (const auto& [summary, body] : shownNotifications()) {
            if (summary == title)
                return true;
        }
        return false;
    }

    std::string clientName() { return resolved<ClientConfiguration>()->clientName(); }

    void logIn()
    {
        auto events = Quarlink::Testing::run(resolved<APIManager>()->login(m_credentials));
        ASSERT_TRUE(!events.empty() && events.back().isCompleted());
    }

    // The container built, desktop notifications on and the cloud folder synced; the scheduler that runs it.
    std::shared_ptr<Sync::SyncScheduler> startSyncing()
    {
        buildContainer();
        auto settings = resolved<SettingsManager>();
        settings->enableDesktopNotifications().set(true);
        settings->cloudFolderURL().set(Platform::URL::fileURL(cloudFolder().string(), Platform::URL::IsDirectory::Yes));
        settings->isSyncEnabled().set(true);
        std::filesystem::create_directories(cloudFolder());
        return resolved<Sync::SyncScheduler>();
    }

    // Starts the root-etag check and waits for its end; the values it sent.
    std::vector<std::string> checkRootEtag()
    {
        struct Outcome {
            std::mutex mutex;
            std::vector<std::string> values;
            bool ended = false;
            bool failedOrInterrupted = false;
        };
        auto outcome = std::make_shared<Outcome>();
        auto started = resolved<Sync::RootEtagProvider>()->rootEtag().startWithEvents([outcome](const Reactive::Event<std::string, Reactive::NoError>& event) {
            std::lock_guard lock(outcome->mutex);
            if (event.isValue())
                outcome->values.push_back(event.value());
            else if (event.isTerminating()) {
                outcome->ended = true;
                outcome->failedOrInterrupted = !event.isCompleted();
            }
        });
        EXPECT_TRUE(pumpUntil([&] {
            std::lock_guard lock(outcome->mutex);
            return outcome->ended;
        }));
        std::lock_guard lock(outcome->mutex);
        EXPECT_FALSE(outcome->failedOrInterrupted);
        return outcome->values;
    }

    void answerRootEtagWithServiceError()
    {
        m_server->script("GET", "/v2.0/files/" + std::to_string(m_server->rootIdentifier(m_credentials.username)),
            { .status = 500, .headers = { { "X-Error-Code", "1000" }, { "X-Error-Message", "Interner Fehler" } }, .body = R"({"code":1000,"message":"Interner Fehler"})" },
            1);
    }
};

} // namespace

TEST_F(AppModuleNotificationTests, LoginAndLogoutAreAnnouncedOnTheMainQueue)
{
    // The login names the user of the credentials (they come before the customer data); the logout its own text; nothing before the main queue runs.
    buildContainer();
    resolved<SettingsManager>()->enableDesktopNotifications().set(true);
    auto manager = resolved<APIManager>();
    logIn();
    EXPECT_TRUE(delivered().empty());
    ASSERT_TRUE(pumpUntil([&] { return !delivered().empty(); }));
    EXPECT_EQ(delivered().front(), std::make_pair("Angemeldet bei " + clientName(), m_credentials.username + " ist angemeldet."));

    manager->logout();
    ASSERT_TRUE(pumpUntil([&] { return delivered().size() == 2; }));
    EXPECT_EQ(delivered().back(), std::make_pair("Abgemeldet bei " + clientName(), std::string("Sie sind nicht länger angemeldet.")));
}

TEST_F(AppModuleNotificationTests, AStartWhileLoggedInAndRepeatedCredentialsAnnounceNothing)
{
    // The same credentials written twice give one notification; a new container with stored credentials shows none; its logout shows one.
    buildContainer();
    resolved<SettingsManager>()->enableDesktopNotifications().set(true);
    ASSERT_TRUE(resolved<APIManager>());
    auto holder = resolved<CredentialHolder>();
    holder->credentials().set(m_credentials);
    ASSERT_TRUE(pumpUntil([&] { return delivered().size() == 1; }));
    holder->credentials().set(m_credentials);
    m_mainQueue->advance();
    EXPECT_EQ(deliveredWithTitle("Angemeldet bei " + clientName()), 1u);
    holder.reset();

    buildContainer();
    auto manager = resolved<APIManager>();
    ASSERT_TRUE(manager->isLoggedIn().value());
    m_mainQueue->advance();
    EXPECT_EQ(delivered().size(), 1u);
    manager->logout();
    ASSERT_TRUE(pumpUntil([&] { return delivered().size() == 2; }));
    EXPECT_EQ(delivered().back().first, "Abgemeldet bei " + clientName());
}

TEST_F(AppModuleNotificationTests, AFailedRootEtagCheckIsShownOnlyWhileLoggedInAndWithdrawnByTheNextSuccess)
{
    // Logged out a failure is silent; logged in it shows "sync-error" once; the next success withdraws it; the scheduler side sees no error either way.
    buildContainer();
    resolved<SettingsManager>()->enableDesktopNotifications().set(true);
    EXPECT_TRUE(checkRootEtag().empty());
    EXPECT_TRUE(delivered().empty());

    logIn();
    drainMainQueue();
    const auto before = delivered().size();
    answerRootEtagWithServiceError();
    EXPECT_TRUE(checkRootEtag().empty());
    ASSERT_EQ(delivered().size(), before + 1);
    EXPECT_EQ(delivered().back().first, "Synchronisieren fehlgeschlagen");
    EXPECT_FALSE(delivered().back().second.empty());
    EXPECT_TRUE(isShown("Synchronisieren fehlgeschlagen"));

    EXPECT_EQ(checkRootEtag().size(), 1u);
    EXPECT_FALSE(isShown("Synchronisieren fehlgeschlagen"));
}

TEST_F(AppModuleNotificationTests, SyncErrorsThatAreNoClientErrorsShowNothing)
{
    // An upload whose announcement cannot be decoded, and one the service refuses, fail their change; neither is the client's own error, so no "Fehler: " shows.
    auto scheduler = startSyncing();
    logIn();
    ASSERT_TRUE(pumpUntil([&] { return scheduler->status().value().kind() == Sync::SyncStatus::Kind::allInSync; }));

    m_server->script("POST", "/v2.0/files/init", { .status = 200, .body = "kein JSON" }, 1);
    m_server->script("POST", "/v2.0/files/init",
        { .status = 500, .headers = { { "X-Error-Code", "1000" }, { "X-Error-Message", "Interner Fehler" } }, .body = R"({"code":1000,"message":"Interner Fehler"})" }, 1);
    const auto announcements = [this] {
        std::size_t count = 0;
        for (const auto& request : m_server->requestLog())
            count += request.method == "POST" && request.path == "/v2.0/files/init";
        return count;
    };
    writeFile(cloudFolder() / "Bericht.pdf", "%PDF-1.4 Bericht");
    ASSERT_TRUE(pumpUntil([&] { return announcements() >= 1 && !scheduler->syncAction().isExecuting().value(); }));
    // The watcher may report the new file in one event or in several, so it
    // started one run or more: an edit starts the next for certain.
    if (announcements() < 2)
        writeFile(cloudFolder() / "Bericht.pdf", "%PDF-1.4 Bericht, zweite Fassung");
    ASSERT_TRUE(pumpUntil([&] { return announcements() >= 2; }));
    ASSERT_TRUE(pumpUntil([&] { return !scheduler->syncAction().isExecuting().value(); }));
    for (const auto& [title, text] : delivered())
        EXPECT_FALSE(title.starts_with("Fehler: ")) << title << ": " << text;
}

namespace {

// The application's engine client, except that every download fails the way
// the client library fails one that ended without a usable file: the
// client's own error, the kind the user is told about.
class DownloadsFailInTheClient final : public Sync::SyncAPIClient {
public:
    explicit DownloadsFailInTheClient(std::shared_ptr<Sync::SyncAPIClient> client)
        : m_client(std::move(client))
    {
    }

    Producer<std::int64_t> syncRootFolderID() override { return m_client->syncRootFolderID(); }
    Producer<std::vector<Sync::FileRef>> syncRemoteFiles() override { return m_client->syncRemoteFiles(); }
    Producer<std::string> syncRootEtag() override { return m_client->syncRootEtag(); }
    Producer<Sync::DownloadedFileRef> syncDownload(Sync::FileRef) override
    {
        return Producer<Sync::DownloadedFileRef>::error(Reactive::AnyError(Quarlink::APIClientError::invalidDownload()));
    }
    Producer<Sync::FileRef> syncUpload(Sync::FileRef file, Platform::URL cloudFolder) override { return m_client->syncUpload(file, cloudFolder); }
    Producer<Sync::FileRef> syncReupload(Sync::FileRef file, Platform::URL cloudFolder) override { return m_client->syncReupload(file, cloudFolder); }
    Producer<Sync::FileRef> syncCreateFolder(Sync::FileRef file) override { return m_client->syncCreateFolder(file); }
    Producer<Reactive::Unit> syncDelete(Sync::FileRef file) override { return m_client->syncDelete(file); }
    Producer<Sync::FileRef> syncRename(Sync::FileRef file) override { return m_client->syncRename(file); }
    Producer<Sync::FileRef> syncMove(Sync::FileRef file) override { return m_client->syncMove(file); }
    Producer<PublicShare> syncPublicShareInfo(Sync::FileRef file) override { return m_client->syncPublicShareInfo(file); }
    Producer<PrivateShares> syncPrivateShareInfos(Sync::FileRef file) override { return m_client->syncPrivateShareInfos(file); }

private:
    std::shared_ptr<Sync::SyncAPIClient> m_client;
};

} // namespace

TEST_F(AppModuleNotificationTests, AClientErrorOfAChangeIsShownUnderTheFilesNameNotItsPath)
{
    // A download in a folder fails with the client's own error: "Fehler: " and the file's name, the error's reason as the text.
    m_moreUserInterface = [](Binder& binder) {
        binder.addBinding<Sync::SyncAPIClient>(Scope::single, [](Resolver& resolver) -> std::shared_ptr<Sync::SyncAPIClient> {
            auto manager = resolver.resolve<APIClientManager>();
            if (!manager)
                return nullptr;
            return std::make_shared<DownloadsFailInTheClient>(std::make_shared<SyncAPIClientAdapter>(
                SyncAPIClientAdapter::Collaborators { .apiClient = (*manager)->apiClient(), .apiManager = *manager }));
        });
    };
    ASSERT_TRUE(m_server->seedTree(m_credentials.username, { { "/Projekte/" }, { "/Projekte/Bericht.pdf", "%PDF-1.4" } }).has_value());
    startSyncing();
    logIn();

    const auto failedDownload = [this] {
        for (const auto& [title, text] : delivered()) {
            if (title.starts_with("Fehler: "))
                return true;
        }
        return false;
    };
    ASSERT_TRUE(pumpUntil(failedDownload));
    for (const auto& [title, text] : delivered()) {
        if (title.starts_with("Fehler: ")) {
            EXPECT_EQ(title, "Fehler: Bericht.pdf");
            EXPECT_EQ(text, Quarlink::APIClientError::invalidDownload().reason());
        }
    }
}

TEST_F(AppModuleNotificationTests, AClientErrorOfAnUploadIsShownWithTheFileName)
{
    // The session ends and the credential store has no user to renew it with: the upload fails with the client's
    // "not logged in", which shows as "Fehler: Bericht.pdf" with that error's reason.
    auto scheduler = startSyncing();
    logIn();
    ASSERT_TRUE(pumpUntil([&] { return scheduler->status().value().kind() == Sync::SyncStatus::Kind::allInSync; }));

    m_server->accounts().expireSessions();
    resolved<SettingsManager>()->lastLoggedInUserName().set(std::nullopt);
    writeFile(cloudFolder() / "Bericht.pdf", "%PDF-1.4 Bericht");
    ASSERT_TRUE(pumpUntil([&] { return deliveredWithTitle("Fehler: Bericht.pdf") > 0; }));
    for (const auto& [title, text] : delivered()) {
        if (title == "Fehler: Bericht.pdf") {
            EXPECT_EQ(text, Quarlink::APIClientError::notLoggedIn().reason());
        }
    }
}

TEST_F(AppModuleNotificationTests, TheLoginCarriesTheBrandsWorldAndEveryFailedRequestIsReported)
{
    // The client logs in with the brand's world, not the library's default; a request the service refuses reaches its error log.
    buildContainer();
    const auto world = std::string(Quarlink::rawValue(resolved<ClientConfiguration>()->worldID()));
    ASSERT_NE(world, std::string(Quarlink::rawValue(Quarlink::WorldID::talvern)));
    logIn();
    ASSERT_FALSE(m_server->accounts().loginAttempts().empty());
    EXPECT_EQ(m_server->accounts().loginAttempts().back().world, world);

    drainMainQueue();
    const auto before = m_server->accounts().errorReports().size();
    answerRootEtagWithServiceError();
    EXPECT_TRUE(checkRootEtag().empty());
    ASSERT_TRUE(pumpUntil([&] { return m_server->accounts().errorReports().size() > before; }));
    const auto report = m_server->accounts().errorReports().back();
    EXPECT_FALSE(report.publicRoute);
    auto body = nlohmann::json::parse(report.body, nullptr, false);
    EXPECT_EQ(body.value("code", 0), 1000) << report.body;
    EXPECT_EQ(body.value("account", ""), m_credentials.username) << report.body;
}

TEST_F(AppModuleNotificationTests, MostFilesMissingHereAreToldOnceAskedAboutAndBroughtBackOnTheAnswer)
{
    // 51 of 60 synced files deleted here: the service keeps them, one notification and the state line say so,
    // the alert asks "Wiederherstellen" or "Auf dem Server löschen", and "Wiederherstellen" brings them back.
    auto alerts = std::make_shared<ScriptedAlertPresenter>();
    alerts->answers = { AlertPresenter::firstButton };
    m_moreUserInterface = [alerts](Binder& binder) {
        binder.addBinding<AlertPresenter>(Scope::single, [alerts](Resolver&) { return alerts; });
    };
    std::vector<LocalCloud::SeedEntry> tree;
    for (int index = 0; index < 60; ++index)
        tree.push_back({ "/f" + std::to_string(index) + ".txt", "Inhalt " + std::to_string(index) });
    ASSERT_TRUE(m_server->seedTree(m_credentials.username, tree).has_value());
    auto scheduler = startSyncing();
    logIn();
    const auto onDisk = [this] {
        int count = 0;
        for (int index = 0; index < 60; ++index)
            count += std::filesystem::exists(cloudFolder() / ("f" + std::to_string(index) + ".txt"));
        return count;
    };
    ASSERT_TRUE(pumpUntil([&] { return onDisk() == 60 && scheduler->status().value().kind() == Sync::SyncStatus::Kind::allInSync; }));
    // Deleted at once, as an unmounted disk takes them: no run meets half of them gone.
    auto settings = resolved<SettingsManager>();
    settings->isSyncEnabled().set(false);
    ASSERT_TRUE(pumpUntil([&] { return !scheduler->syncAction().isExecuting().value(); }));
    for (int index = 0; index < 51; ++index)
        std::filesystem::remove(cloudFolder() / ("f" + std::to_string(index) + ".txt"));
    settings->isSyncEnabled().set(true);

    ASSERT_TRUE(pumpUntil([&] { return !alerts->shown.empty(); }));
    const auto& alert = alerts->shown.front();
    EXPECT_EQ(alert.messageText, "51 Objekte fehlen im Cloud-Ordner");
    EXPECT_EQ(alert.buttons, (std::vector<std::string> { "Wiederherstellen", "Auf dem Server löschen" }));
    EXPECT_EQ(alert.cancelButton, 0u);
    EXPECT_EQ(deliveredWithTitle("51 Objekte fehlen im Cloud-Ordner"), 1u);
    EXPECT_TRUE(resolved<SyncNotices>()->notice().value().value_or("").starts_with("51 Objekte fehlen"));
    EXPECT_TRUE(pumpUntil([&] { return onDisk() == 60; }));
    auto files = m_server->files().children(m_credentials.username, std::nullopt, true);
    ASSERT_TRUE(files);
    EXPECT_EQ(files->size(), 60u);
    EXPECT_EQ(alerts->shown.size(), 1u);
}

TEST(TrashedForSafetyNotification, SaysHowManyItemsAreMissingInTheRightNumber)
{
    // One item missing reads in the singular, more in the plural; the rest of the text is the same.
    const std::string rest = " auf dem Server. Weil mehr als die Hälfte der synchronisierten Objekte fehlt, wurde nichts "
                             "gelöscht: Was fehlt, liegt jetzt im Papierkorb.";
    EXPECT_EQ(Factories::trashedForSafetyNotification(1),
        (std::pair<std::string, std::string> { "In den Papierkorb verschoben", "1 Objekt fehlt" + rest }));
    EXPECT_EQ(Factories::trashedForSafetyNotification(51),
        (std::pair<std::string, std::string> { "In den Papierkorb verschoben", "51 Objekte fehlen" + rest }));
}

TEST(ContentRestoredNotification, NamesTheFileOrTheFirstOfThem)
{
    const std::string kept = " Was hier stattdessen stand, liegt daneben als „(lokale Kopie)“, sofern es nicht leer war oder nur "
                             "aus Nullen bestand.";
    EXPECT_EQ(Factories::contentRestoredNotification({ "/Docs/Bericht.txt" }),
        (std::pair<std::string, std::string> { "„Bericht.txt“ wiederhergestellt",
            "Der Inhalt der Datei war beschädigt, etwa durch einen Stromausfall, und wurde durch die Version vom Server ersetzt."
                + kept }));
    EXPECT_EQ(Factories::contentRestoredNotification({ "/a.txt", "/Docs/b.txt", "/c.txt" }),
        (std::pair<std::string, std::string> { "3 Dateien wiederhergestellt",
            "Der Inhalt von „a.txt“ und 2 weiteren Dateien war beschädigt, etwa durch einen Stromausfall, und wurde durch die "
            "Version vom Server ersetzt."
                + kept }));
}

TEST(ServerVersionsKeptNotification, NamesTheFileAndItsCopyByTheirNamesNotTheirPaths)
{
    const auto one = Factories::serverVersionsKeptNotification(
        { { .path = "/Docs/Plan (Konflikt 2026-12-13 19.30).txt", .localPath = "/Docs/Plan.txt" } });
    EXPECT_EQ(one.first, "Konflikt bei „Plan.txt“");
    EXPECT_TRUE(one.second.ends_with("„Plan (Konflikt 2026-12-13 19.30).txt“.")) << one.second;
    EXPECT_EQ(one.second.find("/Docs"), std::string::npos) << one.second;
    const auto two = Factories::serverVersionsKeptNotification(
        { { .path = "/a (Konflikt 1).txt", .localPath = "/a.txt" }, { .path = "/b (Konflikt 1).txt", .localPath = "/b.txt" } });
    EXPECT_EQ(two.first, "Konflikt bei 2 Dateien");
}

namespace {

class EngineNoticeTests;

// What the engine does between two runs of a synced cloud folder of 60 files,
// and what the popover's state line and the notifications say of it.
struct EngineNotice {
    std::string name;
    bool notificationsOn;
    // Changes the service or the folder while sync is paused.
    std::function<void(EngineNoticeTests&)> change;
    // Runs after the first one.
    int moreRuns;
    std::string title;
    // What the popover's state line shows of the notices.
    std::function<std::optional<std::string>(const SyncNotices&)> stateLine;
    // Part of that line, given the cloud folder.
    std::function<std::string(const std::filesystem::path& cloud)> said;
    std::size_t notified;
    std::size_t trashed;
};

class EngineNoticeTests : public AppModuleNotificationTests, public ::testing::WithParamInterface<EngineNotice> {
public:
    void deleteOnService(std::size_t count)
    {
        auto files = m_server->files().children(m_credentials.username, std::nullopt, true);
        ASSERT_TRUE(files);
        std::vector<std::int64_t> identifiers;
        for (const auto& file : *files) {
            if (identifiers.size() < count)
                identifiers.push_back(file.record.id);
        }
        ASSERT_TRUE(m_server->files().remove(m_credentials.username, identifiers).errors.empty());
    }
    void addOnService(const std::string& path) { ASSERT_TRUE(m_server->seedTree(m_credentials.username, { { path, "neu" } })); }
    // A file where the folder was: no preparation of the folder can make it again.
    void replaceCloudFolderByAFile()
    {
        std::filesystem::rename(cloudFolder(), cloudFolder().string() + " weg");
        writeFile(cloudFolder(), "kein Ordner");
    }

    std::size_t trashed() const
    {
        std::error_code error;
        auto files = std::filesystem::path(m_home.path()) / ".local/share/Trash/files";
        return std::filesystem::exists(files, error)
            ? static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(files), {}))
            : 0;
    }
};

} // namespace

TEST_P(EngineNoticeTests, TheStateLineSaysItAndTheNotificationComesOnce)
{
    const auto& notice = GetParam();
    std::vector<LocalCloud::SeedEntry> tree;
    for (int index = 0; index < 60; ++index)
        tree.push_back({ "/f" + std::to_string(index) + ".txt", "Inhalt " + std::to_string(index) });
    ASSERT_TRUE(m_server->seedTree(m_credentials.username, tree).has_value());
    auto scheduler = startSyncing();
    auto settings = resolved<SettingsManager>();
    settings->enableDesktopNotifications().set(notice.notificationsOn);
    logIn();
    ASSERT_TRUE(pumpUntil([&] {
        return scheduler->status().value().kind() == Sync::SyncStatus::Kind::allInSync
            && std::filesystem::exists(cloudFolder() / tree.front().path.substr(1))
            && std::filesystem::exists(cloudFolder() / tree.back().path.substr(1));
    }));
    settings->isSyncEnabled().set(false);
    ASSERT_TRUE(pumpUntil([&] { return !scheduler->syncAction().isExecuting().value(); }));
    notice.change(*this);
    auto runs = std::make_shared<std::atomic<int>>(0);
    auto counting = scheduler->syncAction().completed().observeValues([runs](Reactive::Unit) { ++*runs; });
    settings->isSyncEnabled().set(true);
    // Each run started as soon as the one before has ended.
    ASSERT_TRUE(pumpUntil([&] {
        if (!scheduler->syncAction().isExecuting().value())
            scheduler->syncAction().apply(Reactive::Unit()).start();
        return *runs > notice.moreRuns;
    }, 60s));
    counting.dispose();
    ASSERT_TRUE(pumpUntil([&] { return !scheduler->syncAction().isExecuting().value(); }));
    drainMainQueue();

    const auto line = notice.stateLine(*resolved<SyncNotices>()).value_or("");
    EXPECT_NE(line.find(notice.said(cloudFolder())), std::string::npos) << line;
    EXPECT_EQ(deliveredWithTitle(notice.title), notice.notified);
    EXPECT_EQ(trashed(), notice.trashed);
}

INSTANTIATE_TEST_SUITE_P(AppModuleNotificationTests, EngineNoticeTests,
    ::testing::Values(
        // Notifications off, 51 of 60 files gone on the service and one new there: the 51 go to the Trash, and
        // the line counts them and nothing else the run did.
        EngineNotice { "MostFilesGoneOnTheService", false,
            [](EngineNoticeTests& test) {
                test.deleteOnService(51);
                test.addOnService("/neu.txt");
            },
            0, "In den Papierkorb verschoben", [](const SyncNotices& notices) { return notices.notice().value(); },
            [](const std::filesystem::path&) {
                auto [title, text] = Factories::trashedForSafetyNotification(51);
                return title + ": " + text;
            },
            0, 51 },
        // The cloud folder no folder: its reason stands on the line, and three failed runs notify it once.
        EngineNotice { "CloudFolderUnreadable", true,
            [](EngineNoticeTests& test) { test.replaceCloudFolderByAFile(); }, 2,
            "Synchronisieren fehlgeschlagen", [](const SyncNotices& notices) { return notices.unreadableCloudFolder().value(); },
            [](const std::filesystem::path& cloud) { return cloud.string(); }, 1, 0 }),
    [](const ::testing::TestParamInfo<EngineNotice>& info) { return info.param.name; });
