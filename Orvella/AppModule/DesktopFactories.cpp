/*
 * Builds the desktop services for the composition root: the shared settings suite, the crash and
 * metrics manager, the notification centre, and the file-manager extension manager with its login
 * observer. Each factory resolves its dependencies first and returns the first resolution error
 * unchanged before it builds anything. Both extension factories build their own `ExtensionManager`
 * through `newExtensionManager`, so the observer's manager and the resolved one are separate
 * objects.
 */
#include "Orvella/AppModule/AppModuleFactories.hpp"

#include "Orvella/AppModule/BITCrashManager.hpp"
#include "Orvella/AppModule/ExtensionLoginObserver.hpp"
#include "Orvella/AppModule/KeptBindings.hpp"
#include "Orvella/Debug/LaunchArguments.hpp"
#include "Orvella/InfoPlistTools/InfoPlistTools.hpp"
#include "Orvella/Popover/SyncEnabler.hpp"
#include "Orvella/Settings/CloudUserDefaults.hpp"
#include "Shared/SharedConstants.hpp"
#include "Platform/Desktop/DesktopNotifications.hpp"
#include "Platform/Desktop/ExtensionRegistry.hpp"

namespace Orvella {

// `m_isLoggedIn` is stored before the observation starts. Only values sent after construction
// reach the handler, so the login state at construction registers nothing.
ExtensionLoginObserver::ExtensionLoginObserver(
    std::shared_ptr<ExtensionManager> manager, const APIManager& apiManager, std::optional<Reactive::Property<bool>> syncEnabled)
    : m_manager(std::move(manager))
    , m_isLoggedIn(apiManager.isLoggedIn())
{
    // The handlers hold only a weak pointer. A value that arrives after the manager has ended is
    // dropped instead of keeping the manager alive.
    std::weak_ptr<ExtensionManager> weakManager = m_manager;
    m_observation = m_isLoggedIn.signal().observeValues([weakManager](bool loggedIn) {
        auto manager = weakManager.lock();
        if (!manager)
            return;
        if (loggedIn)
            manager->registerExtension();
        else
            manager->unregisterExtension();
    });
    if (syncEnabled)
        m_syncObservation = syncEnabled->signal().observeValues([weakManager, isLoggedIn = m_isLoggedIn](bool enabled) {
            if (auto manager = weakManager.lock(); manager && enabled && isLoggedIn.value())
                manager->enableExtension();
        });
}

ExtensionLoginObserver::~ExtensionLoginObserver()
{
    // Both observations end here, before the members they use are destroyed.
    m_observation.dispose();
    m_syncObservation.dispose();
}

namespace Factories {

namespace {

// A failed resolution of the notices or of the centre gives `nullptr` in the configuration, not an
// error. This factory therefore cannot fail.
std::shared_ptr<ExtensionManager> newExtensionManager(Resolver& resolver, const AppModuleEnvironment& environment)
{
    // Without a place to tell, the extension that stays ended is only in the log.
    auto notices = resolver.resolve<SyncNotices>();
    auto center = resolver.resolve<UserNotificationCenter>();
    return std::make_shared<ExtensionManager>(ExtensionManager::Configuration {
        .bundleIdentifier = SharedConstants::glimmerdBundleIdentifier(),
        .extensionURL = environment.extensionURL.empty() ? ExtensionManager::defaultExtensionURL() : environment.extensionURL,
        .registry = environment.extensionRegistry ? environment.extensionRegistry
                                                  : std::make_shared<Platform::FileExtensionRegistry>(SharedConstants::groupContainerPath()),
        .mainScheduler = environment.mainQueue,
        .groupDirectory = SharedConstants::groupContainerPath(),
        .notices = notices ? *notices : nullptr,
        .center = center ? *center : nullptr,
    });
}

} // namespace

// The suite is opened at the group container path. If it cannot be opened, the launch gets
// `ServiceUnavailable`. The cloud defaults are registered before the suite is returned, so every
// reader sees them.
Made<Platform::UserDefaults> userDefaults(Resolver&)
{
    auto suite = Platform::UserDefaults::open(SharedConstants::groupContainerPath());
    if (!suite)
        return std::unexpected(Reactive::AnyError(ServiceUnavailable("Die gemeinsamen Einstellungen können nicht geöffnet werden.")));
    CloudUserDefaults::registerCloudDefaults(**suite);
    return *suite;
}

Made<BITHockeyManager> hockeyManager(Resolver& resolver, const AppModuleEnvironment& environment)
{
    auto settings = resolver.resolve<SettingsManager>();
    if (!settings)
        return failed(settings);
    auto crashManager = resolver.resolve<BITCrashManager>();
    if (!crashManager)
        return failed(crashManager);
    auto metrics = std::make_shared<BITMetricsManager>(BITMetricsManager::defaultLogFile(SharedConstants::applicationIdentifier()));
    auto manager = std::make_shared<BITHockeyManager>(std::move(metrics));
    manager->configureWithIdentifier(InfoPlistTools::hockeyAppIdentifier());

    // Metrics are off exactly while usage tracking is; the switch is set on the main queue.
    manager->setDisableMetricsManager(!(*settings)->enableUsageTracking().value());
    Reactive::CompositeDisposable bindings;
    std::weak_ptr<BITHockeyManager> weakManager = manager;
    bindings += (*settings)->enableUsageTracking().signal().observeValues([weakManager, mainQueue = environment.mainQueue](bool enabled) {
        mainQueue->schedule([weakManager, enabled] {
            if (auto manager = weakManager.lock())
                manager->setDisableMetricsManager(!enabled);
        });
    });

    // The crash settings change only when the launch argument is absent. In that case reports are
    // sent automatically and the user is not asked for details.
    if (!LaunchArguments::contains(*environment.launchArguments, LaunchArguments::doNotShowCrashDetailsDialogueArgument)) {
        (*crashManager)->setAutoSubmitCrashReport(true);
        (*crashManager)->setAskUserDetails(false);
    }
    // Started only after the identifier, the metrics switch and the crash settings are all in
    // place.
    manager->startManager();
    return keepingBindings(std::move(manager), std::move(bindings));
}

Made<DesktopUserNotificationCenter> userNotificationCenter(Resolver& resolver)
{
    auto notifications = resolver.resolve<Platform::DesktopNotifications>();
    if (!notifications)
        return failed(notifications);
    auto center = std::make_shared<DesktopUserNotificationCenter>(*notifications);
    // The container holds the delegate; the centre only points at it.
    auto delegate = resolver.injectOptional<UserNotificationCenterDelegate>();
    if (!delegate)
        return failed(delegate);
    if (*delegate)
        center->setDelegate(std::shared_ptr<const UserNotificationCenterDelegate>(*delegate));
    return center;
}

Made<ExtensionManager> extensionManager(Resolver& resolver, const AppModuleEnvironment& environment)
{
    auto apiManager = resolver.resolve<APIManager>();
    if (!apiManager)
        return failed(apiManager);
    // Resolving the observer first means that every resolved extension manager comes with one
    // login observer.
    auto observer = resolver.resolve<ExtensionLoginObserver>();
    if (!observer)
        return failed(observer);
    return newExtensionManager(resolver, environment);
}

Made<ExtensionLoginObserver> extensionLoginObserver(Resolver& resolver, const AppModuleEnvironment& environment)
{
    auto apiManager = resolver.resolve<APIManager>();
    if (!apiManager)
        return failed(apiManager);
    auto syncEnabler = resolver.resolve<SyncEnabler>();
    if (!syncEnabler)
        return failed(syncEnabler);
    // Wraps the enabler's state in a `Property` so that the observer can subscribe to its changes.
    return std::make_shared<ExtensionLoginObserver>(
        newExtensionManager(resolver, environment), **apiManager, Reactive::Property<bool>((*syncEnabler)->isSyncEnabled()));
}

} // namespace Factories

} // namespace Orvella
