/*
 * Builds the private-share invitation form: a recipient token field, a message view and a submit
 * button, each bound to the view model. Submitting creates the share and then closes the window.
 * When shown, the controller installs itself as an event filter on its top-level window, so every
 * close first asks `m_closeQuestion`. If that question does not allow closing at once, the close
 * is blocked, and its callback may later close the window again with the question skipped.
 */
#include "Orvella/UI/ShareDialogs/PrivateShareViewController.hpp"

#include "Orvella/ShareDialogs/EmailAddress.hpp"
#include "Orvella/UI/Presentation/Bindings.hpp"
#include "Orvella/UI/Views/CloseOnEscape.hpp"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QLabel>
#include <QVBoxLayout>

namespace Orvella {

PrivateShareViewController::PrivateShareViewController(std::shared_ptr<PrivateShareViewModel> viewModel,
    std::shared_ptr<AlertPresenter> alerts, Reactive::DateSchedulerPtr mainQueue, QWidget* parent)
    : QWidget(parent)
    , m_viewModel(std::move(viewModel))
    , m_closeQuestion(m_viewModel->needsAbortConfirmation(), std::move(alerts), std::move(mainQueue))
    , m_recipientField(new ResizableTokenField(this))
    , m_messageView(new TabIgnoringTextView(this))
    , m_submitButton(new QPushButton(QStringLiteral("Einladen"), this))
{
    setObjectName(QStringLiteral("PrivateShareViewController"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Empfänger (E-Mail-Adressen):"), this));
    layout->addWidget(m_recipientField);
    layout->addWidget(new QLabel(QStringLiteral("Nachricht:"), this));
    layout->addWidget(m_messageView, 1);
    layout->addWidget(m_submitButton, 0, Qt::AlignRight);
    m_recipientField->setDelegate(this);
    m_messageView->setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));

    // The guards let the handler do nothing once either the field or the view model's recipient
    // state is gone, instead of touching freed objects.
    QPointer<ResizableTokenField> field(m_recipientField);
    std::weak_ptr<Reactive::Detail::PropertyState<std::vector<std::string>>> recipients = m_viewModel->emailStrings().state();
    connect(m_recipientField, &QTextEdit::textChanged, this, [field, recipients] {
        auto state = recipients.lock();
        if (!field || !state) {
            return;
        }
        std::vector<std::string> addresses;
        for (const auto& token : field->objectValue()) {
            addresses.push_back(token.toStdString());
        }
        state->set(std::move(addresses));
    });
    // A view that is already gone yields an empty message.
    bindSignal(m_viewModel->message(), m_messageView, &QPlainTextEdit::textChanged,
        [view = QPointer<TabIgnoringTextView>(m_messageView)] { return view ? view->toPlainText().toStdString() : std::string(); });
    bindProperty(m_submitButton, m_viewModel->isValid(), [](QPushButton* button, bool valid) { button->setEnabled(valid); });
    connect(m_submitButton, &QPushButton::clicked, this, [this] { createPrivateShare(); });
    closeWindowOnEscape(this);
}

// Only text that passes `isValidEmailAddress` is drawn as a chip.
TokenStyle PrivateShareViewController::styleForToken(const QString& token) const
{
    return isValidEmailAddress(token.toStdString()) ? TokenStyle::chip : TokenStyle::plain;
}

void PrivateShareViewController::createPrivateShare()
{
    m_viewModel->createShare();
    // This close also passes through `eventFilter`, like any other close of the window.
    window()->close();
}

void PrivateShareViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    QWidget* shown = window();
    shown->setWindowTitle(QString::fromStdString(m_viewModel->title()));
    // The filter is moved only when the controller sits inside another window and that window
    // changed, so a window is never filtered twice.
    if (shown != this && m_guardedWindow != shown) {
        if (m_guardedWindow) {
            m_guardedWindow->removeEventFilter(this);
        }
        m_guardedWindow = shown;
        shown->installEventFilter(this);
    }
}

bool PrivateShareViewController::eventFilter(QObject* watched, QEvent* event)
{
    // `m_closesWithoutQuestion` is set by the callback just before it re-issues the close, so that
    // close is let through.
    if (watched == m_guardedWindow && event->type() == QEvent::Close && !m_closesWithoutQuestion) {
        QPointer<QWidget> window(m_guardedWindow);
        QPointer<PrivateShareViewController> self(this);
        // A true answer means the window closes now. Otherwise the callback may close it later.
        const bool closeNow = m_closeQuestion.windowShouldClose([window, self] {
            if (window && self) {
                self->m_closesWithoutQuestion = true;
                window->close();
            }
        });
        // Ignoring the event and consuming it keeps the window open.
        if (!closeNow) {
            event->ignore();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace Orvella
