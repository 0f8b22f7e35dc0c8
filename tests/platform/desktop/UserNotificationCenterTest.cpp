/*
 * Drives UserNotificationCenter over the session bus against a fake notification service that
 * records notify and close calls and can send action and closed signals. A recording delegate
 * collects deliveries and activations and answers whether to present a notification while the
 * application is frontmost. The fixture skips without a session bus, then builds a center aimed at
 * the fake's bus name and attaches the delegate. Answers cross processes, so each test waits with
 * qWaitFor up to a bound before checking.
 */
#include "platform/desktop/UserNotificationCenter.h"

#include "tests/support/DesktopFakes.h"
#include "tests/support/TestEnvironment.h"

#include <QGuiApplication>
#include <QTest>

#include <gtest/gtest.h>

using namespace platform;
namespace kt = kelvaro::test;

namespace {

// Bus round trips cross processes; the bound is generous and never decides a result.
constexpr int kBoundMs = 10'000;

// Records what the center reports, counts how often it was asked, and answers with `present`.
class RecordingDelegate final : public UserNotificationCenterDelegate {
public:
    QStringList delivered;
    QList<UserNotification> activated;
    bool present = true;
    int asked = 0;
    void userNotificationCenterDidDeliverNotification(UserNotificationCenter&, const UserNotification& n) override
    {
        delivered.append(n.identifier);
    }
    void userNotificationCenterDidActivateNotification(UserNotificationCenter&, const UserNotification& n) override
    {
        activated.append(n);
    }
    bool userNotificationCenterShouldPresentNotification(UserNotificationCenter&, const UserNotification&) override
    {
        ++asked;
        return present;
    }
};

// Fills subtitle, informative text and an action button, so the notify call carries a body and
// actions.
UserNotification makeNotification(const QString& identifier, const QString& title)
{
    UserNotification n;
    n.identifier = identifier;
    n.title = title;
    n.subtitle = QStringLiteral("Version 2.0");
    n.informativeText = QStringLiteral("Click to open web page.");
    n.actionButtonTitle = QStringLiteral("Open");
    n.hasActionButton = true;
    return n;
}

class UserNotificationCenterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kt::haveSessionBus())
            GTEST_SKIP() << "no session bus (run under dbus-run-session)";
        // The fake must hold its bus name before the center is aimed at it.
        ASSERT_TRUE(service.isRegistered());
        center = std::make_unique<UserNotificationCenter>(QStringLiteral("Kelvaro"), service.serviceName());
        center->setDelegate(delegate);
    }

    kt::FakeNotificationService service;
    std::unique_ptr<UserNotificationCenter> center;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

} // namespace

TEST_F(UserNotificationCenterTest, DeliverSendsNotifyWithTextsAndActionsAndTellsTheDelegate)
{
    // Set before delivery so it reaches the desktop-entry hint.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.tarnwell.Kelvaro"));
    center->deliverNotification(makeNotification(QStringLiteral("TEVSoftwareUpdate-7"), QStringLiteral("Update available")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return delegate->delivered.size() == 1; }, kBoundMs));
    ASSERT_EQ(service.notifies.size(), 1);
    const auto& call = service.notifies.first();
    EXPECT_EQ(call.appName, "Kelvaro");
    // The first delivery of an identifier replaces nothing, so replacesId is 0.
    EXPECT_EQ(call.replacesId, 0u);
    EXPECT_EQ(call.summary, "Update available");
    // The title becomes the summary; subtitle and informative text are joined by a newline into
    // the body.
    EXPECT_EQ(call.body, "Version 2.0\nClick to open web page.");
    // Actions are flat key/label pairs: "default" labelled with the title, "action" with the
    // button title.
    EXPECT_EQ(call.actions, (QStringList{"default", "Update available", "action", "Open"}));
    EXPECT_EQ(call.hints.value("desktop-entry").toString(), "com.tarnwell.Kelvaro") << "the desktop finds name and icon by it";
    // No frontmost provider is set, so the delegate is never asked.
    EXPECT_EQ(delegate->asked, 0) << "not frontmost: the delegate is not asked";
    EXPECT_EQ(center->deliveredNotifications().size(), 1);
}

TEST_F(UserNotificationCenterTest, SecondDeliveryOfAnIdentifierReplacesTheFirstInPlace)
{
    center->deliverNotification(makeNotification(QStringLiteral("a"), QStringLiteral("one")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return delegate->delivered.size() == 1; }, kBoundMs));
    center->deliverNotification(makeNotification(QStringLiteral("a"), QStringLiteral("two")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return delegate->delivered.size() == 2; }, kBoundMs));
    ASSERT_EQ(service.notifies.size(), 2);
    // The second notify carries the server id of the first, and the center keeps one entry holding
    // the newer title.
    EXPECT_EQ(service.notifies.at(1).replacesId, service.notifies.at(0).id);
    ASSERT_EQ(center->deliveredNotifications().size(), 1);
    EXPECT_EQ(center->deliveredNotifications().first().title, "two");
}

TEST_F(UserNotificationCenterTest, RemoveClosesTheServersNotificationAlsoBeforeItsIdArrived)
{
    center->deliverNotification(makeNotification(QStringLiteral("a"), QStringLiteral("one")));
    center->removeDeliveredNotification(QStringLiteral("a")); // the Notify answer is still on its way
    // The local entry goes at once; the close is sent once the server's id has arrived.
    EXPECT_TRUE(center->deliveredNotifications().isEmpty());
    // The close names the id the service assigned to the first notify.
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.closed.size() == 1; }, kBoundMs));
    ASSERT_EQ(service.notifies.size(), 1);
    EXPECT_EQ(service.closed.first(), service.notifies.first().id);
}

TEST_F(UserNotificationCenterTest, ActivationReachesTheDelegateWithHowItWasActivated)
{
    center->deliverNotification(makeNotification(QStringLiteral("a"), QStringLiteral("one")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return delegate->delivered.size() == 1; }, kBoundMs));
    const uint id = service.notifies.first().id;
    // "action" maps to ActionButtonClicked and "default" to ContentsClicked; the id never
    // delivered is ignored, leaving two activations.
    service.emitActionInvoked(id, QStringLiteral("action"));
    service.emitActionInvoked(id + 100, QStringLiteral("default")); // not ours
    service.emitActionInvoked(id, QStringLiteral("default"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return delegate->activated.size() == 2; }, kBoundMs));
    EXPECT_EQ(delegate->activated.at(0).identifier, "a");
    EXPECT_EQ(delegate->activated.at(0).activationType, UserNotification::ActivationType::ActionButtonClicked);
    EXPECT_EQ(delegate->activated.at(1).activationType, UserNotification::ActivationType::ContentsClicked);
}

TEST_F(UserNotificationCenterTest, ClosedByTheServerLeavesTheDeliveredList)
{
    center->deliverNotification(makeNotification(QStringLiteral("a"), QStringLiteral("one")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return delegate->delivered.size() == 1; }, kBoundMs));
    // A close sent by the server, here with reason 2, drops the entry from the delivered list.
    service.emitNotificationClosed(service.notifies.first().id, 2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return center->deliveredNotifications().isEmpty(); }, kBoundMs));
}

TEST_F(UserNotificationCenterTest, WhileFrontmostOnlyWhatTheDelegateAllowsIsShown)
{
    // While frontmost the delegate is asked at once; a refusal still reports delivery, but no
    // notify is sent.
    center->setFrontmostProvider([] { return true; });
    delegate->present = false;
    center->deliverNotification(makeNotification(QStringLiteral("hidden"), QStringLiteral("one")));
    EXPECT_EQ(delegate->asked, 1);
    EXPECT_EQ(delegate->delivered, QStringList{"hidden"}) << "delivered, just not presented";
    delegate->present = true;
    center->deliverNotification(makeNotification(QStringLiteral("shown"), QStringLiteral("two")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return delegate->delivered.size() == 2; }, kBoundMs));
    // Only the allowed notification reached the server.
    ASSERT_EQ(service.notifies.size(), 1);
    EXPECT_EQ(service.notifies.first().summary, "two");
}

TEST_F(UserNotificationCenterTest, ASensorNameReachesTheServerAsTextWhetherOrNotItTakesMarkup)
{
    struct Row {
        QStringList capabilities;
        QString body;
    } rows[] = {
        {{"actions", "body", "body-markup"}, "CPU &lt;b&gt;die&lt;/b&gt; &amp; R&amp;D\nValue has exceeded limit 80."},
        {{"actions", "body"}, "CPU <b>die</b> & R&D\nValue has exceeded limit 80."},
    };
    // Each row sets the server's capabilities; with body-markup the subtitle's &, < and > are
    // escaped, and without it the text goes as it is.
    for (const Row& row : rows) {
        service.capabilities = row.capabilities;
        service.notifies.clear();
        UserNotificationCenter asking(QStringLiteral("Kelvaro"), service.serviceName());
        // A fresh center waits until it knows the capabilities, so the escaping follows them.
        ASSERT_TRUE(QTest::qWaitFor([&] { return asking.capabilitiesKnown(); }, kBoundMs));
        UserNotification n;
        n.identifier = QStringLiteral("alert");
        n.title = QStringLiteral("Sensor Alert");
        n.subtitle = QStringLiteral("CPU <b>die</b> & R&D");
        n.informativeText = QStringLiteral("Value has exceeded limit 80.");
        asking.deliverNotification(n);
        ASSERT_TRUE(QTest::qWaitFor([&] { return service.notifies.size() == 1; }, kBoundMs));
        EXPECT_EQ(service.notifies.first().body, row.body) << row.capabilities.join(' ').toStdString();
    }
}
