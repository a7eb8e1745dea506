/*
 * Builds the dependency bindings of the desktop application. The constructor fills in defaults for
 * whatever the environment leaves empty. configure then hands the binder to groups for desktop
 * services, the API client, the sync engine, notifications, interfaces the user interface reads,
 * and the extension, and finally to the optional user-interface registration. Most bindings are
 * factories run by the resolver, with scope single or transient. Those returning Factories::Made
 * carry a failure as Reactive::AnyError, and factories that resolve another binding pass its error
 * on. Aliases let several interfaces be answered by one binding, such as APIClientManager or
 * SettingsManager. Lambdas that capture `environment = m_environment` hold a copy taken when
 * configure runs.
 */
#include "Orvella/AppModule/AppModule.hpp"

#include "Orvella/AppModule/AppModuleFactories.hpp"
#include "Orvella/AppModule/BITCrashManager.hpp"
#include "Orvella/AppModule/RootEtagProviderAdapter.hpp"
#include "Orvella/AppModule/SyncEventProvider.hpp"
#include "Orvella/Credentials/KeychainCredentialStore.hpp"
#include "Orvella/Debug/LaunchArguments.hpp"
#include "Orvella/Notifications/UserNotificationCenter.hpp"
#include "Orvella/Notifications/UserNotificationCenterConfiguration.hpp"
#include "Orvella/Presentation/AlertPresenter.hpp"
#include "Orvella/Popover/PopoverFilesProvider.hpp"
#include "Orvella/Popover/QuotaProvider.hpp"
#include "Orvella/Popover/SyncNotices.hpp"
#include "Orvella/Service/EmailDomainPartCredentialSanitizer.hpp"
#include "Orvella/Service/SyncAPIClientAdapter.hpp"
#include "Orvella/SessionRefresher/AlertSessionRefresher.hpp"
#include "Orvella/Settings/CloudAPIEnvironmentStore.hpp"
#include "Orvella/Settings/SettingsManagerFileSystemFileStoreConfiguration.hpp"
#include "Orvella/Sharing/PrivateShareService.hpp"
#include "Orvella/Sharing/PublicShareService.hpp"
#include "Shared/SharedConstants.hpp"
#include "Shared/ThemeType.hpp"
#include "Shared/WormholeNavigator.hpp"
#include "Orvella/StatusItem/SyncStatusProvider.hpp"
#include "Orvella/SyncSetup/CloudSyncConfiguration.hpp"
#include "Orvella/Tracking/HockeyTrackingManager.hpp"
#include "Sync/Store/CloudDatabaseSchema.hpp"
#include "Platform/Desktop/DesktopNotifications.hpp"
#include "Platform/Desktop/DistributedNotificationCenter.hpp"
#include "Platform/Desktop/Keychain.hpp"
#include "Platform/FileSystem/OwnChangeRegistry.hpp"
#include "Platform/Network/URLSessionConfiguration.hpp"
#include "Reactive/Schedulers/UIScheduler.hpp"
#include "Sync/Disk/FileSystemFileStore.hpp"
#include "Sync/Schedule/SyncScheduler.hpp"
#include "Sync/Watch/CloudFolderWatcher.hpp"


namespace Orvella {

namespace {

// The scheduler's state as the tray reads it.
class SchedulerStatusProvider final : public SyncStatusProvider {
public:
    // The provider holds the scheduler's shared_ptr, keeping it alive as long as the provider
    // lives; status forwards to it on every call.
    explicit SchedulerStatusProvider(std::shared_ptr<Sync::SyncScheduler> scheduler) : m_scheduler(std::move(scheduler)) {}
    [[nodiscard]] Reactive::Property<Sync::SyncStatus> status() const override { return m_scheduler->status(); }

private:
    std::shared_ptr<Sync::SyncScheduler> m_scheduler;
};

} // namespace

AppModule::AppModule(UserInterfaceRegistration registerUserInterface, AppModuleEnvironment environment)
    : m_registerUserInterface(std::move(registerUserInterface))
    , m_environment(std::move(environment))
{
    // Each default is filled only when the caller left the field empty, so a caller can pass its
    // own queue, arguments or settings context.
    if (!m_environment.mainQueue)
        m_environment.mainQueue = Reactive::MainQueueScheduler::make();
    if (!m_environment.launchArguments)
        m_environment.launchArguments = LaunchArguments::processArguments();
    if (!m_environment.settingsContext) {
        // The standard context is given the module's main queue. This needs the mainQueue default
        // above to be filled first.
        auto context = SettingsManagerContext::standard();
        context.mainQueue = m_environment.mainQueue;
        m_environment.settingsContext = std::move(context);
    }
}

// The bindings come in the order the application has always registered them;
// the order does not constrain resolution (an alias may precede its target).
void AppModule::configure(Binder& binder)
{
    binder.addBinding<ClientConfiguration>(Scope::transient, [](Resolver&) { return std::make_shared<BrisantoClientConfiguration>(); });
    binder.addBinding<ThemeType>(Scope::transient, [](Resolver&) { return std::make_shared<BrisantoTheme>(); });
    configureDesktop(binder);
    configureAPIClient(binder);
    configureSyncEngine(binder);
    configureNotifications(binder);
    configureServedInterfaces(binder);
    configureExtension(binder);
    // The user-interface registration is optional and runs after every core binding has been
    // added.
    if (m_registerUserInterface)
        m_registerUserInterface(binder);
}

void AppModule::configureDesktop(Binder& binder) const
{
    binder.addBinding<Platform::DistributedNotificationCenter>(Scope::single,
        [](Resolver&) -> Factories::Made<Platform::DistributedNotificationCenter> {
            // The center's folder is "notifications" in the group container. A failure to open it
            // becomes a ServiceUnavailable error, which reaches every binding that resolves this
            // one.
            auto center = Platform::DistributedNotificationCenter::open(SharedConstants::groupContainerPath() / "notifications");
            if (!center)
                return std::unexpected(Reactive::AnyError(Factories::ServiceUnavailable(
                    "Der Mitteilungskanal zwischen den Prozessen kann nicht geöffnet werden: " + center.error().message())));
            return *center;
        });
    binder.addBinding<WormholeNavigator>(Scope::single, [](Resolver& resolver) -> Factories::Made<WormholeNavigator> {
        // The wormhole is built on the single notification center, and a failure resolving it is
        // passed on unchanged.
        auto center = resolver.resolve<Platform::DistributedNotificationCenter>();
        if (!center)
            return std::unexpected(Reactive::AnyError(center.error()));
        auto wormhole = Platform::Wormhole::create({
            .applicationGroupDirectory = SharedConstants::groupContainerPath(),
            .directoryName = "wormhole",
            .notificationCenter = *center,
            .timeoutScheduler = nullptr,
            .loggingEnabled = false,
        });
        if (!wormhole)
            return std::unexpected(Reactive::AnyError(
                Factories::ServiceUnavailable("Der Nachrichtenkanal zur Erweiterung kann nicht geöffnet werden: " + wormhole.error().message())));
        return std::make_shared<WormholeNavigator>(*wormhole);
    });
    binder.addBinding<BITCrashManager>(Scope::single, [](Resolver&) { return std::make_shared<BITCrashManager>(); });
    binder.addBinding<BITHockeyManager>(Scope::single,
        [environment = m_environment](Resolver& resolver) { return Factories::hockeyManager(resolver, environment); });
    binder.addBinding<TrackingManager>(Scope::single, [](Resolver& resolver) -> Factories::Made<TrackingManager> {
        auto settings = resolver.resolve<SettingsManager>();
        if (!settings)
            return std::unexpected(Reactive::AnyError(settings.error()));
        auto hockey = resolver.resolve<BITHockeyManager>();
        if (!hockey)
            return std::unexpected(Reactive::AnyError(hockey.error()));
        // An aliasing shared_ptr points at the settings' appInstallTracked property but shares
        // ownership of the SettingsManager. The property therefore stays valid while the tracking
        // manager holds it.
        std::shared_ptr<Reactive::MutableProperty<bool>> installTracked(*settings, &(*settings)->appInstallTracked());
        return std::make_shared<HockeyTrackingManager>((*settings)->enableUsageTracking(), installTracked, *hockey);
    });
    binder.addBinding<Platform::UserDefaults>(Scope::single, [](Resolver& resolver) { return Factories::userDefaults(resolver); });
    // The settings context is copied out of the optional when configure runs. The constructor
    // always sets it, so the dereference here has a value.
    binder.addBinding<SettingsManager>(Scope::single, [context = *m_environment.settingsContext](Resolver& resolver) {
        return resolver.construct([&context](std::shared_ptr<ClientConfiguration> configuration, std::shared_ptr<Platform::UserDefaults> defaults) {
            return SettingsManager::create(*configuration, std::move(defaults), context);
        });
    });
    binder.bind<Sync::FileSystemFileStoreConfiguration, SettingsManagerFileSystemFileStoreConfiguration, SettingsManager>(Scope::transient);
}

void AppModule::configureAPIClient(Binder& binder) const
{
    binder.addBinding<Platform::URLSessionConfiguration>(Scope::single, [](Resolver&) {
        // The client's session keeps its own cookies; transfers end with the process.
        return std::make_shared<Platform::URLSessionConfiguration>();
    });
    binder.bind<CredentialSanitizer>(Scope::transient, [](std::shared_ptr<ClientConfiguration> configuration) {
        // The sanitizer is given the e-mail address domain of the resolved client configuration.
        return std::make_shared<EmailDomainPartCredentialSanitizer>(configuration->emailAddressDomain());
    });
    binder.addBinding<KeychainAccess>(Scope::transient, [busAddress = m_environment.keychainBusAddress](Resolver&) {
        const auto& identifier = SharedConstants::applicationIdentifier();
        // Without an application identifier the keychain would have no service name, so the
        // process stops with fatalError instead.
        if (identifier.empty())
            fatalError("bundle id could not be determined");
        return std::make_shared<DesktopKeychainAccess>(Platform::Keychain::create({ .service = identifier, .busAddress = busAddress }));
    });
    binder.bind<CloudAPIEnvironmentStore, CloudAPIEnvironmentStore, SettingsManager>(Scope::single);
    // APIEndpointStore resolves through the CloudAPIEnvironmentStore binding, which is made from
    // the SettingsManager with single scope.
    binder.alias<Quarlink::APIEndpointStore, CloudAPIEnvironmentStore>();
    binder.addBinding<Quarlink::SessionRefresher>(Scope::single, [mainQueue = m_environment.mainQueue](Resolver& resolver) {
        // The refresher is handed the resolver itself and the main queue, rather than instances
        // resolved here.
        return std::make_shared<AlertSessionRefresher>(resolver, mainQueue);
    });
    binder.bind<Sync::SyncAPIClient>(Scope::single, [](std::shared_ptr<APIClientManager> manager) {
        // The adapter is given both the manager's API client and the manager itself.
        return std::make_shared<SyncAPIClientAdapter>(
            SyncAPIClientAdapter::Collaborators { .apiClient = manager->apiClient(), .apiManager = manager });
    });
    binder.addBinding<KeychainCredentialStore>(Scope::single, [mainQueue = m_environment.mainQueue](Resolver& resolver) {
        // A password that could not be kept is told in an alert where the
        // user interface shows them, else as a desktop notification.
        auto tellUser = [&resolver, mainQueue](const std::string& title, const std::string& text) {
            mainQueue->schedule([&resolver, title, text] {
                // Resolution happens when the task runs on the main queue, not when the store is
                // made, so an AlertPresenter added by the user-interface registration can be
                // found. When neither an AlertPresenter nor a UserNotificationCenter resolves, the
                // message is dropped.
                if (auto alerts = resolver.resolve<AlertPresenter>()) {
                    (*alerts)->runModal(Alert { .messageText = title, .informativeText = text, .style = AlertStyle::warning });
                } else if (auto notifications = resolver.resolve<UserNotificationCenter>()) {
                    (*notifications)->deliver(title, text);
                }
            });
        };
        return resolver.construct([tellUser](std::shared_ptr<KeychainAccess> keychain, std::shared_ptr<SettingsManager> settings) {
            // Another aliasing pointer, this one to the user name property inside the settings,
            // which keeps the SettingsManager alive as long as the store holds it.
            std::shared_ptr<KeychainCredentialStore::UserName> userName(settings, &settings->lastLoggedInUserName());
            return std::make_shared<KeychainCredentialStore>(std::move(keychain), std::move(userName), tellUser);
        });
    });
    // Quarlink::CredentialStore and CredentialHolder both resolve through the
    // KeychainCredentialStore binding, which has single scope.
    binder.alias<Quarlink::CredentialStore, KeychainCredentialStore>();
    binder.alias<CredentialHolder, KeychainCredentialStore>();
    binder.addBinding<APIClientManager>(Scope::single,
        [environment = m_environment](Resolver& resolver) { return Factories::apiClientManager(resolver, environment); });
    binder.alias<APIManager, APIClientManager>();
    binder.addBinding<SUUpdater>(Scope::transient, [](Resolver&) {
        // The function-local static makes one updater for the whole process even though the
        // binding is transient. setSendsSystemProfile(false) is applied again on each resolution.
        static const auto updater = std::make_shared<SUUpdater>();
        updater->setSendsSystemProfile(false);
        return updater;
    });
}

void AppModule::configureSyncEngine(Binder& binder) const
{
    // The one registry is handed to both the file store and the folder watcher below.
    binder.addBinding<Platform::OwnChangeRegistry>(Scope::single, [](Resolver&) { return Platform::OwnChangeRegistry::create(); });
    binder.bind<Sync::FileSystemFileStore>(Scope::single,
        [](std::shared_ptr<Sync::FileSystemFileStoreConfiguration> configuration, std::shared_ptr<Platform::OwnChangeRegistry> ownChanges) {
            return std::make_shared<Sync::FileSystemFileStore>(std::move(configuration), std::move(ownChanges));
        });
    binder.alias<Sync::CloudFolderPreparator, CloudSetupHelper>();
    binder.bind<Sync::CloudFolderProvider>(Scope::transient, &Factories::cloudFolderAdapter);
    binder.bind<Sync::FileSystemTrigger>(Scope::transient,
        [](std::shared_ptr<Sync::CloudFolderProvider> provider, std::shared_ptr<Platform::OwnChangeRegistry> ownChanges) {
            return std::make_shared<Sync::CloudFolderWatcher>(std::move(provider), Sync::FileSystemEventsWatcherOptions { .ownChanges = std::move(ownChanges) });
        });
    binder.addBinding<Platform::DatabaseConfiguration>(Scope::transient, [](Resolver&) {
        // The sync database file, "Cloud.realm", lies in the group container.
        return std::make_shared<Platform::DatabaseConfiguration>(
            Sync::cloudDatabaseConfiguration(SharedConstants::groupContainerPath() / "Cloud.realm"));
    });
    binder.addBinding<Platform::Database>(Scope::transient, [](Resolver& resolver) { return Factories::database(resolver); });
    binder.addBinding<Sync::FileStore>(Scope::single,
        [environment = m_environment](Resolver& resolver) { return Factories::fileStore(resolver, environment); });
    binder.addBinding<Sync::FileSyncStatusStore>(Scope::single,
        [environment = m_environment](Resolver& resolver) { return Factories::fileSyncStatusStore(resolver, environment); });
    binder.addBinding<Sync::FileReferenceMapping>(Scope::single, [](Resolver& resolver) { return Factories::fileReferenceMapping(resolver); });
    binder.addBinding<Sync::SyncManager>(Scope::single,
        [environment = m_environment](Resolver& resolver) { return Factories::syncManager(resolver, environment); });
    binder.addBinding<SyncNotices>(Scope::single, [](Resolver&) { return std::make_shared<SyncNotices>(); });
    // The scheduler's executor resolves through the SyncManager binding.
    binder.alias<Sync::SyncExecutor, Sync::SyncManager>();
    binder.addBinding<CloudSetupHelper>(Scope::single, [](Resolver& resolver) { return Factories::cloudSetupHelper(resolver); });
    binder.bind<Sync::RootEtagProvider, RootEtagProviderAdapter, Sync::SyncAPIClient, APIManager, UserNotificationCenter>(Scope::transient);
    binder.bind<Sync::SyncConfiguration>(Scope::single,
        [](std::shared_ptr<ClientConfiguration> configuration, std::shared_ptr<APIManager> apiManager, std::shared_ptr<SettingsManager> settings) {
            // The login state, reachability and sync setting are taken from the manager and the
            // settings when the single configuration is made.
            return std::make_shared<CloudSyncConfiguration>(*configuration, apiManager->isLoggedIn(), apiManager->reachability(), settings->isSyncEnabled());
        });
    binder.bind<Sync::SyncScheduler>(Scope::single,
        [](std::shared_ptr<Sync::SyncConfiguration> configuration, std::shared_ptr<Sync::CloudFolderPreparator> preparator,
            std::shared_ptr<Sync::SyncExecutor> executor, std::shared_ptr<Sync::FileSystemTrigger> trigger,
            std::shared_ptr<Sync::RootEtagProvider> etagProvider) {
            // The scheduler takes all five collaborators, each resolved from the bindings above.
            // SchedulerStatusProvider reads its status.
            return std::make_shared<Sync::SyncScheduler>(std::move(configuration), std::move(preparator), std::move(executor),
                std::move(trigger), std::move(etagProvider));
        });
}

void AppModule::configureNotifications(Binder& binder) const
{
    binder.addBinding<Platform::DesktopNotifications>(Scope::single, [busAddress = m_environment.busAddress](Resolver& resolver) {
        auto configuration = resolver.resolve<ClientConfiguration>();
        // When no client configuration resolves, the application identifier names the
        // notifications instead.
        std::string name = configuration ? (*configuration)->clientName() : SharedConstants::applicationIdentifier();
        return Platform::DesktopNotifications::create({ .applicationName = std::move(name), .busAddress = busAddress });
    });
    binder.bind<UserNotificationCenterDelegate>(Scope::single, [](std::shared_ptr<SettingsManager> settings) {
        // Notifications follow the settings' enableDesktopNotifications, and use the
        // displayWhenFocused behaviour.
        return std::make_shared<UserNotificationCenterConfiguration>(
            settings->enableDesktopNotifications(), UserNotificationCenterConfiguration::NotificationBehavior::displayWhenFocused);
    });
    binder.addBinding<DesktopUserNotificationCenter>(Scope::transient, [](Resolver& resolver) { return Factories::userNotificationCenter(resolver); });
    // This alias is what the credential store's fallback resolves when no alert presenter is
    // available.
    binder.alias<UserNotificationCenter, DesktopUserNotificationCenter>();
}

// What the user interface reads of the core services, each answered by the one instance that serves it.
void AppModule::configureServedInterfaces(Binder& binder) const
{
    binder.alias<SyncEnabler, SettingsManager>();
    binder.alias<EnvironmentSwitcher, SettingsManager>();
    binder.alias<QuotaProvider, APIClientManager>();
    binder.alias<PopoverFilesProvider, APIClientManager>();
    binder.alias<AlertSessionRefresherDelegate, APIClientManager>();
    // The share services are asked of the single manager on each resolution, not built here.
    binder.bind<PrivateShareService>(Scope::transient, [](std::shared_ptr<APIClientManager> manager) { return manager->privateShareService(); });
    binder.bind<PublicShareService>(Scope::transient, [](std::shared_ptr<APIClientManager> manager) { return manager->publicShareService(); });
    binder.bind<SyncStatusProvider>(Scope::transient,
        [](std::shared_ptr<Sync::SyncScheduler> scheduler) { return std::make_shared<SchedulerStatusProvider>(std::move(scheduler)); });
    binder.bind<SyncEventProvider>(Scope::transient,
        [](std::shared_ptr<Sync::SyncManager> manager) { return std::make_shared<SyncManagerEventProvider>(std::move(manager)); });
}

void AppModule::configureExtension(Binder& binder) const
{
    // The login observer has single scope and the extension manager transient. Both are made by
    // factories that receive the copied environment.
    binder.addBinding<ExtensionLoginObserver>(Scope::single,
        [environment = m_environment](Resolver& resolver) { return Factories::extensionLoginObserver(resolver, environment); });
    binder.addBinding<ExtensionManager>(Scope::transient,
        [environment = m_environment](Resolver& resolver) { return Factories::extensionManager(resolver, environment); });
}

} // namespace Orvella
