// The program on a StatusNotifier tray, as KDE, GNOME with AppIndicator,
// Xfce, LXQt and the Wayland bars host it: a real watcher and tray host
// (gtk-sni-tray-standalone) on a private session bus, dunst as the
// notification server, Xvfb as the screen. Each suite runs in the session
// its name says (see tests/desktop/CMakeLists.txt).
#include "app/tform1.h"
#include "desktop_session.h"
#include "tests/support/temp_dir.h"
#include "tray/tray_icon.h"
#include "tray/tray_shell.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <unistd.h>

using corvane::BalloonIcon;

namespace {

const QString failureText = QStringLiteral("Corvane has been unable to retrieve the image from the specified url.");

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The session's items, as the watcher lists them for hosts.
QString registeredItems()
{
    return QString::fromUtf8(busProperty("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                         "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems")
                                 .output);
}

// Our item among those the watcher lists: the one whose bus connection
// belongs to this process (Qt keeps a connection of its own for it).
QString ourItemService()
{
    static const QRegularExpression entry("'([^'/]+)[^']*'");
    for (auto it = entry.globalMatch(registeredItems()); it.hasNext();) {
        const QString service = it.next().captured(1);
        const QString pid = QString::fromUtf8(busCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus.GetConnectionUnixProcessID", {service})
                                                  .output);
        if (pid.contains(QStringLiteral("uint32 %1,").arg(::getpid())))
            return service;
    }
    return {};
}

struct MenuEntry
{
    int id;
    QString label;
};

// The menu a host shows for the item: its DBusMenu layout.
QList<MenuEntry> itemMenu(const QString &service)
{
    const QString menuPath
        = QString::fromUtf8(busProperty(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Menu").output);
    static const QRegularExpression pathPattern("objectpath '([^']+)'");
    const QString path = pathPattern.match(menuPath).captured(1);
    if (path.isEmpty())
        return {};
    const QString layout = QString::fromUtf8(
        busCall(service, path, "com.canonical.dbusmenu.GetLayout", {"0", "int32 -1", "@as []"}).output);
    QList<MenuEntry> entries;
    static const QRegularExpression item("\\((\\d+), \\{[^}]*'label': <'([^']*)'>");
    for (auto it = item.globalMatch(layout); it.hasNext();) {
        const auto match = it.next();
        entries << MenuEntry{match.captured(1).toInt(), match.captured(2)};
    }
    return entries;
}

// What a host sends when the user picks a menu entry.
bool clickMenuEntry(const QString &service, int id)
{
    const QString menuPath
        = QString::fromUtf8(busProperty(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Menu").output);
    static const QRegularExpression pathPattern("objectpath '([^']+)'");
    const QString path = pathPattern.match(menuPath).captured(1);
    return busCall(service, path, "com.canonical.dbusmenu.Event", {QString::number(id), "clicked", "<0>", "0"}).exitCode
        == 0;
}

// The notifications dunst has shown, newest first. Closing them moves them
// into the history that dunstctl reads.
QJsonArray notificationHistory()
{
    runTool("dunstctl", {"close-all"});
    QTest::qWait(200);
    const QJsonDocument history = QJsonDocument::fromJson(runTool("dunstctl", {"history"}).output);
    return history.object().value("data").toArray().at(0).toArray();
}

QString field(const QJsonObject &notification, const char *name)
{
    return notification.value(name).toObject().value("data").toVariant().toString();
}

// The host's bar along the bottom of the screen, as the user sees it.
QImage trayStrip()
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    return QGuiApplication::primaryScreen()->grabWindow(0, 0, screen.height() - 32, screen.width(), 32).toImage();
}

// Where the host draws something other than its background: the icon.
QRect paintedIcon(const QImage &strip)
{
    const QRgb background = strip.pixel(0, 0);
    QRect found;
    for (int y = 0; y < strip.height(); ++y)
        for (int x = 0; x < strip.width(); ++x)
            if (strip.pixel(x, y) != background)
                found |= QRect(x, y, 1, 1);
    return found;
}

class StatusNotifierSession : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!insideDesktopEnvironment())
            GTEST_SKIP() << "needs the private desktop session: run under scripts/with-desktop-env.sh";
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    }

    // Starts the window as a saved "Start minimized" and "Minimize to tray"
    // bring it up.
    void startMinimized()
    {
        QFile file(settings());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("[Corvane]\nURL=127.0.0.1:%1/probe.gif\nMinimize=1\nStartMin=1\nEnable=0\nStop=0\n")
                       .arg(closedPort())
                       .toUtf8());
        file.close();
        form = std::make_unique<TForm1>(settings());
        form->show();
        ASSERT_TRUE(waitUntil([&] { return form->TrayIcon->IconVisible() && !form->isVisible(); }));
    }

    void minimizeToTray()
    {
        form->setWindowState(Qt::WindowMinimized);
        ASSERT_TRUE(waitUntil([&] { return form->TrayIcon->IconVisible() && !form->isVisible(); }));
    }

    bool restored() const
    {
        return form->isVisible() && !(form->windowState() & Qt::WindowMinimized) && !form->TrayIcon->IconVisible();
    }

    void failOneCheck()
    {
        QSignalSpy finished(form.get(), &TForm1::checkFinished);
        form->Button1->click();
        ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
    }

    void saveScreenshot(const QString &name)
    {
        const QString folder = qEnvironmentVariable("CORVANE_SCREENSHOTS");
        if (folder.isEmpty())
            return;
        QTest::qWait(300);
        QGuiApplication::primaryScreen()->grabWindow(0).save(folder + "/" + name);
    }

    QString settings() const { return dir.file("corvane.ini"); }

    TestDir dir;
    std::unique_ptr<TForm1> form;
};

using StatusNotifier = StatusNotifierSession;

TEST_F(StatusNotifier, StartMinimizedRegistersAndShowsTheItemAndHidesTheWindow)
{
    startMinimized();
    ASSERT_TRUE(waitUntil([] { return !ourItemService().isEmpty(); }))
        << "registered: " << registeredItems().toStdString();
    EXPECT_TRUE(form->TrayIcon->shell()->trayAvailable());
    // The host has drawn the program's icon in its bar.
    QRect icon;
    ASSERT_TRUE(waitUntil([&] {
        icon = paintedIcon(trayStrip());
        return icon.width() >= 16 && icon.height() >= 16;
    }));
    QSet<QRgb> colours;
    const QImage strip = trayStrip();
    for (int y = icon.top(); y <= icon.bottom(); ++y)
        for (int x = icon.left(); x <= icon.right(); ++x)
            colours.insert(strip.pixel(x, y));
    EXPECT_GT(colours.size(), 8);
    EXPECT_FALSE(form->isVisible());
}

TEST_F(StatusNotifier, ActivatingTheItemInTheHostRestoresTheWindow)
{
    startMinimized();
    QSignalSpy clicks(form->TrayIcon, &TrayIcon::OnClick);
    QRect icon;
    ASSERT_TRUE(waitUntil([&] {
        icon = paintedIcon(trayStrip());
        return icon.width() >= 16;
    }));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QPoint where = icon.center() + QPoint(0, screen.height() - 32);
    // A left click in the host's bar: the host calls the item's Activate.
    ASSERT_EQ(runTool("xdotool", {"mousemove", QString::number(where.x()), QString::number(where.y()), "click", "1"})
                  .exitCode,
              0);
    ASSERT_TRUE(waitUntil([&] { return restored(); }));
    EXPECT_EQ(clicks.count(), 1);
    // The item leaves the host with the restore.
    EXPECT_TRUE(waitUntil([] { return ourItemService().isEmpty(); }));
}

TEST_F(StatusNotifier, TheItemsMenuRestoresAndExits)
{
    startMinimized();
    QString service;
    ASSERT_TRUE(waitUntil([&] { return !(service = ourItemService()).isEmpty(); }));
    QList<MenuEntry> menu = itemMenu(service);
    ASSERT_EQ(menu.size(), 6)
        << "menu: "
        << busProperty(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Menu").output.toStdString();
    EXPECT_EQ(menu[0].label, "Restore Corvane");
    EXPECT_EQ(menu[1].label, "History...");
    EXPECT_EQ(menu[2].label, "Channels...");
    EXPECT_EQ(menu[3].label, "Start all");
    EXPECT_EQ(menu[4].label, "Stop all");
    EXPECT_EQ(menu[5].label, "Exit Corvane");

    ASSERT_TRUE(clickMenuEntry(service, menu[0].id));
    ASSERT_TRUE(waitUntil([&] { return restored(); }));

    form->Edit1->setText("example.test/probe.gif");
    minimizeToTray();
    ASSERT_TRUE(waitUntil([&] { return !(service = ourItemService()).isEmpty(); }));
    menu = itemMenu(service);
    ASSERT_EQ(menu.size(), 6);
    QSignalSpy closed(form.get(), &TForm1::closed);
    ASSERT_TRUE(clickMenuEntry(service, menu[5].id));
    ASSERT_TRUE(waitUntil([&] { return closed.count() == 1; }));
    EXPECT_TRUE(readAll(settings()).contains("URL=example.test/probe.gif"));
    EXPECT_FALSE(form->isVisible());
}

TEST_F(StatusNotifier, AFailureInTheTrayIsADesktopNotification)
{
    startMinimized();
    ASSERT_TRUE(waitUntil([] { return !ourItemService().isEmpty(); }));
    failOneCheck();
    saveScreenshot("tray-notification.png");
    QJsonObject shown;
    ASSERT_TRUE(waitUntil([&] {
        for (const QJsonValue &entry : notificationHistory())
            if (field(entry.toObject(), "summary") == "Corvane Error")
                shown = entry.toObject();
        return !shown.isEmpty();
    }));
    const QString body = field(shown, "body");
    EXPECT_TRUE(body.startsWith(failureText)) << body.toStdString();
    EXPECT_TRUE(body.contains("(Socket Error # 10061")) << body.toStdString();
    EXPECT_TRUE(body.contains("Connection refused.)")) << body.toStdString();
    // dunst keeps the time-out in microseconds.
    EXPECT_EQ(field(shown, "timeout").toLongLong(), 60'000'000);
    // Taken by the notification server, so the flag stays down.
    EXPECT_TRUE(form->Panel2->isHidden());
}

using NoNotificationServer = StatusNotifierSession;

TEST_F(NoNotificationServer, TheBalloonCountsAsRefusedAndTheFlagGoesUp)
{
    startMinimized();
    ASSERT_TRUE(waitUntil([] { return !ourItemService().isEmpty(); }));
    EXPECT_FALSE(form->TrayIcon->ShowBalloon("Corvane Error", "text", BalloonIcon::Info, 60));
    failOneCheck();
    EXPECT_FALSE(form->Panel2->isHidden());
    EXPECT_TRUE(form->TrayIcon->IconVisible());
    form->TrayIconDblClick();
    EXPECT_TRUE(form->Panel2->isVisible());
}

using NoWatcher = StatusNotifierSession;

TEST_F(NoWatcher, MinimizingIsAnOrdinaryMinimize)
{
    form = std::make_unique<TForm1>(settings());
    form->cbMinimize->setChecked(true);
    form->cbEnable->setChecked(false);
    form->cbStop->setChecked(false);
    form->Edit1->setText(QStringLiteral("127.0.0.1:%1/probe.gif").arg(closedPort()));
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    EXPECT_FALSE(form->TrayIcon->shell()->trayAvailable());
    form->setWindowState(Qt::WindowMinimized);
    QTest::qWait(200);
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->windowState() & Qt::WindowMinimized);
    EXPECT_FALSE(form->TrayIcon->IconVisible());
    failOneCheck();
    EXPECT_TRUE(form->Panel2->isVisible());
}

} // namespace

namespace {

// The program itself, started twice on one settings file.
class TwoStarts : public StatusNotifierSession
{
protected:
    void SetUp() override
    {
        StatusNotifierSession::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // A copy in a folder of its own keeps its settings beside it.
        program = dir.file("corvane");
        ASSERT_TRUE(QFile::copy(QStringLiteral(CORVANE_PROGRAM), program));
        QFile file(dir.file("corvane.ini"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Corvane]\nMinimize=1\nStartMin=1\nEnable=0\n");
    }

    void TearDown() override
    {
        if (first.state() != QProcess::NotRunning) {
            first.kill();
            first.waitForFinished(5000);
        }
    }

    // The window of the running program that the user can see, if any.
    bool firstWindowShows()
    {
        const ToolResult found = runTool(
            "xdotool",
            {"search", "--onlyvisible", "--pid", QString::number(first.processId()), "--name", "^Corvane v1\\.0$"});
        return found.exitCode == 0 && !found.output.trimmed().isEmpty();
    }

    bool firstInTray()
    {
        static const QRegularExpression entry("'([^'/]+)[^']*'");
        for (auto it = entry.globalMatch(registeredItems()); it.hasNext();) {
            const QString pid
                = QString::fromUtf8(busCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus.GetConnectionUnixProcessID", {it.next().captured(1)})
                                        .output);
            if (pid.contains(QStringLiteral("uint32 %1,").arg(first.processId())))
                return true;
        }
        return false;
    }

    QString program;
    QProcess first;
};

TEST_F(TwoStarts, ASecondStartBringsTheFirstWindowOutOfTheTrayAndEnds)
{
    first.setProcessChannelMode(QProcess::ForwardedChannels);
    first.start(program, {});
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return firstInTray() && !firstWindowShows(); }));

    const ToolResult second = runTool(program, {});
    ASSERT_TRUE(second.finished);
    EXPECT_EQ(second.exitCode, 0) << second.output.constData();
    EXPECT_TRUE(waitUntil([&] { return firstWindowShows() && !firstInTray(); }));

    // The first one still runs its monitor and closes with a save.
    EXPECT_EQ(first.state(), QProcess::Running);
    first.terminate();
    ASSERT_TRUE(waitUntil([&] { return first.state() == QProcess::NotRunning; }));
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_TRUE(readAll(dir.file("corvane.ini")).contains("URL="));
}

} // namespace

namespace {

TEST_F(StatusNotifier, ANewNoticeReplacesTheLastAndShowsTextAsWritten)
{
    startMinimized();
    ASSERT_TRUE(waitUntil([] { return !ourItemService().isEmpty(); }));
    const auto displayed = [] { return runTool("dunstctl", {"count", "displayed"}).output.trimmed(); };
    ASSERT_TRUE(form->TrayIcon->ShowBalloon("Corvane Error", "first", BalloonIcon::Info, 60));
    ASSERT_TRUE(waitUntil([&] { return displayed() == "1"; }));
    // What a hostile web server put into its status line reaches the text.
    const QString quoted = "(HTTP/1.1 500 <b>x</b> & <a href=\"http://evil.test/\">click</a>)";
    ASSERT_TRUE(form->TrayIcon->ShowBalloon("Corvane Error", quoted, BalloonIcon::Info, 60));
    QTest::qWait(300);
    EXPECT_EQ(displayed(), "1");
    // Earlier tests of this session left theirs in the history too.
    int firsts = 0;
    QStringList quotedAsShown;
    for (const QJsonValue &entry : notificationHistory()) {
        const QString message = field(entry.toObject(), "message");
        firsts += message.endsWith("first") ? 1 : 0;
        if (message.contains("HTTP/1.1 500"))
            quotedAsShown << message;
    }
    EXPECT_EQ(firsts, 0);
    ASSERT_EQ(quotedAsShown.size(), 1);
    // dunst's "message" is the markup it renders: the server's tags arrive
    // as text, never as bold type or a link.
    QString rendered = quotedAsShown[0];
    EXPECT_FALSE(rendered.contains("<a href")) << rendered.toStdString();
    rendered.replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"").replace("&amp;", "&");
    EXPECT_TRUE(rendered.endsWith(quoted)) << rendered.toStdString();
}

} // namespace
