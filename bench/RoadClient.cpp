/*
 * Wires a sync engine to an HTTP API client for the service at `baseURL` and offers blocking sync
 * runs over it, counting every request the client sends. The constructor builds things in order:
 * the URL-session client with the counting filter, the client manager, a login waited on for up to
 * 10 seconds, then the database-backed stores, the folder's disk store and the adapter, all handed
 * to the engine. If the URL or the client cannot be made, it stops early and leaves the engine
 * null, so `ready` reports false. The destructor drops the engine before the manager.
 */
#include "RoadClient.hpp"

#include "NoCredentialStore.hpp"

#include "Orvella/Credentials/CredentialHolder.hpp"
#include "Orvella/Service/APIClientManager.hpp"
#include "Orvella/Service/EmailDomainPartCredentialSanitizer.hpp"
#include "Orvella/Service/SyncAPIClientAdapter.hpp"
#include "Platform/FileSystem/ExtendedAttributes.hpp"
#include "Platform/FileSystem/OwnChangeRegistry.hpp"
#include "Quarlink/Client/URLSessionAPIClient.hpp"
#include "Quarlink/Environment/Environment.hpp"
#include "Quarlink/Requests/RequestFilter.hpp"
#include "Reactive/MutableProperty.hpp"
#include "Reactive/Schedulers/QueueScheduler.hpp"
#include "Sync/Disk/FileSystemFileStore.hpp"
#include "Sync/References/ExtendedAttributeFileReferenceMapping.hpp"
#include "Sync/Run/SyncManager.hpp"
#include "Sync/Status/RealmFileSyncStatusStore.hpp"
#include "Sync/Store/CloudDatabaseSchema.hpp"
#include "Sync/Store/RealmFileStore.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace Bench {

const char* const roadUser = "bench@example.org";
const char* const roadPassword = "Geheim-123";

namespace {

using namespace std::chrono_literals;

class MemoryCredentialHolder final : public Orvella::CredentialHolder {
public:
    Reactive::MutableProperty<std::optional<Quarlink::Credentials>>& credentials() override { return m_credentials; }

private:
    Reactive::MutableProperty<std::optional<Quarlink::Credentials>> m_credentials { std::nullopt };
};

// The folder as the application's settings would name it; deletes remove items.
class FolderConfiguration final : public Sync::FileSystemFileStoreConfiguration {
public:
    explicit FolderConfiguration(Platform::URL folderURL)
        : m_folderURL(std::move(folderURL))
    {
    }
    Reactive::Property<bool> movesToTrash() const override { return m_movesToTrash; }
    Reactive::Property<Platform::URL> folderURL() const override { return m_folderURL; }

private:
    Reactive::MutableProperty<bool> m_movesToTrash { false };
    Reactive::MutableProperty<Platform::URL> m_folderURL;
};

}

// Lets every request run and counts them.
struct RoadClient::Counter final : public Quarlink::RequestFilter {
    Reactive::SignalProducer<bool, Reactive::AnyError> shouldPerform(const Quarlink::AnyRequest&, Quarlink::APIClient&) override
    {
        // Atomic because requests may be filtered on whichever thread sends them; login and every
        // later request are counted alike.
        ++count;
        return Reactive::SignalProducer<bool, Reactive::AnyError>::value(true);
    }
    std::atomic<std::size_t> count { 0 };
};

RoadClient::RoadClient(const std::filesystem::path& folder, const std::string& baseURL,
    std::shared_ptr<const Platform::DiskSync> diskSync)
    : m_filter(std::make_shared<Counter>())
{
    Platform::URLSessionConfiguration configuration;
    configuration.temporaryDirectory = folder / "downloads";
    auto url = Platform::URL::create(baseURL);
    // Returning here leaves both the manager and the engine null.
    if (!url)
        return;
    auto endpoint = std::make_shared<Quarlink::Environment>(Quarlink::Environment::custom(*url));
    auto client = Quarlink::URLSessionAPIClient::create(configuration, std::make_shared<Bench::NoCredentialStore>(),
        std::make_shared<Quarlink::InMemoryEnvironmentStore>(endpoint));
    if (!client)
        return;
    // The filter is installed before the manager exists, so the login request is counted too.
    Quarlink::setRequestFilter(**client, m_filter);
    m_ownChanges = Platform::OwnChangeRegistry::create();
    m_manager = Orvella::APIClientManager::create({ .apiClient = *client,
        .sanitizer = std::make_shared<Orvella::EmailDomainPartCredentialSanitizer>("example.org"),
        .settingsManager = nullptr,
        .credentialHolder = std::make_shared<MemoryCredentialHolder>() });
    // The login's terminating event (success or failure) ends the wait. After the 10-second limit
    // the constructor goes on anyway; `ready` then shows whether the login took.
    std::mutex mutex;
    std::condition_variable changed;
    bool ended = false;
    auto login = m_manager->login(Quarlink::Credentials { roadUser, roadPassword }).startWithEvents([&](const auto& event) {
        if (!event.isTerminating())
            return;
        std::lock_guard lock(mutex);
        ended = true;
        changed.notify_all();
    });
    {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, 10s, [&] { return ended; });
    }

    // Both database stores below share this one queue and one database factory for `Cloud.db`.
    m_stores = Reactive::QueueScheduler::make("ServiceSyncBenchmarks.stores");
    auto folderURL = Platform::URL::fileURL((folder / "Cloud").string(), Platform::URL::IsDirectory::Yes);
    m_configuration = std::make_shared<FolderConfiguration>(folderURL);
    auto factory = Platform::Database::factory(Sync::cloudDatabaseConfiguration((folder / "Cloud.db").string()));
    auto fileStore = std::make_shared<Sync::RealmFileStore>(factory, m_stores);
    auto statusStore = std::make_shared<Sync::RealmFileSyncStatusStore>(factory, m_stores);
    // The same own-change registry goes to the reference mapping and to the disk store.
    auto references = std::make_shared<Sync::ExtendedAttributeFileReferenceMapping>(fileStore,
        Platform::ExtendedAttributes::system(), m_ownChanges);
    // A null `diskSync` is passed through unchanged to the disk store.
    auto diskStore = std::make_shared<Sync::FileSystemFileStore>(m_configuration, m_ownChanges, nullptr, std::move(diskSync));
    auto adapter = std::make_shared<Orvella::SyncAPIClientAdapter>(Orvella::SyncAPIClientAdapter::Collaborators {
        .apiClient = m_manager->apiClient(), .apiManager = m_manager });
    // Built last, so a non-null engine means every earlier step succeeded.
    m_engine = std::make_shared<Sync::SyncManager>(adapter, *diskStore, fileStore, references, statusStore);
}

RoadClient::~RoadClient()
{
    // Releasing the engine first lets the adapter and other holders drop their references to the
    // manager.
    m_engine.reset();
    auto deadline = std::chrono::steady_clock::now() + 10s;
    // Polls every millisecond until this is the manager's only owner or 10 seconds pass, then
    // releases it regardless.
    while (m_manager && m_manager.use_count() > 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    m_manager.reset();
}

bool RoadClient::ready() const
{
    // The engine check comes first: the manager is null whenever the constructor returned early,
    // and a non-null engine implies a manager.
    return m_engine && m_manager->isLoggedIn().value();
}

std::size_t RoadClient::requests() const
{
    // A running total since construction; callers subtract an earlier reading to get one run's
    // requests.
    return m_filter->count;
}

bool RoadClient::sync()
{
    std::mutex mutex;
    std::condition_variable changed;
    bool ended = false;
    bool failed = false;
    // The waiting thread is woken once, at the end: woken for every event, it
    // took the lock back from the engine's thread thousands of times a run and
    // slowed the very thread the run is timed by.
    auto run = m_engine->performSync().startWithEvents([&](const Reactive::Event<Sync::SyncEventPair, Reactive::NoError>& event) {
        // Notified under the lock: the waiter may return, and its condition
        // go, as soon as it sees the end.
        std::lock_guard lock(mutex);
        if (event.isValue()) {
            // Sticky: one value event carrying an error marks the whole run failed, even if later
            // events succeed.
            failed = failed || event.value().first.isError();
            return;
        }
        ended = true;
        changed.notify_all();
    });
    std::unique_lock lock(mutex);
    // False on a 30-minute timeout or when any event reported an error; for example, a run that
    // ends but had one failed item returns false.
    return changed.wait_for(lock, 30min, [&] { return ended; }) && !failed;
}

}
