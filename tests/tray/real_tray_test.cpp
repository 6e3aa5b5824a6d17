// The program in a real notification area: Xvfb with trayer, the pointer
// moved and clicked by xdotool. One test walks the whole way, since every
// step needs the one tray and the one pointer of the display.
#include "app/tform1.h"
#include "real_tray.h"
#include "tray/qt_tray_shell.h"
#include "tray/tray_icon.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>

using corvane::BalloonIcon;

namespace {

// Whether a balloon with this title shows.
bool balloonTitled(const QString &title)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible() || !widget->inherits("QBalloonTip"))
            continue;
        for (const QLabel *label : widget->findChildren<QLabel *>())
            if (label->text() == title)
                return true;
    }
    return false;
}

class RealTray : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString missing = realTrayMissing();
        if (!missing.isEmpty()) {
            if (trayPromised())
                FAIL() << missing.toStdString();
            GTEST_SKIP() << missing.toStdString();
        }
        form = std::make_unique<TForm1>(dir.filePath("corvane.ini"));
        shell = static_cast<QtTrayShell *>(form->TrayIcon->shell());
        form->cbMinimize->setChecked(true);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    // Minimizes as the program's start-minimized timer does, and waits for
    // the icon to sit in the tray.
    void minimizeToTray()
    {
        form->Timer2->start();
        ASSERT_TRUE(waitUntil([&] { return form->TrayIcon->IconVisible() && !form->isVisible(); }));
        ASSERT_TRUE(waitUntil([&] { return iconInTray(); }))
            << "icon at " << shell->iconGeometry().x() << "," << shell->iconGeometry().y();
        ASSERT_NE(visibleTopLevel("QSystemTrayIconSys"), nullptr);
    }

    // The test command puts the tray at the screen's bottom right; until the
    // tray has taken the icon in, it sits at the origin.
    bool iconInTray() const
    {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        const QRect icon = shell->iconGeometry();
        return !icon.isEmpty() && icon.bottom() > screen.height() - 64 && icon.right() > screen.width() - 256;
    }

    // A picture in the tray, not just an empty slot of the tray's colour.
    bool iconPainted() const
    {
        const QRect icon = shell->iconGeometry();
        const QImage shot = QGuiApplication::primaryScreen()
                                ->grabWindow(0, icon.x(), icon.y(), icon.width(), icon.height())
                                .toImage();
        QSet<QRgb> colours;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                colours.insert(shot.pixel(x, y));
        return colours.size() > 4;
    }

    // Shown again, and the icon has left the tray.
    bool restored() const
    {
        return form->isVisible() && !(form->windowState() & Qt::WindowMinimized) && !form->TrayIcon->IconVisible()
            && !visibleTopLevel("QSystemTrayIconSys");
    }

    void saveScreenshot(const QString &name)
    {
        const QString folder = qEnvironmentVariable("CORVANE_TRAY_SCREENSHOTS");
        if (folder.isEmpty())
            return;
        QTest::qWait(300); // let the tray and the balloon paint
        QGuiApplication::primaryScreen()->grabWindow(0).save(folder + "/" + name);
    }

    void chooseFromMenu(QAction *item)
    {
        ASSERT_TRUE(clickAt(shell->iconGeometry().center(), 3));
        ASSERT_TRUE(waitUntil([&] { return form->PopupMenu1->isVisible(); }));
        saveScreenshot("tray-menu.png");
        const QRect place = form->PopupMenu1->actionGeometry(item);
        ASSERT_TRUE(clickAt(form->PopupMenu1->mapToGlobal(place.center())));
    }

    QTemporaryDir dir;
    std::unique_ptr<TForm1> form;
    QtTrayShell *shell = nullptr;
};

TEST_F(RealTray, ToTheTrayAndBackByClickDoubleClickMenuAndOut)
{
    QSignalSpy clicks(form->TrayIcon, &TrayIcon::OnClick);
    QSignalSpy doubleClicks(form->TrayIcon, &TrayIcon::OnDblClick);

    minimizeToTray();
    EXPECT_TRUE(waitUntil([&] { return iconPainted(); }));
    EXPECT_TRUE(form->TrayIcon->ShowBalloon("Corvane Error",
                                            "Corvane has been unable to retrieve the image from the "
                                            "specified url.\r\n(Socket Error # 10061\r\nConnection refused.)",
                                            BalloonIcon::Info, 60));
    EXPECT_TRUE(waitUntil([] { return balloonTitled("Corvane Error"); }));
    // A second balloon takes the place of the first.
    EXPECT_TRUE(form->TrayIcon->ShowBalloon("Second", "text", BalloonIcon::Warning, 60));
    EXPECT_TRUE(waitUntil([] { return balloonTitled("Second") && !balloonTitled("Corvane Error"); }));
    EXPECT_TRUE(form->TrayIcon->ShowBalloon("Corvane Error",
                                            "Corvane has been unable to retrieve the image from the "
                                            "specified url.\r\n(Socket Error # 10061\r\nConnection refused.)",
                                            BalloonIcon::Info, 60));
    EXPECT_TRUE(waitUntil([] { return balloonTitled("Corvane Error"); }));
    saveScreenshot("tray-balloon.png");

    // A single click restores once the double-click time has passed.
    ASSERT_TRUE(clickAt(shell->iconGeometry().center()));
    ASSERT_TRUE(waitUntil([&] { return restored(); }));
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(doubleClicks.count(), 0);
    EXPECT_EQ(visibleTopLevel("QBalloonTip"), nullptr); // went with the icon

    minimizeToTray();
    ASSERT_TRUE(clickAt(shell->iconGeometry().center(), 1, 2));
    ASSERT_TRUE(waitUntil([&] { return restored(); }));
    QTest::qWait(2 * QApplication::doubleClickInterval());
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(doubleClicks.count(), 1);

    minimizeToTray();
    chooseFromMenu(form->RestoreCorvane1);
    ASSERT_TRUE(waitUntil([&] { return restored(); }));
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(doubleClicks.count(), 1);

    // A new tray in place of the old one takes the icon in again.
    // Only the tray that the test environment started is ours to kill; once
    // an earlier run has replaced it, this part has been seen already.
    const qint64 trayPid = qEnvironmentVariableIntValue("CORVANE_TRAY_PID");
    if (trayPid > 0 && ::kill(pid_t(trayPid), 0) == 0) {
        minimizeToTray();
        QProcess::execute("kill", {QString::number(trayPid)});
        ASSERT_TRUE(waitUntil([&] { return shell->iconGeometry().isEmpty(); }));
        // It outlives the test and goes with the X server. Its output must
        // not hold the test's own open, or ctest waits for it.
        QProcess newTray;
        newTray.setProgram("trayer");
        newTray.setArguments({"--edge", "bottom", "--align", "right", "--widthtype", "pixel", "--width", "200",
                              "--heighttype", "pixel", "--height", "32"});
        newTray.setStandardInputFile(QProcess::nullDevice());
        newTray.setStandardOutputFile(QProcess::nullDevice());
        newTray.setStandardErrorFile(QProcess::nullDevice());
        ASSERT_TRUE(newTray.startDetached());
        ASSERT_TRUE(waitUntil([&] { return iconInTray(); }));
        EXPECT_TRUE(form->TrayIcon->IconVisible());
        ASSERT_TRUE(clickAt(shell->iconGeometry().center()));
        ASSERT_TRUE(waitUntil([&] { return restored(); }));
    }

    // "Exit Corvane" from the tray saves the settings and never shows the window.
    form->Edit1->setText("example.test/probe.gif");
    minimizeToTray();
    chooseFromMenu(form->ExitCorvane1);
    const QString settings = dir.filePath("corvane.ini");
    EXPECT_TRUE(waitUntil([&] {
        QFile file(settings);
        return file.open(QIODevice::ReadOnly) && file.readAll().contains("URL=example.test/probe.gif");
    }));
    EXPECT_FALSE(form->isVisible());
    form.reset(); // the program ends: no icon left behind
    EXPECT_EQ(visibleTopLevel("QSystemTrayIconSys"), nullptr);
}

} // namespace
