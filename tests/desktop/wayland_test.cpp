// The program under a Wayland compositor (weston, headless) with Qt's
// Wayland platform: it starts, shows its window, runs a check, raises the
// flag and closes with a save.
#include "app/tform1.h"
#include "desktop_session.h"
#include "tests/support/temp_dir.h"
#include "tray/tray_icon.h"
#include "tray/tray_shell.h"

#include <QCheckBox>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(Wayland, StartsShowsChecksRaisesTheFlagAndClosesWithASave)
{
    if (!insideDesktopEnvironment())
        GTEST_SKIP() << "needs a Wayland compositor: run under scripts/with-desktop-env.sh --wayland";
    ASSERT_EQ(QGuiApplication::platformName(), "wayland");

    TestDir dir;
    const QString settings = dir.file("corvane.ini");
    TForm1 form(settings);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // The original window and the alerts band below it, with the channels'
    // and conditions rows, at a fixed size, with the monitor list beside them.
    EXPECT_EQ(form.controlsPane()->size(), QSize(469, 659));
    EXPECT_GT(form.width(), 469);

    form.cbEnable->setChecked(false);
    form.cbStop->setChecked(false);
    form.Edit1->setText(QStringLiteral("127.0.0.1:%1/probe.gif").arg(closedPort()));
    QSignalSpy finished(&form, &TForm1::checkFinished);
    form.Button1->click();
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
    EXPECT_TRUE(form.Panel2->isVisible());
    const QString folder = qEnvironmentVariable("CORVANE_SCREENSHOTS");
    if (!folder.isEmpty())
        form.grab().save(folder + "/window-wayland.png");

    // No tray here: "Minimize to tray" stays an ordinary minimize.
    form.cbMinimize->setChecked(true);
    form.setWindowState(Qt::WindowMinimized);
    QTest::qWait(100);
    EXPECT_FALSE(form.TrayIcon->IconVisible());
    form.setWindowState(Qt::WindowNoState);

    QSignalSpy closed(&form, &TForm1::closed);
    form.close();
    ASSERT_TRUE(waitUntil([&] { return closed.count() == 1; }));
    const QByteArray saved = readAll(settings);
    EXPECT_TRUE(saved.contains("URL=127.0.0.1:")) << saved.constData();
    EXPECT_TRUE(saved.contains("Minimize=1")) << saved.constData();
}

} // namespace
