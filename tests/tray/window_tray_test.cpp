// The main window's tray behaviour, offscreen, with a scripted notification
// area in place of the desktop's: minimizing, starting minimized, the three
// ways back, and leaving from the tray.
#include "app/tform1.h"
#include "fake_tray_shell.h"
#include "tray/tray_icon.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Counts the times a window is shown.
class ShowCounter : public QObject
{
public:
    int shows = 0;

protected:
    // Returning false lets every event through, so counting does not change how the window
    // behaves.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            ++shows;
        return false;
    }
};

// Each test has its own settings file in a fresh temporary directory; start() builds TForm1 from
// it, so settings must be written before start().
class WindowTray : public ::testing::Test
{
protected:
    QString settingsPath() const { return dir.filePath("corvane.ini"); }

    void writeSettings(const QByteArray &content)
    {
        QFile file(settingsPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // The window as the program starts it: created, then shown.
    void start()
    {
        form = std::make_unique<TForm1>(settingsPath());
        auto shell = std::make_unique<FakeTrayShell>(log);
        fake = shell.get();
        // The fake replaces the real shell before show(), so each request from then on is logged.
        form->TrayIcon->setShell(std::move(shell));
        // 50 ms here makes the 100 ms wait in the restore test two double-click times.
        form->TrayIcon->setDoubleClickInterval(50);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    // What the title bar's minimize button and the taskbar do.
    void minimize()
    {
        form->setWindowState(form->windowState() | Qt::WindowMinimized);
        QCoreApplication::processEvents();
    }

    // The three end states: hidden with the icon up, minimized on the taskbar with no icon, and
    // shown normally with no icon.
    void expectInTray() const
    {
        EXPECT_FALSE(form->isVisible());
        EXPECT_TRUE(form->TrayIcon->IconVisible());
        EXPECT_TRUE(log->iconUp);
    }

    void expectOnTaskbar() const
    {
        EXPECT_TRUE(form->isVisible());
        EXPECT_TRUE(form->windowState() & Qt::WindowMinimized);
        EXPECT_FALSE(form->TrayIcon->IconVisible());
        EXPECT_FALSE(log->iconUp);
    }

    void expectShown() const
    {
        EXPECT_TRUE(form->isVisible());
        EXPECT_FALSE(form->windowState() & Qt::WindowMinimized);
        EXPECT_FALSE(form->TrayIcon->IconVisible());
        EXPECT_FALSE(log->iconUp);
    }

    // Each wait gives up after 10 seconds.
    static bool waitFor(const std::function<bool()> &done) { return QTest::qWaitFor(done, 10000); }

    QTemporaryDir dir;
    // Shared, so the log outlives form: the exit test reads iconUp after form.reset().
    std::shared_ptr<FakeTrayLog> log = std::make_shared<FakeTrayLog>();
    std::unique_ptr<TForm1> form;
    FakeTrayShell *fake = nullptr;
};

TEST_F(WindowTray, MinimizeWithTheOptionGoesToTheTray)
{
    start();
    form->cbMinimize->setChecked(true);
    EXPECT_TRUE(form->TrayIcon->MinimizeToTray());
    EXPECT_TRUE(log->requests.isEmpty()); // ticking alone puts up no icon
    minimize();
    expectInTray();
}

TEST_F(WindowTray, MinimizeWithoutTheOptionStaysOnTheTaskbar)
{
    start();
    form->cbMinimize->setChecked(true);
    // Ticking and then clearing the checkbox shows that it drives the option both ways.
    form->cbMinimize->setChecked(false);
    minimize();
    expectOnTaskbar();
}

TEST_F(WindowTray, WithoutATrayTheOptionMinimizesOrdinarily)
{
    start();
    // The shell reports no tray before the option is ticked, so the minimize stays ordinary and
    // sends no request.
    fake->available = false;
    form->cbMinimize->setChecked(true);
    minimize();
    expectOnTaskbar();
    EXPECT_TRUE(log->requests.isEmpty());
}

TEST_F(WindowTray, StartMinimizedWithTheOptionGoesToTheTrayOnce)
{
    // With Minimize=1, StartMin=1 runs Timer2, which minimizes the window into the tray; the timer
    // must be stopped afterwards so it minimizes only once.
    writeSettings("[Corvane]\nMinimize=1\nStartMin=1\n");
    start();
    EXPECT_TRUE(form->cbMinimize->isChecked());
    EXPECT_TRUE(form->TrayIcon->MinimizeToTray());
    ASSERT_TRUE(waitFor([&] { return form->TrayIcon->IconVisible(); }));
    expectInTray();
    EXPECT_FALSE(form->Timer2->isActive());

    // Back from the tray, the timer does not minimize again in this run.
    form->TrayIconDblClick();
    // One double-click time, so a late timer shot or click would have had time to show.
    QTest::qWait(50);
    expectShown();
}

TEST_F(WindowTray, StartMinimizedWithoutTheOptionStaysOnTheTaskbar)
{
    writeSettings("[Corvane]\nMinimize=0\nStartMin=1\n");
    start();
    ASSERT_TRUE(waitFor([&] { return bool(form->windowState() & Qt::WindowMinimized); }));
    // Lets any deferred tray step run; without the option it must leave the window on the taskbar.
    QCoreApplication::processEvents();
    expectOnTaskbar();
    EXPECT_FALSE(form->Timer2->isActive());
}

TEST_F(WindowTray, NoStartMinimizedLeavesTheTimerOff)
{
    // StartMin=0 leaves Timer2 off from the very start.
    writeSettings("[Corvane]\nMinimize=1\nStartMin=0\n");
    start();
    EXPECT_FALSE(form->Timer2->isActive());
    QTest::qWait(50);
    expectShown();
}

struct RestoreWay
{
    const char *name;
    // act drives the way back through the fake shell or the form's menu action.
    std::function<void(TForm1 &, FakeTrayShell &)> act;
};

void PrintTo(const RestoreWay &way, std::ostream *out)
{
    *out << way.name;
}

class WindowTrayRestore : public WindowTray, public ::testing::WithParamInterface<RestoreWay>
{
};

TEST_P(WindowTrayRestore, BringsTheWindowBackAndTakesTheIconDown)
{
    start();
    form->cbMinimize->setChecked(true);
    minimize();
    expectInTray();

    GetParam().act(*form, *fake);
    ASSERT_TRUE(waitFor([&] { return form->isVisible(); }));
    QTest::qWait(100); // two double-click times: nothing else may follow
    expectShown();
    // Exactly one add and one remove: the restore took the icon down once and nothing followed.
    EXPECT_EQ(log->requests, (QStringList{"add", "remove"}));

    // The next minimize goes to the tray again.
    minimize();
    expectInTray();
}

INSTANTIATE_TEST_SUITE_P(Ways, WindowTrayRestore,
                         ::testing::Values(RestoreWay{"Click",
                                                      [](TForm1 &, FakeTrayShell &shell) {
                                                          // A single click: the restore comes only after the
                                                          // 50 ms wait ends.
                                                          emit shell.leftPressed();
                                                          emit shell.leftReleased();
                                                      }},
                                           RestoreWay{"DoubleClick",
                                                      [](TForm1 &, FakeTrayShell &shell) {
                                                          // The full double-click sequence; the window must
                                                          // come back once, and the held first click must not
                                                          // act again.
                                                          emit shell.leftPressed();
                                                          emit shell.leftReleased();
                                                          emit shell.leftDoubleClicked();
                                                          emit shell.leftReleased();
                                                      }},
                                           RestoreWay{"Menu",
                                                      [](TForm1 &form, FakeTrayShell &shell) {
                                                          emit shell.rightPressed(QPoint(900, 700));
                                                          // A failed ASSERT here returns only from the lambda;
                                                          // the failure is still recorded, and the following
                                                          // waitFor fails too.
                                                          ASSERT_TRUE(form.PopupMenu1->isVisible());
                                                          form.RestoreCorvane1->trigger();
                                                      }}),
                         [](const auto &row) { return std::string(row.param.name); });

TEST_F(WindowTray, MenuHasRestoreAboveExitAndNoDefault)
{
    start();
    const QList<QAction *> items = form->PopupMenu1->actions();
    // The history's and the channels' items, then the monitors' "Start all"
    // and "Stop all", sit above "Exit Corvane".
    ASSERT_EQ(items.size(), 6);
    EXPECT_EQ(items[0]->text(), "Restore Corvane");
    EXPECT_EQ(items[1]->text(), "History...");
    EXPECT_EQ(items[2]->text(), "Channels...");
    EXPECT_EQ(items[3]->text(), "Start all");
    EXPECT_EQ(items[4]->text(), "Stop all");
    EXPECT_EQ(items[5]->text(), "Exit Corvane");
    // No default action is set on the menu.
    EXPECT_EQ(form->PopupMenu1->defaultAction(), nullptr);
}

TEST_F(WindowTray, ExitFromTheTraySavesWithoutShowingTheWindow)
{
    start();
    form->cbMinimize->setChecked(true);
    // A URL set before leaving, to check that the settings written on exit hold it.
    form->Edit1->setText("example.test/probe.gif");
    minimize();
    expectInTray();

    ShowCounter shows;
    // Installed only once the window is in the tray, so it counts just the shows the exit path
    // causes.
    form->installEventFilter(&shows);
    form->ExitCorvane1->trigger();
    // The URL appearing in the file is the sign that exit has saved the settings.
    ASSERT_TRUE(waitFor([&] {
        QFile file(settingsPath());
        return file.open(QIODevice::ReadOnly) && file.readAll().contains("URL=example.test/probe.gif");
    }));
    // 50 ms more, so a late show would still be counted.
    QTest::qWait(50);
    EXPECT_EQ(shows.shows, 0);
    EXPECT_FALSE(form->isVisible());

    QFile file(settingsPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("Minimize=1"));

    form.reset(); // the program ends
    // Destroying the form must take the icon down.
    EXPECT_FALSE(log->iconUp);
}

} // namespace
