/*
 * Builds the signed-in popover: a status row with an icon, text and busy bar, a search field, a
 * list of recent or found files with an overlaid empty-state label, a row of tool buttons, and a
 * menu. The constructor builds the views, then the menu, then the texts, then the bindings; each
 * step uses widgets made by the steps before it. Buttons and menu items pass themselves as sender
 * to the navigator actions. Showing the popover reloads the view model, and hiding it acknowledges
 * notices and clears the search.
 */
#include "Orvella/UI/Popover/PopoverViewController.hpp"

#include "Orvella/UI/Popover/RecentFileDelegate.hpp"
#include "Orvella/UI/Popover/RecentFilesListModel.hpp"
#include "Orvella/UI/Presentation/Bindings.hpp"
#include "Orvella/UI/Views/PlainText.hpp"

#include <QAction>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QStackedLayout>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace Orvella {

namespace {

constexpr int popoverWidth = 360;
constexpr int visibleRows = 5;

// Short converter from std::string to QString for the widget texts.
QString qt(const std::string& text)
{
    return QString::fromStdString(text);
}

QToolButton* toolButton(QWidget* parent, QStyle::StandardPixmap pixmap)
{
    auto* button = new QToolButton(parent);
    button->setIcon(parent->style()->standardIcon(pixmap));
    button->setIconSize(QSize(22, 22));
    button->setAutoRaise(true);
    return button;
}

// Only the left button chooses a row: another button's click opens nothing
// (a right click is no request to open the file).
class LeftButtonOnly final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            // Returning true swallows press, release and double-click events of every button
            // except the left one, so the list never selects a row for them. All other events go
            // on as usual.
            return static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton;
        default:
            return QObject::eventFilter(watched, event);
        }
    }
};

} // namespace

// Closes the top-level window only when it is a Qt::Popup and is not the content itself. A
// controller shown on its own, or inside an ordinary window, stays open.
void closeContainingPopover(QWidget* content)
{
    QWidget* window = content->window();
    if (window != content && window->windowType() == Qt::Popup) {
        window->close();
    }
}

PopoverViewController::PopoverViewController(std::shared_ptr<PopoverViewModel> viewModel, std::shared_ptr<NavigatorActions> actions,
    std::shared_ptr<const IconFactory> icons, std::function<void()> quit, QWidget* parent)
    : QWidget(parent)
    , m_viewModel(std::move(viewModel))
    , m_actions(std::move(actions))
    , m_icons(std::move(icons))
    , m_quit(quit ? std::move(quit) : std::function<void()>([] { QCoreApplication::quit(); }))
{
    setObjectName(QStringLiteral("PopoverViewController"));
    buildViews();
    buildMenu();
    setTexts();
    bindViewModel();
}

PopoverViewController::~PopoverViewController() = default;

void PopoverViewController::buildViews()
{
    setFixedWidth(popoverWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 8);

    auto* state = new QHBoxLayout;
    m_statusImageView = new QLabel(this);
    m_statusImageView->setFixedSize(32, 32);
    m_statusTextField = new QLabel(this);
    showAsPlainText(m_statusTextField);
    QFont bold = m_statusTextField->font();
    bold.setBold(true);
    m_statusTextField->setFont(bold);
    // A reason with a folder's path takes lines, not the popover's width.
    m_statusTextField->setWordWrap(true);
    m_activityIndicator = new QProgressBar(this);
    // A range of 0 to 0 makes the bar show as busy rather than showing a percentage. It stays
    // hidden until a search runs.
    m_activityIndicator->setRange(0, 0);
    m_activityIndicator->setTextVisible(false);
    m_activityIndicator->setFixedSize(48, 8);
    m_activityIndicator->hide();
    state->addWidget(m_statusImageView);
    state->addWidget(m_statusTextField, 1);
    state->addWidget(m_activityIndicator);
    layout->addLayout(state);

    m_filesSearchField = new QLineEdit(this);
    m_filesSearchField->setPlaceholderText(QStringLiteral("Suchen"));
    m_filesSearchField->setClearButtonEnabled(true);
    layout->addWidget(m_filesSearchField);

    auto* list = new QWidget(this);
    auto* stack = new QStackedLayout(list);
    // StackAll shows the empty-state label and the list on top of each other. The label passes
    // mouse events through, so clicks still reach the list.
    stack->setStackingMode(QStackedLayout::StackAll);
    m_filesTableView = new QListView(list);
    m_filesModel = new RecentFilesListModel(m_viewModel->recentFilesDataSource(), {}, this);
    m_filesTableView->setModel(m_filesModel);
    // The delegate is parented to the view, so it is deleted along with the view.
    m_filesTableView->setItemDelegate(new RecentFileDelegate(m_filesTableView));
    m_filesTableView->setUniformItemSizes(true);
    m_filesTableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The list is exactly five rows tall plus 4 pixels.
    m_filesTableView->setFixedHeight(RecentFilesDataSource::rowHeight * visibleRows + 4);
    m_emptyStateLabel = new QLabel(list);
    m_emptyStateLabel->setAlignment(Qt::AlignCenter);
    m_emptyStateLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    stack->addWidget(m_emptyStateLabel);
    stack->addWidget(m_filesTableView);
    layout->addWidget(list);

    auto* buttons = new QHBoxLayout;
    m_openLocalFolderButton = toolButton(this, QStyle::SP_DirIcon);
    m_openWebSiteButton = toolButton(this, QStyle::SP_DriveNetIcon);
    m_openSettingsButton = toolButton(this, QStyle::SP_FileDialogDetailedView);
    m_openMenuButton = toolButton(this, QStyle::SP_TitleBarUnshadeButton);
    buttons->addWidget(m_openLocalFolderButton);
    buttons->addWidget(m_openWebSiteButton);
    buttons->addStretch(1);
    buttons->addWidget(m_openSettingsButton);
    buttons->addWidget(m_openMenuButton);
    layout->addLayout(buttons);

    connect(m_openLocalFolderButton, &QToolButton::clicked, this, [this] { m_actions->openCloudFolder(m_openLocalFolderButton); });
    connect(m_openWebSiteButton, &QToolButton::clicked, this, [this] { m_actions->openHomePageURL(m_openWebSiteButton); });
    connect(m_openSettingsButton, &QToolButton::clicked, this, [this] {
        m_actions->showPreferencesWindow(m_openSettingsButton);
        closeContainingPopover(this);
    });
    connect(m_openMenuButton, &QToolButton::clicked, this, [this] { showPopupMenu(m_openMenuButton); });
    // The filter goes on the viewport because the list view receives its mouse events there.
    m_filesTableView->viewport()->installEventFilter(new LeftButtonOnly(m_filesTableView));
    connect(m_filesTableView->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const auto selected = m_filesTableView->selectionModel()->selectedRows();
        // An emptied selection is passed on as row -1 and does not close the popover.
        m_filesModel->select(selected.isEmpty() ? -1 : selected.front().row());
        // What was opened is in front now; the popover has done its part.
        if (!selected.isEmpty()) {
            closeContainingPopover(this);
        }
    });
}

void PopoverViewController::buildMenu()
{
    m_popupMenu = new QMenu(this);
    m_syncStorageInfoMenuItem = m_popupMenu->addAction(QString());
    // The storage and status entries are disabled, so they only display text.
    m_syncStorageInfoMenuItem->setEnabled(false);
    m_syncStatusMenuItem = m_popupMenu->addAction(QString());
    m_syncStatusMenuItem->setEnabled(false);
    m_popupMenu->addSeparator();
    m_toggleSyncMenuItem = m_popupMenu->addAction(QString());
    m_preferencesMenuItem = m_popupMenu->addAction(QStringLiteral("Einstellungen …"));
    m_popupMenu->addSeparator();
    m_logoutMenuItem = m_popupMenu->addAction(QString());
    m_quitMenuItem = m_popupMenu->addAction(QString());
    connect(m_toggleSyncMenuItem, &QAction::triggered, this, [this] { toggleSynchronization(); });
    connect(m_preferencesMenuItem, &QAction::triggered, this, [this] {
        m_actions->showPreferencesWindow(m_preferencesMenuItem);
        closeContainingPopover(this);
    });
    connect(m_logoutMenuItem, &QAction::triggered, this, [this] { m_actions->logout(m_logoutMenuItem); });
    connect(m_quitMenuItem, &QAction::triggered, this, [this] { m_quit(); });
}

void PopoverViewController::setTexts()
{
    const auto& appName = m_viewModel->appName();
    // These texts depend on the brand name, which is why they are set after the widgets exist and
    // before the bindings.
    m_logoutMenuItem->setText(qt("aus " + appName + " abmelden"));
    m_quitMenuItem->setText(qt(appName + " beenden"));
    m_openLocalFolderButton->setToolTip(qt(appName + " Ordner öffnen"));
    m_openWebSiteButton->setToolTip(qt(appName + " öffnen"));
    m_openSettingsButton->setToolTip(QStringLiteral("Einstellungen öffnen"));
    m_openMenuButton->setToolTip(QStringLiteral("Weitere Aktionen"));
}

void PopoverViewController::bindViewModel()
{
    auto& viewModel = *m_viewModel;
    bindProperty(m_emptyStateLabel, viewModel.emptyStateIsHidden(), [](QLabel* label, bool hidden) { label->setHidden(hidden); });
    bindProperty(m_emptyStateLabel, viewModel.emptyStateText(), [](QLabel* label, const std::string& text) { label->setText(qt(text)); });
    bindProperty(m_statusImageView, viewModel.syncStatusIcon(), [icons = m_icons](QLabel* view, const std::string& name) {
        view->setPixmap(QPixmap::fromImage(icons->image(name, view->width())));
    });
    bindProperty(m_statusTextField, viewModel.syncStatusText(), [](QLabel* field, const std::string& text) { field->setText(qt(text)); });
    const auto setTitle = [](QAction* item, const std::string& text) { item->setText(qt(text)); };
    bindProperty(m_syncStorageInfoMenuItem, viewModel.usageInfoText(), setTitle);
    // The same status text feeds both the label and the menu entry.
    bindProperty(m_syncStatusMenuItem, viewModel.syncStatusText(), setTitle);
    bindProperty(m_toggleSyncMenuItem, viewModel.syncActionText(), setTitle);
    bindProperty(m_toggleSyncMenuItem, viewModel.syncActionAvailable(), [](QAction* item, bool available) { item->setEnabled(available); });
    // The count itself is ignored: each value the property delivers resets the whole model, even
    // when the count has not changed.
    bindProperty(m_filesModel, viewModel.numberOfItems(), [](RecentFilesListModel* model, int) { model->reload(); });
    // Binding runs the other way here: each edit of the field, typed or programmatic, is written
    // into the view model's search text.
    bindSignal(viewModel.searchText(), m_filesSearchField, &QLineEdit::textChanged, [](const QString& text) { return text.toStdString(); });
    bindProperty(m_activityIndicator, viewModel.searchIsRunning(), [](QProgressBar* indicator, bool running) { indicator->setVisible(running); });
}

void PopoverViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // What the list showed may be from long ago, or from an outage.
    m_viewModel->reload();
}

void PopoverViewController::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_viewModel->acknowledgeNotices();
    // A popover opened later starts again from the recent files.
    m_filesSearchField->clear();
}

void PopoverViewController::showPopupMenu(QWidget* sender)
{
    // No menu is shown for a missing sender or for a sender whose window is hidden.
    if (!sender || !sender->window() || !sender->window()->isVisible()) {
        return;
    }
    // The menu opens at the sender's centre in screen coordinates.
    m_popupMenu->popup(sender->mapToGlobal(sender->rect().center()));
}

void PopoverViewController::toggleSynchronization()
{
    auto& enabled = m_viewModel->syncEnabled();
    // Flips whatever value the switch holds now, so two calls restore it.
    enabled.set(!enabled.value());
}

} // namespace Orvella
