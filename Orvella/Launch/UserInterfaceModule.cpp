/*
 * Registers the user interface's parts with a dependency binder: system seams, the popover's view
 * model, contents and window, the status item, the login, password and preferences windows, the
 * debug model, and the navigator with its aliases. Single-scope bindings give one shared instance,
 * while transient ones build a new one on each resolve. Windows are reached through factory
 * closures that hold the resolver, so the navigator, the popover visibility controller and the
 * password holder build a window only when it is first asked for. A window that cannot be built
 * logs the reason and ends the program through resolvedOrStop.
 */
#include "Orvella/Launch/UserInterfaceModule.hpp"

#include "Orvella/AppModule/AppModuleFactories.hpp"
#include "Orvella/AppModule/KeptBindings.hpp"
#include "Orvella/AppModule/PopoverContentBinding.hpp"
#include "Orvella/AppModule/SyncEventProvider.hpp"
#include "Orvella/Credentials/CredentialHolder.hpp"
#include "Orvella/Debug/DebugViewModel.hpp"
#include "Orvella/Launch/PasswordWindowHolder.hpp"
#include "Orvella/Launch/PopoverContent.hpp"
#include "Orvella/Launch/WeakNavigator.hpp"
#include "Orvella/Popover/PopoverViewModel.hpp"
#include "Orvella/Resolver/Resolver.hpp"
#include "Orvella/Settings/SettingsManager.hpp"
#include "Shared/SharedConstants.hpp"
#include "Shared/ThemeType.hpp"
#include "Orvella/StatusItem/StatusItemViewModel.hpp"
#include "Orvella/Tracking/TrackingManager.hpp"
#include "Orvella/UI/Debug/DebugViewController.hpp"
#include "Orvella/UI/Login/LoginWindowController.hpp"
#include "Orvella/UI/Navigator/Navigator.hpp"
#include "Orvella/UI/Navigator/VisibilityNavigatorWindows.hpp"
#include "Orvella/UI/Popover/LoggedOutPopoverViewController.hpp"
#include "Orvella/UI/Popover/PopoverViewController.hpp"
#include "Orvella/UI/Preferences/AccountPreferencesViewController.hpp"
#include "Orvella/UI/Preferences/FeedbackPreferencesViewController.hpp"
#include "Orvella/UI/Preferences/GeneralPreferencesViewController.hpp"
#include "Orvella/UI/Preferences/PreferencesWindowController.hpp"
#include "Orvella/UI/Presentation/IconFactory.hpp"
#include "Orvella/UI/Presentation/QtAlertPresenter.hpp"
#include "Orvella/UI/Presentation/QtPasteboard.hpp"
#include "Orvella/UI/Presentation/QtWorkspace.hpp"
#include "Orvella/UI/StatusItem/StatusItemController.hpp"
#include "Orvella/UI/StatusItem/StatusItemMenu.hpp"
#include "Orvella/UI/Windows/PopoverWindow.hpp"
#include "Orvella/Windows/PopoverVisibilityController.hpp"
#include "Platform/Foundation/UserFolders.hpp"

#include <QObject>

#include <cstdlib>

namespace Orvella {

namespace {

// The password window asks again for a known user only.
struct NoStoredUserName final : Reactive::Error {
    // Returned as the error of the RequestPasswordWindowController binding when
    // requestPasswordUserName finds no name, so resolving that controller fails instead of
    // building a window for nobody.
    [[nodiscard]] std::string description() const override { return "Es ist kein Benutzername gespeichert, dessen Passwort erfragt werden könnte."; }
};

using NavigatorWindowsOverControllers = VisibilityNavigatorWindows<LoginWindowController, PreferencesWindowController>;

// A window the user asked for that cannot be built leaves the program half
// working; it ends with the reason instead.
template<class Key>
std::shared_ptr<Key> resolvedOrStop(Resolver& resolver)
{
    // The resolution holds either the instance or an error carrying the binding's key; on error
    // the message names that key and reason, is logged and then ends the program, so the function
    // returns only a resolved instance.
    auto resolution = resolver.resolve<Key>();
    if (!resolution) {
        const std::string message = "Ein Fenster der Anwendung (" + resolution.error().key() + ") kann nicht gebaut werden: "
            + resolution.error().description();
        Platform::Log::failure(message);
        fatalError(message);
    }
    return *resolution;
}

// Returns the QObject only when the any holds exactly a QObject*; std::any_cast matches the exact
// stored type, so an any holding, say, a QWidget* or anything else yields nullptr.
QObject* senderObject(const std::any& sender)
{
    if (const auto* object = std::any_cast<QObject*>(&sender))
        return *object;
    return nullptr;
}

// An empty home directory falls back to the root folder, so the account preferences always get a
// non-empty path.
std::filesystem::path homeFolder()
{
    auto home = Platform::homeDirectory();
    return home.empty() ? std::filesystem::path("/") : home;
}

void bindSeams(Binder& binder)
{
    // These four seams are single-scope: every consumer resolved from this binder shares one icon
    // factory, workspace, pasteboard and alert presenter.
    binder.addBinding<IconFactory>(Scope::single, [](Resolver&) { return std::make_shared<IconFactory>(); });
    // A failed AlertPresenter resolution does not fail this binding; the workspace is then built
    // with a null presenter.
    binder.addBinding<Workspace>(Scope::single, [](Resolver& resolver) {
        auto alerts = resolver.resolve<AlertPresenter>();
        return std::make_shared<QtWorkspace>(QDBusConnection::sessionBus(), QtWorkspace::Opener {}, alerts ? *alerts : nullptr);
    });
    binder.addBinding<Pasteboard>(Scope::single, [](Resolver&) { return std::make_shared<QtPasteboard>(); });
    binder.addBinding<AlertPresenter>(Scope::single, [](Resolver&) { return std::make_shared<QtAlertPresenter>(); });
}

void bindPopover(Binder& binder, const UserInterfaceEnvironment& environment)
{
    // Transient: each resolve, e.g. each new logged-in popover content, builds its own model and
    // its own filtered stream of sync events.
    binder.bind<PopoverViewModel>(Scope::transient,
        [environment](std::shared_ptr<ClientConfiguration> configuration, std::shared_ptr<SyncEnabler> syncEnabler,
            std::shared_ptr<QuotaProvider> quota, std::shared_ptr<PopoverFilesProvider> files, std::shared_ptr<Navigator> navigator,
            std::shared_ptr<SyncStatusProvider> status, std::shared_ptr<SettingsManager> settings, std::shared_ptr<SyncEventProvider> syncEvents,
            std::shared_ptr<SyncNotices> notices) {
            // Each change a run carried out is a file the recent list may now hold.
            auto filesChanged = syncEvents->syncEvents()
                                    .filter([](const Sync::SyncEventPair& event) { return event.first.isFinished() && !event.second.isInvalid(); })
                                    .map([](const Sync::SyncEventPair&) { return Reactive::Unit {}; });
            // The cloud folder is read from the settings property each time the model asks, so a
            // moved folder shows in later rows.
            return std::make_shared<PopoverViewModel>(
                PopoverViewModel::Services {
                    .configuration = std::move(configuration),
                    .syncEnabler = std::move(syncEnabler),
                    .quotaProvider = std::move(quota),
                    .fileProvider = std::move(files),
                    .navigator = std::make_shared<WeakNavigator>(navigator),
                    .syncStatusProvider = std::move(status),
                    .cloudFolder = std::make_shared<PropertyCloudFolderLocation>(settings->cloudFolderURL()),
                    .notices = std::move(notices),
                    .filesChanged = std::move(filesChanged),
                },
                PopoverViewModel::Schedulers { .ui = environment.uiScheduler, .mainQueue = environment.mainQueue });
        });
    // The popover controller is created with new and handed to the content, which gives it up
    // through release when the window takes it.
    binder.bind<LoggedInPopoverContent>(Scope::transient,
        [quit = environment.quit](std::shared_ptr<PopoverViewModel> model, std::shared_ptr<Navigator> navigator, std::shared_ptr<IconFactory> icons) {
            return std::make_shared<LoggedInPopoverContent>(
                new PopoverViewController(std::move(model), std::make_shared<WeakNavigator>(navigator), std::move(icons), quit));
        });
    // The logged-out controller gets the configuration by reference, taken from the shared
    // configuration this closure holds.
    binder.bind<LoggedOutPopoverContent>(Scope::transient,
        [quit = environment.quit](std::shared_ptr<ClientConfiguration> configuration, std::shared_ptr<Navigator> navigator) {
            return std::make_shared<LoggedOutPopoverContent>(
                new LoggedOutPopoverViewController(*configuration, std::make_shared<WeakNavigator>(navigator), quit));
        });
    // One popover for the process; its content follows the login state.
    binder.addBinding<PopoverWindow>(Scope::single, [mainQueue = environment.mainQueue](Resolver& resolver) -> Factories::Made<PopoverWindow> {
        // Without an API manager there is no login state to follow, so the window binding fails
        // with that error; resolvedOrStop then ends the program when the popover is first shown.
        auto apiManager = resolver.resolve<APIManager>();
        if (!apiManager)
            return std::unexpected(Reactive::AnyError(apiManager.error()));
        auto window = std::make_shared<PopoverWindow>();
        // The binding ends before the window goes (the kept bindings' order).
        PopoverWindow* target = window.get();
        // A raw pointer rather than the shared window, so the closure kept among the bindings adds
        // no owner to the window it updates.
        Reactive::CompositeDisposable bindings;
        // Each login state value from isLoggedIn, delivered on the main queue, resolves the
        // matching content type and places its released widget in the window, swapping logged-in
        // and logged-out views as the state changes.
        bindings += bindPopoverContent<PopoverContent, LoggedInPopoverContent, LoggedOutPopoverContent>(resolver, (*apiManager)->isLoggedIn(),
            mainQueue, [target](std::shared_ptr<PopoverContent> content) { target->setContent(content->release()); });
        // The window is returned together with its bindings, so they stay active while the window
        // lives.
        return keepingBindings(std::move(window), std::move(bindings));
    });
    // The controller gets a factory rather than a window, so the PopoverWindow and its login-state
    // binding are built on the first call, not when the controller is built.
    binder.addBinding<PopoverVisibilityController>(Scope::single, [mainQueue = environment.mainQueue](Resolver& resolver) {
        return std::make_shared<PopoverVisibilityController>(
            [&resolver]() -> std::shared_ptr<StatusPopover> { return resolvedOrStop<PopoverWindow>(resolver); }, mainQueue);
    });
}

void bindStatusItem(Binder& binder, const UserInterfaceEnvironment& environment)
{
    // Transient, but the controller below is single, so in practice the one controller holds the
    // one model built for it.
    binder.bind<StatusItemViewModel>(Scope::transient,
        [](std::shared_ptr<SyncStatusProvider> status, std::shared_ptr<StatusItemNavigator> navigator, std::shared_ptr<APIManager> apiManager) {
            return std::make_shared<StatusItemViewModel>(std::move(status), std::move(navigator), apiManager->isLoggedIn());
        });
    // The status item controller is single: the context menu below is built once, with the client
    // name read at that time.
    binder.bind<StatusItemController>(Scope::single,
        [quit = environment.quit](std::shared_ptr<StatusItemViewModel> model, std::shared_ptr<IconFactory> icons,
            std::shared_ptr<ClientConfiguration> configuration, std::shared_ptr<Navigator> navigator,
            std::shared_ptr<SyncStatusProvider> status, std::shared_ptr<SyncEnabler> syncEnabler, std::shared_ptr<APIManager> apiManager) {
            auto controller = std::make_shared<StatusItemController>(std::move(model), std::move(icons));
            controller->setContextMenu(std::make_unique<StatusItemMenu>(StatusItemMenu::Services {
                .clientName = configuration->clientName(),
                .actions = std::make_shared<WeakNavigator>(navigator),
                .syncStatus = std::move(status),
                .syncEnabler = std::move(syncEnabler),
                .isLoggedIn = apiManager->isLoggedIn(),
                .quit = quit,
            }));
            return controller;
        });
}

void bindWindows(Binder& binder)
{
    // Transient: every resolve builds a fresh model, reading the last logged-in user name as it is
    // at that moment.
    binder.bind<LoginWindowController>(Scope::transient,
        [](std::shared_ptr<SettingsManager> settings, std::shared_ptr<ClientConfiguration> configuration, std::shared_ptr<APIManager> apiManager,
            std::shared_ptr<ThemeType> theme, std::shared_ptr<TrackingManager> tracking, std::shared_ptr<Navigator> navigator) {
            auto model = std::make_shared<LoginViewModel>(LoginViewModel::Services {
                .configuration = configuration,
                .isLoggedIn = apiManager->isLoggedIn(),
                .lastUserName = settings->lastLoggedInUserName().value(),
                .login = loginOperation(apiManager),
                .tracking = std::move(tracking),
            });
            return std::make_shared<LoginWindowController>(std::move(model), std::move(theme), std::make_shared<WeakNavigator>(navigator));
        });

    // Built through resolver.construct so the factory can fail with its own error instead of
    // always producing a controller.
    binder.addBinding<RequestPasswordWindowController>(Scope::transient, [](Resolver& resolver) {
        return Factories::made(resolver.construct([&resolver](std::shared_ptr<SettingsManager> settings, std::shared_ptr<ClientConfiguration> configuration,
                                      std::shared_ptr<APIManager> apiManager, std::shared_ptr<ThemeType> theme,
                                      std::shared_ptr<TrackingManager> tracking,
                                      std::shared_ptr<CredentialHolder> credentials) -> Factories::Made<RequestPasswordWindowController> {
            // The user name comes from the stored last name and the stored credentials; when
            // requestPasswordUserName yields none, the resolve fails with NoStoredUserName.
            auto userName = requestPasswordUserName(settings->lastLoggedInUserName().value(), credentials->credentials().value());
            if (!userName)
                return std::unexpected(Reactive::AnyError(NoStoredUserName {}));
            auto model = std::make_shared<RequestPasswordViewModel>(RequestPasswordViewModel::Services {
                .clientName = configuration->clientName(),
                .lastUserName = *userName,
                .login = loginOperation(apiManager),
                .logout = [apiManager] { apiManager->logout(); },
                .help =
                    [&resolver] {
                        // The navigator is resolved when help is pressed, not when the window is
                        // built; if it cannot be resolved the press does nothing.
                        if (auto navigator = resolver.resolve<Navigator>())
                            (*navigator)->openHelpURL(nullptr);
                    },
                .tracking = tracking,
            });
            return std::make_shared<RequestPasswordWindowController>(std::move(model), std::move(theme), std::move(tracking));
        }));
    });

    // Each pane is built by its closure when the preferences window calls it, so settings values
    // are read at that time, not when the controller is built.
    binder.bind<PreferencesWindowController>(Scope::transient,
        [](std::shared_ptr<SettingsManager> settings, std::shared_ptr<ClientConfiguration> configuration, std::shared_ptr<APIManager> apiManager,
            std::shared_ptr<Navigator> navigator, std::shared_ptr<Workspace> workspace, std::shared_ptr<AlertPresenter> alerts) {
            auto actions = std::make_shared<WeakNavigator>(navigator);
            return std::make_shared<PreferencesWindowController>(standardPreferences(
                [settings, actions]() -> QWidget* {
                    return new GeneralPreferencesViewController(std::make_shared<GeneralPreferencesViewModel>(settings->shouldLaunchOnStartup(),
                                                                    settings->enableDesktopNotifications(), settings->enableUsageTracking()),
                        actions);
                },
                [settings, configuration, apiManager, actions, workspace, alerts]() -> QWidget* {
                    // The logout action takes its sender as std::any and turns it into a QObject
                    // through senderObject, which gives nullptr for any other stored type.
                    auto model = std::make_shared<AccountPreferencesViewModel>(AccountPreferencesViewModel::Services {
                        .configuration = configuration,
                        .isLoggedIn = apiManager->isLoggedIn(),
                        .customerEmail = customerEmail(*apiManager),
                        .cloudFolderURL = &settings->cloudFolderURL(),
                        .fileManager = std::make_shared<SystemCloudFolderFileManager>(),
                        .logout = [actions](const std::any& sender) { actions->logout(senderObject(sender)); },
                        .showLoginWindow = [actions] { actions->showLoginWindow(nullptr); },
                        .homeFolder = homeFolder(),
                    });
                    return new AccountPreferencesViewController(std::move(model),
                        { .workspace = workspace, .folderChooser = std::make_shared<QtFolderChooser>(), .alertPresenter = alerts });
                },
                [actions]() -> QWidget* { return new FeedbackPreferencesViewController(actions); },
                [actions](QObject* sender) { actions->showDebugPreferences(sender); }));
        });

    // Transient debug model built from its constructor arguments SyncEventProvider and
    // EnvironmentSwitcher, so each debug sheet gets a fresh model.
    binder.bind<DebugViewModel, DebugViewModel, SyncEventProvider, EnvironmentSwitcher>(Scope::transient);
}

void bindNavigator(Binder& binder, const UserInterfaceEnvironment& environment)
{
    // The login and preferences controllers themselves take a Navigator; resolving them only
    // inside these closures, when a window is asked for, keeps building the single Navigator from
    // needing itself.
    binder.addBinding<Navigator>(Scope::single, [environment](Resolver& resolver) {
        return resolver.construct([&resolver, environment](std::shared_ptr<Workspace> workspace, std::shared_ptr<Pasteboard> pasteboard,
                                      std::shared_ptr<AlertPresenter> alerts, std::shared_ptr<UserNotificationCenter> notifications,
                                      std::shared_ptr<ClientConfiguration> configuration, std::shared_ptr<APIManager> apiManager,
                                      std::shared_ptr<PublicShareService> publicShares, std::shared_ptr<PrivateShareService> privateShares,
                                      std::shared_ptr<Sync::FileStore> fileStore, std::shared_ptr<SettingsManager> settings,
                                      std::shared_ptr<PopoverVisibilityController> popover) {
            auto windows = std::make_shared<NavigatorWindowsOverControllers>(NavigatorWindowsOverControllers::Factories {
                .login = [&resolver] { return resolvedOrStop<LoginWindowController>(resolver); },
                .preferences = [&resolver] { return resolvedOrStop<PreferencesWindowController>(resolver); },
                .sheet = [&resolver](NavigatorWindows::PreferencesSheet sheet) -> QWidget* {
                    // The debug sheet gets the debug view; any other sheet value gets the proxy
                    // preferences view.
                    if (sheet == NavigatorWindows::PreferencesSheet::debug)
                        return new DebugViewController(resolvedOrStop<DebugViewModel>(resolver));
                    return new ProxyPreferencesViewController(resolvedOrStop<SettingsManager>(resolver));
                },
                .popover = std::move(popover),
                .activate = environment.activate,
            });
            // cloudFolderURL is a closure, so each call reads the folder currently in the
            // settings.
            return std::make_shared<Navigator>(Navigator::Services {
                .windows = std::move(windows),
                .workspace = std::move(workspace),
                .pasteboard = std::move(pasteboard),
                .alerts = std::move(alerts),
                .notificationCenter = std::move(notifications),
                .configuration = std::move(configuration),
                .apiManager = std::move(apiManager),
                .publicShareService = std::move(publicShares),
                .privateShareService = std::move(privateShares),
                .fileStore = std::move(fileStore),
                .cloudFolderURL = [settings] { return settings->cloudFolderURL().value(); },
                // No updater is built into this application.
                .checkForUpdates = {},
                .uiScheduler = environment.uiScheduler,
                .mainQueue = environment.mainQueue,
            });
        });
    });
    // All four interfaces resolve to the same single Navigator instance rather than to separate
    // ones.
    binder.alias<NavigatorActions, Navigator>();
    binder.alias<StatusItemNavigator, Navigator>();
    binder.alias<PopoverNavigator, Navigator>();
    binder.alias<ShareDurationNavigator, Navigator>();

    // The holder gets a factory that passes resolution errors through, e.g. NoStoredUserName,
    // instead of ending the program; the controller is transient, so each call builds a new
    // window.
    binder.addBinding<PasswordWindowNavigator>(Scope::single, [environment](Resolver& resolver) {
        return std::make_shared<PasswordWindowHolder>(
            [&resolver]() -> std::expected<std::shared_ptr<PasswordWindow>, Reactive::AnyError> {
                auto controller = resolver.resolve<RequestPasswordWindowController>();
                if (!controller)
                    return std::unexpected(Reactive::AnyError(controller.error()));
                return std::make_shared<RequestPasswordWindow>(*controller);
            },
            environment.activate, environment.mainQueue);
    });
}

} // namespace

// The environment is taken by value and copied into the binding closures, so it outlives this
// call.
void registerUserInterface(Binder& binder, UserInterfaceEnvironment environment)
{
    bindSeams(binder);
    bindPopover(binder, environment);
    bindStatusItem(binder, environment);
    bindWindows(binder);
    bindNavigator(binder, environment);
}

} // namespace Orvella
