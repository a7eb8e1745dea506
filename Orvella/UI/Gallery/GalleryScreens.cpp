/*
 * Builds the gallery's list of named screens, each a callable that renders one piece of the UI
 * into a QImage using fake services instead of live ones. A State table of sync states yields one
 * tray icon screen and one popover screen per state, followed by special popover cases, the tray
 * menu, the logged-out popover and the screens of the window and share-dialog galleries. Popover
 * wires fake providers and a manually advanced TestScheduler into a PopoverViewModel, answers its
 * file request and pumps Qt events until the widget can be grabbed. All screens share the fixed
 * `now`, the five rows and one temporary cloud folder created on first use.
 */
#include "Orvella/UI/Gallery/GalleryScreens.hpp"
#include "Orvella/UI/Gallery/ShareDialogScreens.hpp"
#include "Orvella/UI/Gallery/WindowScreens.hpp"

#include "Orvella/Popover/TestSupport/PopoverFakes.hpp"
#include "Orvella/Presentation/TestSupport/RecordingNavigatorActions.hpp"
#include "Orvella/UI/Popover/LoggedOutPopoverViewController.hpp"
#include "Orvella/UI/Popover/PopoverViewController.hpp"
#include "Orvella/UI/StatusItem/StatusItemController.hpp"
#include "Orvella/UI/StatusItem/StatusItemMenu.hpp"

#include "Reactive/Schedulers/TestScheduler.hpp"
#include "Reactive/Schedulers/UIScheduler.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QTemporaryDir>
#include <QToolButton>

#include <chrono>

namespace Orvella::Gallery {

namespace {

using namespace Orvella::Testing;
using Sync::SyncStatus;

// Pairs the suffix of a screen name with the sync status that screen shows.
struct State {
    const char* name;
    SyncStatus status;
};

const std::vector<State>& states()
{
    // Built once; its order sets the order of the tray and popover screens. The all-in-sync time
    // lies 1800 seconds, i.e. 30 minutes, after `now`.
    static const std::vector<State> all = {
        { "allinsync", SyncStatus::allInSync(Platform::Date::fromWholeSecondsSince1970(1'765'288'800)) },
        { "disabled", SyncStatus::disabled() },
        { "notreachable", SyncStatus::notReachable() },
        { "checking", SyncStatus::checking() },
        { "syncing", SyncStatus::syncing() },
    };
    return all;
}

// 9 December 2026, 14:30 in Berlin, the gallery's "now".
const Platform::Date now = Platform::Date::fromWholeSecondsSince1970(1'765'287'000);

// Example: minutesAgo(255) subtracts 15300 seconds, giving 4 hours 15 minutes before `now`.
Platform::Date minutesAgo(int minutes)
{
    return now.addingSeconds(-60.0 * minutes);
}

// A cloud folder with a picture and a text file, so rows show a thumbnail and icons.
QString cloudFolder()
{
    // Static, so the directory persists across calls and is deleted only when the program's
    // statics are destroyed.
    static QTemporaryDir folder;
    // Static initialisation makes this run only on the first call. A failure to open the notes
    // file is skipped silently, and the function still returns the path.
    static const bool made = [] {
        QDir(folder.path()).mkpath("Bilder");
        QImage picture(120, 80, QImage::Format_ARGB32);
        QPainter painter(&picture);
        painter.fillRect(picture.rect(), QColor(0x7f, 0xb8, 0xe6));
        painter.fillRect(QRect(0, 50, 120, 30), QColor(0x4c, 0x9a, 0x4a));
        painter.setBrush(QColor(0xf5, 0xd0, 0x33));
        painter.drawEllipse(QRect(80, 10, 24, 24));
        painter.end();
        // Matches the row path "/Bilder/Urlaubsfoto.png" relative to the folder, and "Notizen.txt"
        // below matches "/Notizen.txt". The other rows have no file on disk.
        picture.save(QDir(folder.path()).filePath("Bilder/Urlaubsfoto.png"));
        QFile notes(QDir(folder.path()).filePath("Notizen.txt"));
        if (notes.open(QIODevice::WriteOnly)) {
            notes.write("Einkaufen\n");
        }
        return true;
    }();
    (void)made;
    return folder.path();
}

std::vector<Sync::FileRef> rows()
{
    // Ages run from 255 minutes to 8 days before `now`, the same instant the popover's
    // RowDateFormatter is given.
    return { file("/Bilder/Urlaubsfoto.png", minutesAgo(255)), file("/Berichte/Bericht 2026.pdf", minutesAgo(20 * 60 + 28)),
        file("/Präsentation Übersicht März.pptx", minutesAgo(44 * 60)), file("/Notizen.txt", minutesAgo(3 * 24 * 60)),
        file("/Archiv/Steuererklärung 2025 – endgültige Fassung mit Belegen.xlsx", minutesAgo(8 * 24 * 60)) };
}

// One popover with fake services, its list answered with `files` unless none.
struct Popover {
    // Runs queued work only when advanced, so the constructor and the screens decide when the view
    // model's work happens.
    std::shared_ptr<Reactive::TestScheduler> mainQueue = std::make_shared<Reactive::TestScheduler>();
    std::shared_ptr<FakeFilesProvider> files = std::make_shared<FakeFilesProvider>();
    std::shared_ptr<FakeSyncStatusProvider> status;
    std::shared_ptr<FakeQuotaProvider> quota = std::make_shared<FakeQuotaProvider>();
    std::shared_ptr<PopoverViewModel> viewModel;
    std::unique_ptr<PopoverViewController> controller;

    // Members listed above are initialised before this body runs, so viewModel can take the fakes
    // created there.
    Popover(SyncStatus state, std::optional<std::vector<Sync::FileRef>> answer)
        : status(std::make_shared<FakeSyncStatusProvider>(state))
    {
        // 50 GiB is 53,687,091,200 bytes, so the quota shows about 13.6 % used.
        quota->current.set({ .usedBytes = 7'301'444'403, .totalBytes = 50ll * 1024 * 1024 * 1024 });
        viewModel = std::make_shared<PopoverViewModel>(
            PopoverViewModel::Services { .configuration = std::make_shared<BrisantoClientConfiguration>(),
                .syncEnabler = std::make_shared<FakeSyncEnabler>(),
                .quotaProvider = quota,
                .fileProvider = files,
                .navigator = std::make_shared<RecordingPopoverNavigator>(),
                .syncStatusProvider = status,
                .cloudFolder = std::make_shared<FakeCloudFolder>(cloudFolder().toStdString()) },
            PopoverViewModel::Schedulers { .ui = Reactive::UIScheduler::make(), .mainQueue = mainQueue },
            RowDateFormatter([] { return now; }, TimeZone::fixed(std::chrono::hours(1))));
        // Runs the work the view model queued at construction, before files->last() is answered.
        mainQueue->advance();
        // With nullopt the file request stays unanswered; "popover-loading" relies on this.
        if (answer) {
            FakeFilesProvider::answer(files->last(), *answer);
        }
        // Navigator actions are only recorded and the close callback does nothing, so interacting
        // with the popover has no effect beyond it.
        controller = std::make_unique<PopoverViewController>(viewModel, std::make_shared<RecordingNavigatorActions>(),
            std::make_shared<IconFactory>(), [] {});
        settle();
    }

    // Called again after any change so that size and painting reflect the new state. Five rounds
    // of event processing let queued layout and paint events run before a grab.
    void settle()
    {
        controller->adjustSize();
        controller->show();
        for (int round = 0; round < 5; ++round) {
            QCoreApplication::processEvents();
        }
    }

    QImage image() const
    {
        QImage result = controller->grab().toImage();
        QPainter painter(&result);
        painter.setPen(QColor(0, 0, 0, 60));
        // The rectangle is shrunk by one pixel because a one-pixel pen covers the right and bottom
        // edges, which would otherwise fall outside the image.
        painter.drawRect(result.rect().adjusted(0, 0, -1, -1));
        return result;
    }
};

QImage trayIcon(const SyncStatus& state)
{
    auto status = std::make_shared<FakeSyncStatusProvider>(state);
    // Ignores toggle requests, since the gallery only paints the icon.
    class Nowhere final : public StatusItemNavigator {
    public:
        void togglePopover(const std::any&) override {}
    };
    auto icons = std::make_shared<IconFactory>();
    StatusItemController controller(std::make_shared<StatusItemViewModel>(status, std::make_shared<Nowhere>()), icons,
        StatusItemController::Host::fallbackWindow);
    QCoreApplication::processEvents();
    // The icon enlarged, and at its size in a strip of panel, as a tray shows it.
    QImage strip(240, 72, QImage::Format_ARGB32);
    strip.fill(Qt::white);
    QPainter painter(&strip);
    // The controller picks the icon name from the sync state; the icon is drawn enlarged to 64
    // pixels on the left.
    painter.drawImage(QRect(4, 4, 64, 64), icons->image(controller.iconName(), 64));
    const QRect panel(84, 22, 152, 28);
    painter.fillRect(panel, QColor(0xe8, 0xe8, 0xe8));
    painter.setPen(QColor(0x30, 0x30, 0x30));
    painter.drawText(panel.adjusted(8, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Mi 14:30"));
    // panel.right() is 235, so the 24-pixel icon spans x 208 to 231 and y 24 to 47, inside the
    // panel with a 4-pixel margin on the right.
    controller.statusItem().icon().paint(&painter, QRect(panel.right() - 27, panel.top() + 2, 24, 24));
    painter.end();
    return strip;
}

// The tray icon's right-click menu, hanging below the icon in its panel.
QImage trayMenu()
{
    auto status = std::make_shared<FakeSyncStatusProvider>(SyncStatus::allInSync({}));
    StatusItemMenu menu(StatusItemMenu::Services { .clientName = BrisantoClientConfiguration {}.clientName(),
        .actions = std::make_shared<RecordingNavigatorActions>(),
        .syncStatus = status,
        .syncEnabler = std::make_shared<FakeSyncEnabler>(),
        .quit = [] {} });
    // Popping up lets the menu be laid out before the grab; it is hidden again once grabbed.
    menu.popup(QPoint(0, 0));
    menu.adjustSize();
    for (int round = 0; round < 5; ++round) {
        QCoreApplication::processEvents();
    }
    const QImage menuImage = menu.grab().toImage();
    menu.hide();
    auto icons = std::make_shared<IconFactory>();
    // At least 240 pixels wide, otherwise the menu width plus 40.
    const int width = std::max(menuImage.width() + 40, 240);
    // 28 pixels of panel, then the menu, then an 8-pixel margin.
    QImage result(width, 28 + menuImage.height() + 8, QImage::Format_ARGB32);
    result.fill(Qt::white);
    QPainter painter(&result);
    const QRect panel(0, 0, width, 28);
    painter.fillRect(panel, QColor(0xe8, 0xe8, 0xe8));
    painter.setPen(QColor(0x30, 0x30, 0x30));
    painter.drawText(panel.adjusted(8, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Mi 14:30"));
    const QRect icon(width - 60, 2, 24, 24);
    painter.drawImage(icon, icons->image("statusitem-uptodate", 24));
    // Puts the menu's right edge 12 pixels right of the icon centre, clamped at 0. Example: width
    // 240 gives an icon centre at x 191; a 200-pixel menu then starts at x 3, just below the panel
    // at y 28.
    const QPoint at(std::max(0, icon.center().x() - menuImage.width() + 12), panel.bottom() + 1);
    painter.drawImage(at, menuImage);
    painter.setPen(QColor(0, 0, 0, 90));
    painter.drawRect(QRect(at, menuImage.size()).adjusted(0, 0, -1, -1));
    return result;
}

QImage popoverWithMenu()
{
    Popover popover(SyncStatus::allInSync({}), rows());
    auto& controller = *popover.controller;
    controller.showPopupMenu(controller.openMenuButton());
    auto* menu = controller.popupMenu();
    menu->adjustSize();
    for (int round = 0; round < 5; ++round) {
        QCoreApplication::processEvents();
    }
    const QImage base = popover.image();
    const QImage menuImage = menu->grab().toImage();
    const auto* button = controller.openMenuButton();
    // The button centre in the popover's own coordinates, where the menu's bottom-right corner is
    // placed.
    QPoint at = button->mapTo(&controller, button->rect().center());
    // Menus open towards the free side: the button sits at the bottom right.
    at -= QPoint(menuImage.width(), menuImage.height());
    // The union covers negative coordinates when the menu extends above or left of the popover.
    // Subtracting all.topLeft() shifts both images into the result: at = (-50, -30) draws the
    // popover at (50, 30) and the menu at (0, 0).
    const QRect all = QRect(QPoint(0, 0), base.size()).united(QRect(at, menuImage.size()));
    QImage result(all.size(), QImage::Format_ARGB32);
    // Pixels outside both the popover and the menu stay transparent.
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.drawImage(-all.topLeft(), base);
    painter.drawImage(at - all.topLeft(), menuImage);
    painter.setPen(QColor(0, 0, 0, 90));
    painter.drawRect(QRect(at - all.topLeft(), menuImage.size()).adjusted(0, 0, -1, -1));
    menu->hide();
    return result;
}

} // namespace

// Each lambda captures its status by value and builds its widgets only when called, so listing
// screens renders nothing.
std::vector<Screen> screens()
{
    std::vector<Screen> all;
    for (const auto& state : states()) {
        all.push_back({ std::string("tray-") + state.name, [status = state.status] { return trayIcon(status); } });
    }
    for (const auto& state : states()) {
        all.push_back({ std::string("popover-") + state.name, [status = state.status] { return Popover(status, rows()).image(); } });
    }
    all.push_back({ "popover-empty", [] { return Popover(SyncStatus::allInSync({}), std::vector<Sync::FileRef> {}).image(); } });
    all.push_back({ "popover-loading", [] { return Popover(SyncStatus::checking(), std::nullopt).image(); } });
    // Advances one second, types the query, then runs the work queued by typing, and settles again
    // so the filtered list is laid out before the grab.
    all.push_back({ "popover-searching", [] {
                       Popover popover(SyncStatus::syncing(), rows());
                       popover.mainQueue->advance(std::chrono::seconds(1));
                       popover.controller->filesSearchField()->setText(QStringLiteral("Bericht"));
                       popover.mainQueue->advance();
                       popover.settle();
                       return popover.image();
                   } });
    all.push_back({ "popover-menu", [] { return popoverWithMenu(); } });
    all.push_back({ "tray-menu", [] { return trayMenu(); } });
    all.push_back({ "logged-out", [] {
                       LoggedOutPopoverViewController controller(BrisantoClientConfiguration {});
                       controller.adjustSize();
                       controller.show();
                       QCoreApplication::processEvents();
                       return controller.grab().toImage();
                   } });
    // The returned screens are temporaries, so they are moved into the list.
    for (auto& screen : windowScreens()) {
        all.push_back(std::move(screen));
    }
    for (auto& screen : shareDialogScreens()) {
        all.push_back(std::move(screen));
    }
    return all;
}

} // namespace Orvella::Gallery
