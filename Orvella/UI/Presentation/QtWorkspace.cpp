/*
 * Opens addresses and reveals files for the workspace, all through one opener function and an
 * optional alert presenter. `open` and every fallback go through `openOrTell`. It logs an address
 * no program took, and it shows a modal alert only for a local one. `revealFile` asks the file
 * manager over the bus without blocking. The reply handler captures copies of the opener, the
 * alert presenter and the folder, so it does not depend on the `QtWorkspace` still existing when
 * the reply arrives.
 */
#include "Orvella/UI/Presentation/QtWorkspace.hpp"

#include "Platform/Foundation/Log.hpp"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>

namespace Orvella {

namespace {

// Opens `url`; a folder (or any local address) no program took is told in an alert.
void openOrTell(const QtWorkspace::Opener& opener, const std::shared_ptr<AlertPresenter>& alerts, const QUrl& url)
{
    if (opener(url))
        return;
    Platform::Log::failure("No program opened " + url.toString().toStdString());
    // A web address no program took is only logged. `alerts` may be null, and then nothing is
    // shown.
    if (alerts && url.isLocalFile())
        alerts->runModal(QtWorkspace::folderNotOpened(url));
}

} // namespace

QtWorkspace::QtWorkspace(QDBusConnection bus, Opener opener, std::shared_ptr<AlertPresenter> alerts)
    : m_bus(std::move(bus))
    , m_opener(opener ? std::move(opener) : Opener([](const QUrl& url) { return QDesktopServices::openUrl(url); }))
    , m_alerts(std::move(alerts))
{
}

Alert QtWorkspace::folderNotOpened(const QUrl& folder)
{
    return { .messageText = "Der Ordner konnte nicht geöffnet werden",
        .informativeText = "Auf diesem Computer ist kein Programm eingerichtet, das „" + folder.toLocalFile().toStdString()
            + "“ öffnet. Installieren Sie einen Dateimanager (und das Paket „xdg-utils“) und versuchen Sie es erneut.",
        .style = AlertStyle::warning };
}

void QtWorkspace::open(const Platform::URL& url)
{
    openOrTell(m_opener, m_alerts, QUrl(QString::fromStdString(url.absoluteString())));
}

void QtWorkspace::revealFile(const std::string& path)
{
    const QString filePath = QString::fromStdString(path);
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(filePath).absolutePath());
    if (!m_bus.isConnected()) {
        openOrTell(m_opener, m_alerts, folder);
        return;
    }
    auto message = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("ShowItems"));
    // ShowItems takes the list of file URIs and a startup id, sent here as an empty string.
    message << QStringList { QUrl::fromLocalFile(filePath).toString() } << QString();
    // The watcher has no parent, and it is freed by `deleteLater` on both reply paths.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [opener = m_opener, alerts = m_alerts, folder](QDBusPendingCallWatcher* call) {
        QDBusPendingReply<> reply = *call;
        // An error, including no service registered under that name, falls back to opening the
        // folder.
        if (reply.isError()) {
            Platform::Log::failure("The file manager did not show the file (" + reply.error().message().toStdString()
                + "); opening its folder");
            call->deleteLater();
            openOrTell(opener, alerts, folder);
            return;
        }
        call->deleteLater();
    });
}

} // namespace Orvella
