#pragma once

#include "Orvella/Presentation/AlertPresenter.hpp"
#include "Orvella/Presentation/Workspace.hpp"

#include <QDBusConnection>
#include <QUrl>

#include <functional>
#include <memory>

namespace Orvella {

// The workspace on a freedesktop.org desktop: addresses go to
// `QDesktopServices`; a file is revealed with the file manager's
// org.freedesktop.FileManager1.ShowItems over the session bus, asked without
// blocking; when no bus, no file manager or an error answers, its folder is
// opened instead. A folder no program opens (no file manager installed) is
// told in an alert, never dropped without a word.
class QtWorkspace final : public Workspace {
public:
    // Whether a program took the address.
    using Opener = std::function<bool(const QUrl&)>;

    // `opener` opens an address (`QDesktopServices::openUrl` by default);
    // `alerts` tells that a folder could not be opened.
    explicit QtWorkspace(QDBusConnection bus = QDBusConnection::sessionBus(), Opener opener = {}, std::shared_ptr<AlertPresenter> alerts = {});

    void open(const Platform::URL& url) override;
    void revealFile(const std::string& path) override;

    // The alert for a folder no program opened.
    [[nodiscard]] static Alert folderNotOpened(const QUrl& folder);

private:
    QDBusConnection m_bus;
    Opener m_opener;
    std::shared_ptr<AlertPresenter> m_alerts;
};

} // namespace Orvella
