/*
 * Turns user requests from the menus and the popover into desktop work: opening web pages and the
 * cloud folder, showing the login and preferences windows, logging out, revealing files, copying
 * share links, and presenting share dialogs and error alerts. Each method works only through the
 * services given to the constructor. Workspace and pasteboard work is handed to the UI scheduler,
 * and each closure captures the services it needs rather than the navigator. Share requests go to
 * the share flow along with a weak pointer to the navigator. Because weak_from_this and
 * shared_from_this are used, the navigator must be owned by a shared_ptr.
 */
#include "Orvella/UI/Navigator/Navigator.hpp"

#include "Orvella/Popover/PopoverViewModel.hpp"
#include "Orvella/Sharing/AlertPresentableError.hpp"
#include "Orvella/UI/ShareDialogs/PrivateShareViewController.hpp"
#include "Orvella/UI/ShareDialogs/ShareDurationViewController.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Quarlink/Errors/PresentableError.hpp"

#include <algorithm>
#include <cctype>

#include <QFontMetrics>
#include <QGuiApplication>
#include <QVBoxLayout>
#include <QWidget>

namespace Orvella {

namespace {

// What the title bar needs to show the window's whole title as the desktop
// writes it (the brand's name after it) beside the window's buttons; window
// managers mostly draw titles in bold.
int titleBarWidth(const QWidget& window)
{
    // Room added for the buttons beside the title text.
    constexpr int windowButtons = 120;
    QString title = window.windowTitle();
    const QString brand = QGuiApplication::applicationDisplayName();
    // The brand is appended only when the title does not already end with it. For example,
    // "Freigeben: a.txt" with brand "X" is measured as "Freigeben: a.txt — X", while a title that
    // already ends in "X" is measured as it stands.
    if (!brand.isEmpty() && !title.endsWith(brand)) {
        title += QStringLiteral(" \u2014 ") + brand;
    }
    QFont font = window.font();
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(title) + windowButtons;
}

// An address the service hands over is given to the desktop only as a web
// page: https, or http on this machine (the bundled local service). Anything
// else (a file, a script, a handler of another program) is never opened.
bool isWebPageOfTheService(const Platform::URL& url)
{
    std::string scheme = url.scheme();
    // The scheme is lowercased first, so "HTTPS" and "Http" are compared the same way as "https"
    // and "http".
    std::ranges::transform(scheme, scheme.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // A URL with no host, or with an empty host such as a file URL, is turned down before its
    // scheme is even looked at.
    if (!url.host() || url.host()->empty())
        return false;
    if (scheme == "https")
        return true;
    const auto& host = *url.host();
    return scheme == "http" && (host == "127.0.0.1" || host == "localhost" || host == "::1" || host == "[::1]");
}

} // namespace

// The share flow is filled from m_services and not from the moved-from parameter, so it relies on
// m_services being initialized before m_shareFlow.
Navigator::Navigator(Services services)
    : m_services(std::move(services))
    , m_shareFlow({ .publicShareService = m_services.publicShareService,
          .privateShareService = m_services.privateShareService,
          .uiScheduler = m_services.uiScheduler })
{
}

// The scheduler's return value is deliberately discarded, so the work cannot be cancelled from
// here.
void Navigator::onUIThread(std::function<void()> work) const
{
    (void)m_services.uiScheduler->schedule(std::move(work));
}

void Navigator::open(const Platform::URL& url) const
{
    // The workspace and the URL are captured by value, so the scheduled work never touches the
    // navigator itself.
    onUIThread([workspace = m_services.workspace, url] { workspace->open(url); });
}

void Navigator::closeLoginWindowIfSentFromIt(QObject* sender) const
{
    auto* view = qobject_cast<QWidget*>(sender);
    if (view == nullptr) {
        return;
    }
    // The comparison is by address only: a sender whose top-level window is the login window hides
    // it, and a sender in any other window leaves it alone.
    const void* loginWindow = m_services.windows->loginWindow();
    if (loginWindow != nullptr && static_cast<const void*>(view->window()) == loginWindow) {
        m_services.windows->hideLoginWindow();
    }
}

void Navigator::openCloudFolder(QObject* sender)
{
    // This runs before open, so a click from the login window hides that window first.
    closeLoginWindowIfSentFromIt(sender);
    open(m_services.cloudFolderURL());
}

void Navigator::openHelpURL(QObject*) { open(m_services.configuration->helpURL()); }
void Navigator::openContactURL(QObject*) { open(m_services.configuration->contactURL()); }
void Navigator::openImprintURL(QObject*) { open(m_services.configuration->imprintURL()); }
void Navigator::openDataProtectionURL(QObject*) { open(m_services.configuration->dataProtectionURL()); }
void Navigator::openPasswordForgottenURL(QObject*) { open(m_services.configuration->forgotPasswordURL()); }

void Navigator::openRegistration(QObject*)
{
    // When the configuration offers no registration address, the request does nothing.
    if (const auto& registration = m_services.configuration->registrationURL()) {
        open(*registration);
    }
}

void Navigator::openHomePageURL(QObject*)
{
    // The web login link arrives on the API client's thread; a failure shows nothing.
    std::weak_ptr<Navigator> weak = weak_from_this();
    // The callback holds only a weak pointer, so a navigator that has been destroyed before the
    // address arrives is not kept alive and nothing is opened. The address is checked before the
    // pointer is locked, so a rejected address is logged even if the navigator is gone.
    m_services.apiManager->loginHashURL().startWithValues([weak](const Platform::URL& url) {
        if (!isWebPageOfTheService(url)) {
            Platform::Log::failure("Die Anmeldeadresse des Dienstes wird nicht geöffnet: " + url.absoluteString());
            return;
        }
        if (auto self = weak.lock()) {
            self->open(url);
        }
    });
}

void Navigator::showPreferencesWindow(QObject* sender)
{
    closeLoginWindowIfSentFromIt(sender);
    m_services.windows->showPreferencesWindow();
}

void Navigator::showLoginWindow(QObject*) { m_services.windows->showLoginWindow(); }

void Navigator::checkForUpdates(QObject* sender)
{
    if (m_services.checkForUpdates) {
        m_services.checkForUpdates(sender);
    }
}

void Navigator::showProxyPreferences(QObject* sender)
{
    // Both sheet entry points show the window first, so the sheet is always presented on a shown
    // preferences window.
    showPreferencesWindow(sender);
    m_services.windows->presentPreferencesSheet(NavigatorWindows::PreferencesSheet::proxy);
}

void Navigator::showDebugPreferences(QObject* sender)
{
    showPreferencesWindow(sender);
    m_services.windows->presentPreferencesSheet(NavigatorWindows::PreferencesSheet::debug);
}

Alert Navigator::logoutAlert(const std::string& clientName)
{
    // Index 1 is "Abbrechen", so only the first button ("Ok") confirms.
    return Alert {
        .messageText = "Aus " + clientName + " abmelden",
        .informativeText = "Möchten Sie diesen Computer aus der " + clientName + " abmelden?",
        .style = AlertStyle::warning,
        .buttons = { "Ok", "Abbrechen" },
        .cancelButton = 1,
    };
}

void Navigator::logout(QObject*)
{
    // The windows are activated before runModal blocks.
    m_services.windows->activate();
    // Logging out and showing the login window happen only when the first button is chosen. Any
    // other answer leaves the session as it was.
    if (m_services.alerts->runModal(logoutAlert(m_services.configuration->clientName())) == AlertPresenter::firstButton) {
        m_services.apiManager->logout();
        m_services.windows->showLoginWindow();
    }
}

void Navigator::togglePopover(const std::any& sender) { m_services.windows->togglePopover(sender); }

void Navigator::revealInFinder(const Sync::File& file)
{
    // When localPath yields nothing for the file's path under the cloud folder, nothing is
    // revealed.
    if (auto path = localPath(m_services.cloudFolderURL(), file.path())) {
        onUIThread([workspace = m_services.workspace, path = std::move(*path)] { workspace->revealFile(path); });
    }
}

void Navigator::copyPublicLink(const Platform::URL& url)
{
    onUIThread([pasteboard = m_services.pasteboard, notifications = m_services.notificationCenter, url] {
        // The old contents are cleared before both the URL and its string form are written, and
        // the notification is sent only after the writes.
        pasteboard->clearContents();
        pasteboard->writeURL(url);
        pasteboard->setString(url.absoluteString());
        notifications->deliver("Freigabe erfolgreich", "Der Link zur Freigabe wurde in Ihre Zwischenablage kopiert.");
    });
}

Alert Navigator::errorAlert(const Reactive::AnyError& error)
{
    // The checks run in order: an AlertPresentableError keeps its own style, a Quarlink
    // PresentableError is shown as a warning, and any other error falls back to "Fehler" with its
    // description. An error that matches both types takes the first branch.
    if (const auto* presentable = error.as<AlertPresentableError>()) {
        return Alert { .messageText = presentable->alertSubject(), .informativeText = presentable->alertReason(), .style = presentable->alertStyle() };
    }
    if (const auto* presentable = error.as<Quarlink::PresentableError>()) {
        return Alert { .messageText = presentable->subject(), .informativeText = presentable->reason(), .style = AlertStyle::warning };
    }
    return Alert { .messageText = "Fehler", .informativeText = error.description(), .style = AlertStyle::warning };
}

void Navigator::presentError(const Reactive::AnyError& error)
{
    m_services.windows->activate();
    (void)m_services.alerts->runModal(errorAlert(error));
}

QWidget* Navigator::presentInWindow(QWidget* content, const std::string& title)
{
    // WA_DeleteOnClose deletes the window on closing, and with it the content, which the layout
    // reparents into the window.
    auto* window = new QWidget;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QString::fromStdString(title));
    (new QVBoxLayout(window))->addWidget(content);
    window->show();
    // Only now: a dialog may put its own title on the window as it is shown.
    window->setMinimumWidth(std::max(window->minimumWidth(), titleBarWidth(*window)));
    window->raise();
    window->activateWindow();
    m_services.windows->activate();
    return window;
}

void Navigator::sharePublicLink(Sync::FileRef file)
{
    m_shareFlow.share(ShareEntry::publicLink, file, weak_from_this());
}

void Navigator::presentPublicLinkDialog(const Sync::FileRef& file)
{
    // The dialog starts at the Medium lifetime and holds a strong pointer to the navigator through
    // shared_from_this.
    auto* controller = new ShareDurationViewController(ShareDurationViewModel {
        .lifetime = Sync::ShareLifetime::Medium,
        .file = file,
        .shareService = m_services.publicShareService,
        .fileStore = m_services.fileStore,
        .navigator = shared_from_this(),
        .userNotificationCenter = m_services.notificationCenter,
        .uiScheduler = m_services.uiScheduler,
    });
    presentInWindow(controller, "Freigeben: " + std::string(file->fileName()));
}

void Navigator::sharePrivately(Sync::FileRef file)
{
    m_shareFlow.share(ShareEntry::privateShare, file, weak_from_this());
}

void Navigator::presentPrivateShareDialog(const Sync::FileRef& file)
{
    auto viewModel = std::make_shared<PrivateShareViewModel>(file,
        PrivateShareViewModel::Services {
            .notificationCenter = m_services.notificationCenter,
            .shareService = m_services.privateShareService,
            .fileStore = m_services.fileStore,
            .uiScheduler = m_services.uiScheduler,
        });
    auto* controller = new PrivateShareViewController(std::move(viewModel), m_services.alerts, m_services.mainQueue);
    // The dialog puts its own title on the window as it is shown.
    presentInWindow(controller, std::string(file->fileName()) + " freigeben");
}

} // namespace Orvella
