/*
 * Drives both share dialogs through real Qt widgets and checks their effects on fake services, a
 * scripted alert presenter and test schedulers. inWindow places each controller in a shown
 * top-level window that deletes itself on close, and the tests wait for the QPointer to that
 * window to become null as proof that it closed. The duration dialog tests check the initial
 * choice, the button titles, the lifetime sent to the service, and Escape handling. The private
 * share fixture builds one controller per test and covers typed recipients, Tab focus, and closing
 * with or without the confirmation question.
 */
#include "Orvella/Presentation/TestSupport/ScriptedAlertPresenter.hpp"
#include "Orvella/ShareDialogs/TestSupport/ShareDialogFakes.hpp"
#include "Orvella/UI/Presentation/Tests/QtTestSupport.hpp"
#include "Orvella/UI/ShareDialogs/PrivateShareViewController.hpp"
#include "Orvella/UI/ShareDialogs/ShareDurationViewController.hpp"
#include "Reactive/Schedulers/TestScheduler.hpp"

#include <QAbstractButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <chrono>

namespace Orvella {
namespace {

using namespace std::chrono_literals;

// The dialog as the navigator shows it: the content of a window of its own.
QWidget* inWindow(QWidget* content)
{
    auto* window = new QWidget;
    // With this attribute close() leads to deletion of the window and its content, which nulls the
    // QPointer that the tests poll.
    window->setAttribute(Qt::WA_DeleteOnClose);
    (new QVBoxLayout(window))->addWidget(content);
    window->show();
    return window;
}

ShareDurationViewController* publicLinkDialog(const std::shared_ptr<Testing::FakePublicShareService>& service)
{
    // Only the share service is kept by the caller, because its created list is the one result the
    // tests read back.
    return new ShareDurationViewController(ShareDurationViewModel {
        .file = Testing::sharedItem(7, "Bericht.pdf"),
        .shareService = service,
        .fileStore = std::make_shared<Testing::ShareRecordStore>(),
        .navigator = std::make_shared<Testing::RecordingShareDurationNavigator>(),
        .userNotificationCenter = std::make_shared<Testing::RecordingNotificationCenter>(),
        .uiScheduler = std::make_shared<Reactive::TestScheduler>(),
    });
}

TEST(ShareDurationViewController, ShowsTheLifetimeAndCreatesWithTheChosenCellThenCloses)
{
    auto service = std::make_shared<Testing::FakePublicShareService>();
    auto* controller = publicLinkDialog(service);
    QPointer<QWidget> window = inWindow(controller);
    // The view model's starting duration is expected to be 14, so the constructor must have
    // checked the button with id 14.
    EXPECT_EQ(controller->durationMatrix()->checkedId(), 14);
    std::vector<QString> titles;
    for (int tag : { 7, 14, 30, 0 }) {
        titles.push_back(controller->durationMatrix()->button(tag)->text());
    }
    EXPECT_EQ(titles, (std::vector<QString> { "7 Tage", "14 Tage", "30 Tage", "Unbegrenzt" }));

    // The group is exclusive, so the later click on 30 replaces the click on 0, and only 30
    // reaches the view model.
    controller->durationMatrix()->button(0)->click();
    controller->durationMatrix()->button(30)->click();
    controller->createButton()->click();
    ASSERT_EQ(service->created.size(), 1u);
    // The 30-day choice is expected to reach the service as ShareLifetime::Long.
    EXPECT_EQ(service->created[0].second, Sync::ShareLifetime::Long);
    // processEventsUntil keeps running the event loop so that the deferred deletion after close
    // can happen and null the pointer.
    ASSERT_TRUE(Testing::processEventsUntil([&] { return window.isNull(); })) << "the window closes before the answer";
}

// Escape closes the window as its close button does, and creates nothing.
TEST(ShareDurationViewController, EscapeClosesWithoutALink)
{
    auto service = std::make_shared<Testing::FakePublicShareService>();
    auto* controller = publicLinkDialog(service);
    QPointer<QWidget> window = inWindow(controller);
    // The Escape shortcut has a window context, so the window has to be active before the key is
    // sent.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.data()));
    // The key goes to a radio button, not to the controller, to show that Escape works wherever
    // focus sits inside the window.
    QTest::keyClick(controller->durationMatrix()->button(30), Qt::Key_Escape);
    ASSERT_TRUE(Testing::processEventsUntil([&] { return window.isNull(); }));
    EXPECT_TRUE(service->created.empty());
}

class PrivateShareViewControllerTest : public ::testing::Test {
protected:
    // Members are initialised in declaration order, so service, alerts and mainQueue exist before
    // the controller that is built from them.
    std::shared_ptr<Testing::FakePrivateShareService> service = std::make_shared<Testing::FakePrivateShareService>();
    std::shared_ptr<ScriptedAlertPresenter> alerts = std::make_shared<ScriptedAlertPresenter>();
    std::shared_ptr<Reactive::TestScheduler> mainQueue = std::make_shared<Reactive::TestScheduler>();
    // mainQueue is handed to the controller on its own, apart from the view model's scheduler, and
    // the closing test advances it to run the delayed close.
    PrivateShareViewController* controller = new PrivateShareViewController(
        std::make_shared<PrivateShareViewModel>(Testing::sharedItem(9, "Projekte", true),
            PrivateShareViewModel::Services {
                .notificationCenter = std::make_shared<Testing::RecordingNotificationCenter>(),
                .shareService = service,
                .fileStore = std::make_shared<Testing::ShareRecordStore>(),
                .uiScheduler = std::make_shared<Reactive::TestScheduler>(),
            }),
        alerts, mainQueue);
    QPointer<QWidget> window = inWindow(controller);

    // The QPointer is null when the window has already closed and been deleted, and deleting null
    // then does nothing.
    ~PrivateShareViewControllerTest() override { delete window.data(); }
};

TEST_F(PrivateShareViewControllerTest, TypedAddressesBecomeRecipientsAndEnableSubmit)
{
    EXPECT_EQ(window->windowTitle(), "Freigabe für Ordner \"Projekte\"");
    // Submit is expected to be disabled while no recipient has been typed.
    ASSERT_TRUE(Testing::processEventsUntil([&] { return !controller->submitButton()->isEnabled(); }));
    controller->recipientField()->setFocus();
    QTest::keyClicks(controller->recipientField(), "anna@example.de bernd@exa");
    EXPECT_EQ(controller->viewModel().emailStrings().value(), (std::vector<std::string> { "anna@example.de", "bernd@exa" }));
    EXPECT_EQ(controller->styleForToken("anna@example.de"), TokenStyle::chip);
    EXPECT_EQ(controller->styleForToken("bernd@exa"), TokenStyle::plain);
    QTest::keyClicks(controller->recipientField(), "mple.org");
    QTest::keyClick(controller->recipientField(), Qt::Key_Return);
    QTest::keyClicks(controller->recipientField(), "carla@example.com");
    EXPECT_EQ(controller->viewModel().emailStrings().value().size(), 3u);
    ASSERT_TRUE(Testing::processEventsUntil([&] { return controller->submitButton()->isEnabled(); }));

    controller->submitButton()->click();
    ASSERT_EQ(service->invitations.size(), 1u);
    // No message was typed, so the invitation carries an empty message.
    EXPECT_EQ(service->invitations[0].message, "");
    EXPECT_TRUE(alerts->shown.empty()) << "a submit closes without the question";
    ASSERT_TRUE(Testing::processEventsUntil([&] { return window.isNull(); }));
}

// Tab leaves the recipients for the message, and types no tab.
TEST_F(PrivateShareViewControllerTest, TabMovesFromTheRecipientsToTheMessage)
{
    // The window must be active for key focus to move, so Tab can reach the message view.
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.data()));
    controller->recipientField()->setFocus();
    QTest::keyClicks(controller->recipientField(), "anna@example.de");
    QTest::keyClick(controller->recipientField(), Qt::Key_Tab);
    EXPECT_TRUE(controller->messageView()->hasFocus());
    // The recipient text is unchanged, which shows that Tab moved focus and inserted no tab
    // character.
    EXPECT_EQ(controller->recipientField()->toPlainText(), QStringLiteral("anna@example.de"));
    QTest::keyClicks(controller->messageView(), "Hallo");
    EXPECT_EQ(controller->viewModel().message().value(), "Hallo");
}

// Escape does what the close button does: with recipients typed it asks first.
TEST_F(PrivateShareViewControllerTest, ClosingWithRecipientsAsksAndAbandonClosesLater)
{
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.data()));
    // The message alone is not enough to trigger the question; only the recipients typed next are.
    QTest::keyClicks(controller->messageView(), "Nur Text");
    EXPECT_EQ(controller->viewModel().message().value(), "Nur Text");
    QTest::keyClicks(controller->recipientField(), "anna@example.de");
    // The answers are used in order: the Escape gets firstButton + 1, which keeps the window open,
    // and the later close gets firstButton, which abandons.
    alerts->answers = { AlertPresenter::firstButton + 1, AlertPresenter::firstButton };
    QTest::keyClick(controller->recipientField(), Qt::Key_Escape);
    EXPECT_EQ(alerts->shown.size(), 1u);
    EXPECT_TRUE(window->isVisible()) << "\"Freigabe fortsetzen\" keeps the window";
    // This close is the second question, and after it the window stays visible until the
    // controller's queue runs the close it scheduled.
    window->close();
    EXPECT_EQ(alerts->shown.size(), 2u);
    EXPECT_TRUE(window->isVisible());
    // Advancing the test scheduler by 350ms runs the pending close, which must not ask again.
    mainQueue->advance(350ms);
    ASSERT_TRUE(Testing::processEventsUntil([&] { return window.isNull(); }));
    EXPECT_EQ(alerts->shown.size(), 2u) << "the delayed close asks nothing again";
    EXPECT_TRUE(service->invitations.empty());
}

TEST_F(PrivateShareViewControllerTest, AMessageAloneClosesWithoutAQuestion)
{
    QTest::keyClicks(controller->messageView(), "Hallo");
    // With a message but no recipients, close() asks nothing and the window closes at once.
    window->close();
    EXPECT_TRUE(alerts->shown.empty());
    ASSERT_TRUE(Testing::processEventsUntil([&] { return window.isNull(); }));
}

} // namespace
} // namespace Orvella
