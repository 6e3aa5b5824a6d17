// With the main window hidden in a real tray, closing any other window the
// program opens must leave the program running: it ends only through its
// close query or "Exit Corvane". Built into the XEmbed tray's test binary
// (scripts/with-test-env.sh) and into the StatusNotifier session's
// (scripts/with-desktop-env.sh); CORVANE_TRAY_KIND says which one this is.
#include "app/tform1.h"
#include "tray/tray_icon.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include <memory>
#include <tuple>

namespace {

enum class SecondaryWindow { History, TestMailBox, AboutBox };

const char *nameOf(SecondaryWindow kind)
{
    switch (kind) {
    case SecondaryWindow::History:
        return "History";
    case SecondaryWindow::TestMailBox:
        return "TestMailBox";
    case SecondaryWindow::AboutBox:
        return "AboutBox";
    }
    return "?";
}

// Why this binary's tray cannot be used here, or empty when it can.
QString trayMissing()
{
    const bool promised = qEnvironmentVariable("CORVANE_TEST_ENV") == QLatin1String("inner")
        || qEnvironmentVariable("CORVANE_DESKTOP_ENV") == QLatin1String("inner");
    if (!promised)
        return QStringLiteral("needs the tray of scripts/with-test-env.sh (XEmbed) or scripts/with-desktop-env.sh "
                              "(StatusNotifier)");
    if (!QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000))
        return QStringLiteral("no system tray in this session");
    return {};
}

QWidget *shownTopLevel(const char *className, const QString &objectName = QString())
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->inherits(className)
            && (objectName.isEmpty() || widget->objectName() == objectName))
            return widget;
    return nullptr;
}

using Row = std::tuple<SecondaryWindow, int>;

class SecondaryWindowClose : public ::testing::TestWithParam<Row>
{
protected:
    void SetUp() override
    {
        const QString missing = trayMissing();
        if (!missing.isEmpty())
            GTEST_SKIP() << missing.toStdString();
        form = std::make_unique<TForm1>(dir.filePath("corvane.ini"));
        form->cbMinimize->setChecked(true);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        // As the start-minimized timer does it.
        form->Timer2->start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return form->TrayIcon->IconVisible() && !form->isVisible(); }, 10000));
    }

    // Opens the window as the user would, and returns it once it shows.
    QWidget *open(SecondaryWindow kind)
    {
        switch (kind) {
        case SecondaryWindow::History:
            form->HistoryCorvane1->trigger();
            break;
        case SecondaryWindow::TestMailBox:
            // No recipient: the notice fails at once and the box tells why.
            form->MailTo->clear();
            form->Button2Click();
            break;
        case SecondaryWindow::AboutBox:
            form->SpeedButton1Click();
            break;
        }
        QWidget *window = nullptr;
        const bool shown = QTest::qWaitFor(
            [&] {
                window = kind == SecondaryWindow::History ? shownTopLevel("HistoryWindow")
                    : kind == SecondaryWindow::TestMailBox
                    ? shownTopLevel("QMessageBox", QStringLiteral("MailOutcomeBox"))
                    : shownTopLevel("QMessageBox", QStringLiteral("AboutBox"));
                return window != nullptr && window->windowHandle() && window->windowHandle()->isExposed();
            },
            10000);
        return shown ? window : nullptr;
    }

    QTemporaryDir dir;
    std::unique_ptr<TForm1> form;
};

// The program's own event loop runs, as in main(); only there does Qt end
// the program when its last window closes. The window is closed as the
// title bar closes it; the loop must still run a while later.
TEST_P(SecondaryWindowClose, LeavesTheProgramRunning)
{
    const auto [kind, round] = GetParam();
    SCOPED_TRACE(round);
    QWidget *window = open(kind);
    ASSERT_NE(window, nullptr) << nameOf(kind) << " did not show";

    constexpr int stillRunning = 42;
    QTimer closeIt;
    closeIt.setSingleShot(true);
    QObject::connect(&closeIt, &QTimer::timeout, window, &QWidget::close);
    QTimer endIt;
    endIt.setSingleShot(true);
    QObject::connect(&endIt, &QTimer::timeout, [] { QCoreApplication::exit(stillRunning); });
    closeIt.start(0);
    endIt.start(700);
    EXPECT_EQ(QCoreApplication::exec(), stillRunning) << "closing " << nameOf(kind) << " ended the program";
    EXPECT_FALSE(shownTopLevel(kind == SecondaryWindow::History ? "HistoryWindow" : "QMessageBox"));
    // Still in the tray, still closable the one way it ends.
    EXPECT_TRUE(form->TrayIcon->IconVisible());
}

std::string rowName(const ::testing::TestParamInfo<Row> &info)
{
    return std::string(nameOf(std::get<0>(info.param))) + "_round" + std::to_string(std::get<1>(info.param));
}

// Each row runs in a process of its own: three rounds per window catch a
// close that only sometimes ends the program.
INSTANTIATE_TEST_SUITE_P(CORVANE_TRAY_KIND, SecondaryWindowClose,
                         ::testing::Combine(::testing::Values(SecondaryWindow::History, SecondaryWindow::TestMailBox,
                                                              SecondaryWindow::AboutBox),
                                            ::testing::Range(1, 4)),
                         rowName);

} // namespace
