// Desktop notifications as a notification server sees them: a stand-in
// server on the session bus (a connection of its own, so every call goes
// through the bus daemon) records what Corvane asks of it.
#include "tray/notification_service.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QObject>
#include <QTest>
#include <gtest/gtest.h>

namespace {

struct Shown
{
    quint32 replaces;
    QString title;
    QString body;
};

class FakeNotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QList<Shown> shown;

public slots:
    QStringList GetCapabilities() { return {QStringLiteral("body")}; }
    quint32 Notify(const QString &, quint32 replacesId, const QString &, const QString &summary, const QString &body,
                   const QStringList &, const QVariantMap &, int)
    {
        shown.append({replacesId, summary, body});
        // A server keeps the id of the notification it replaces.
        return replacesId != 0 ? replacesId : ++lastId_;
    }

private:
    quint32 lastId_ = 0;
};

class NotificationServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "no session bus: run under scripts/with-test-env.sh";
        bus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-notification-server")));
        ASSERT_TRUE(bus->registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                                        QDBusConnection::ExportAllSlots));
        if (!bus->registerService(QStringLiteral("org.freedesktop.Notifications")))
            GTEST_SKIP() << "another notification server owns the name on this bus";
    }

    void TearDown() override
    {
        if (bus) {
            bus->unregisterService(QStringLiteral("org.freedesktop.Notifications"));
            bus->unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
            QDBusConnection::disconnectFromBus(QStringLiteral("fake-notification-server"));
        }
    }

    // Shows one and waits until the server has it and its id has come back.
    void show(NotificationService &service, const QString &text, const QString &source)
    {
        const qsizetype before = server.shown.size();
        ASSERT_TRUE(service.show(QStringLiteral("Corvane Error"), text, QSystemTrayIcon::Information, 60000, source));
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.shown.size() > before; }, 5000));
        // The answer with the id travels back through the bus.
        QTest::qWait(50);
    }

    FakeNotificationServer server;
    std::unique_ptr<QDBusConnection> bus;
};

TEST_F(NotificationServer, EachSourceReplacesOnlyItsOwnNotification)
{
    NotificationService service;
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.available(); }, 5000));
    show(service, QStringLiteral("shop down"), QStringLiteral("shop"));
    show(service, QStringLiteral("api down"), QStringLiteral("api"));
    show(service, QStringLiteral("shop still down"), QStringLiteral("shop"));
    show(service, QStringLiteral("api back"), QStringLiteral("api"));
    show(service, QStringLiteral("mail down"), QStringLiteral("mail"));
    ASSERT_EQ(server.shown.size(), 5);
    EXPECT_EQ(server.shown[0].replaces, 0u);
    EXPECT_EQ(server.shown[1].replaces, 0u) << "another monitor's notice stands beside the first";
    EXPECT_EQ(server.shown[2].replaces, 1u) << "the shop's replaces the shop's";
    EXPECT_EQ(server.shown[3].replaces, 2u) << "the api's replaces the api's";
    EXPECT_EQ(server.shown[4].replaces, 0u);
    EXPECT_EQ(server.shown[2].body, QStringLiteral("shop still down"));
}

} // namespace

#include "notification_service_test.moc"
