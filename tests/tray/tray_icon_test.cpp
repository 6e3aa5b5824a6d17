// TrayIcon against a scripted notification area: minimizing to it, the flag
// that follows every write, the balloon's making, and the mouse on the icon.
#include "fake_tray_shell.h"
#include "tray/tray_icon.h"

#include <QMenu>
#include <QPixmap>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

using corvane::BalloonIcon;
using corvane::makeBalloon;

namespace {

// Fixture: a shown, exposed widget with a window icon, and a TrayIcon on a FakeTrayShell that
// records what it is asked to do in log, which the tests read back.
class TrayIconTest : public ::testing::Test
{
protected:
    TrayIconTest()
    {
        // The raw pointer is taken before the shell moves into TrayIcon, so tests can still set
        // available and accepts and emit its mouse signals.
        auto shell = std::make_unique<FakeTrayShell>(log);
        fake = shell.get();
        QPixmap picture(32, 32);
        picture.fill(Qt::darkBlue);
        window.setWindowIcon(QIcon(picture));
        // The fixture never deletes tray; TrayIconLifetime expects it to go with window.
        tray = new TrayIcon(&window, std::move(shell));
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // The minimize button, the taskbar and the program all end up here.
    void minimize()
    {
        // ORing in the minimized flag keeps the other state bits, as a real minimize does;
        // processEvents then lets the deferred tray step run before the checks.
        window.setWindowState(window.windowState() | Qt::WindowMinimized);
        QCoreApplication::processEvents();
    }

    // Shared, so the log outlives the shell: TrayIconLifetime reads it after the shell is gone.
    std::shared_ptr<FakeTrayLog> log = std::make_shared<FakeTrayLog>();
    QWidget window;
    TrayIcon *tray = nullptr;
    FakeTrayShell *fake = nullptr;
};

// Expects a fresh TrayIcon to have the option off and the flag clear, and to have sent the shell
// nothing.
TEST_F(TrayIconTest, StartsOffTheTrayWithTheOptionClear)
{
    EXPECT_FALSE(tray->MinimizeToTray());
    EXPECT_FALSE(tray->IconVisible());
    EXPECT_TRUE(log->requests.isEmpty());
}

// The option only changes what a later minimize does; no add request goes out when it is set.
TEST_F(TrayIconTest, SettingTheOptionAddsNoIcon)
{
    tray->setMinimizeToTray(true);
    QCoreApplication::processEvents();
    EXPECT_FALSE(tray->IconVisible());
    EXPECT_TRUE(log->requests.isEmpty());
}

// A minimize, with or without the option, with or without a tray, and with
// a shell that takes or refuses the icon.
struct MinimizeCase
{
    const char *name;
    bool option;        // "Minimize to tray"
    bool trayAvailable; // a notification area is running
    bool shellAccepts;  // it takes the add request
    bool windowVisible; // afterwards
    bool iconVisible;   // the IconVisible flag afterwards
    // The requests the shell should have received, in order.
    QStringList requests;
    bool iconUp; // the shell shows the icon
};

// Lets GoogleTest print a case by its sentence in failure messages instead of its raw bytes.
void PrintTo(const MinimizeCase &c, std::ostream *os)
{
    *os << c.name;
}

// In the last row the shell refuses the add, so no icon shows (iconUp false), yet the window is
// hidden and IconVisible reports true. In the third row, with no tray, nothing is sent and the
// window stays on the taskbar.
const MinimizeCase minimizeCases[] = {
    {"with the option it moves to the tray", true, true, true, false, true, {"add"}, true},
    {"without the option it stays on the taskbar", false, true, true, true, false, {}, false},
    {"without a tray a minimize stays ordinary", true, false, true, true, false, {}, false},
    {"a refused add still counts as in the tray", true, true, false, false, true, {"add"}, false},
};

class TrayIconMinimize : public TrayIconTest, public ::testing::WithParamInterface<MinimizeCase>
{
};

TEST_P(TrayIconMinimize, EndsWhereItShould)
{
    const MinimizeCase &c = GetParam();
    // The shell's behaviour is set before the option and the minimize, so the minimize meets it.
    fake->available = c.trayAvailable;
    fake->accepts = c.shellAccepts;
    tray->setMinimizeToTray(c.option);
    minimize();
    EXPECT_EQ(window.isVisible(), c.windowVisible);
    // The window ends minimized in every row; only its visibility tells tray from taskbar.
    EXPECT_TRUE(window.windowState() & Qt::WindowMinimized);
    EXPECT_EQ(tray->IconVisible(), c.iconVisible);
    EXPECT_EQ(log->requests, c.requests);
    EXPECT_EQ(log->iconUp, c.iconUp);
}

// Test names allow only letters, digits and underscores, so each other character becomes '_': "a
// refused add" becomes "a_refused_add". The cast to unsigned char keeps std::isalnum defined for
// bytes above 127.
INSTANTIATE_TEST_SUITE_P(Cases, TrayIconMinimize, ::testing::ValuesIn(minimizeCases), [](const auto &row) {
    std::string name;
    for (const char ch : std::string(row.param.name))
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
});

// The flag clears once remove is sent, even though the shell refused it; both requests are logged
// in order.
TEST_F(TrayIconTest, RefusedRemoveStillClearsTheFlag)
{
    tray->setIconVisible(true);
    fake->accepts = false;
    tray->setIconVisible(false);
    EXPECT_FALSE(tray->IconVisible());
    EXPECT_EQ(log->requests, (QStringList{"add", "remove"}));
}

TEST_F(TrayIconTest, RestoreBringsTheWindowBackFromTheTray)
{
    tray->setMinimizeToTray(true);
    minimize();
    tray->RestoreMainWindow();
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.windowState() & Qt::WindowMinimized);
    // Restoring is not minimizing: nothing goes back to the tray.
    EXPECT_EQ(log->requests, QStringList{"add"});

    // With the icon taken down by hand, the next minimize adds it afresh, so the log reads add,
    // remove, add.
    tray->setIconVisible(false);
    minimize();
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(tray->IconVisible());
    EXPECT_EQ(log->requests, (QStringList{"add", "remove", "add"}));
}

// A restore that lands before the deferred tray step runs wins: by the time processEvents runs it,
// the window is no longer minimized, so it stays shown and IconVisible stays false.
TEST_F(TrayIconTest, RestoredBeforeTheTrayStepCameRoundStaysShown)
{
    tray->setMinimizeToTray(true);
    window.setWindowState(Qt::WindowMinimized);
    window.setWindowState(Qt::WindowNoState);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(tray->IconVisible());
}

// The window and the TrayIcon are destroyed at the closing brace; the icon must come down with
// them, and the last request must be remove.
TEST(TrayIconLifetime, IconLeavesTheTrayWithTheComponent)
{
    auto log = std::make_shared<FakeTrayLog>();
    {
        QWidget window;
        auto *tray = new TrayIcon(&window, std::make_unique<FakeTrayShell>(log));
        tray->setIconVisible(true);
        ASSERT_TRUE(log->iconUp);
    }
    EXPECT_FALSE(log->iconUp);
    EXPECT_EQ(log->requests.last(), "remove");
}

// --- Balloon ---------------------------------------------------------------

TEST_F(TrayIconTest, BalloonWithdrawsTheShowingOneFirst)
{
    tray->setIconVisible(true);
    // Clearing the log here leaves only the balloon's own requests to count.
    log->requests.clear();
    // withdraw is expected before balloon even when no balloon is showing yet.
    EXPECT_TRUE(tray->ShowBalloon("Corvane Error", "text", BalloonIcon::Info, 60));
    EXPECT_EQ(log->requests, (QStringList{"withdraw", "balloon"}));
    ASSERT_TRUE(log->showing);
    // 60 seconds reach the shell as 60000 ms, Info becomes Information, and the source is empty.
    EXPECT_EQ(*log->showing, (BalloonRequest{"Corvane Error", "text", QSystemTrayIcon::Information, 60000, QString()}));
}

TEST_F(TrayIconTest, SecondBalloonReplacesTheFirst)
{
    tray->setIconVisible(true);
    tray->ShowBalloon("first", "one", BalloonIcon::Info, 60);
    tray->ShowBalloon("second", "two", BalloonIcon::Info, 60);
    ASSERT_TRUE(log->showing);
    EXPECT_EQ(log->showing->title, "second");
    // queued stays false: the second balloon takes the first one's place instead of waiting behind
    // it.
    EXPECT_FALSE(log->queued);
}

TEST_F(TrayIconTest, RefusedBalloonReturnsFalse)
{
    // No icon is up yet, so the balloon has nowhere to show.
    EXPECT_FALSE(tray->ShowBalloon("t", "x", BalloonIcon::Info, 60)); // no icon up
    tray->setIconVisible(true);
    fake->accepts = false;
    EXPECT_FALSE(tray->ShowBalloon("t", "x", BalloonIcon::Info, 60));
    fake->accepts = true;
    EXPECT_TRUE(tray->ShowBalloon("t", "x", BalloonIcon::Info, 60));
}

struct IconKindCase
{
    BalloonIcon kind;
    QSystemTrayIcon::MessageIcon shown;
};

void PrintTo(const IconKindCase &c, std::ostream *out)
{
    *out << int(c.kind);
}

class BalloonIconKind : public ::testing::TestWithParam<IconKindCase>
{
};

TEST_P(BalloonIconKind, MapsToTheShellsIcon)
{
    EXPECT_EQ(makeBalloon("t", "x", GetParam().kind, 1).icon, GetParam().shown);
}

// The kinds are built from their raw numbers 0 to 3, and each row is named by its number.
INSTANTIATE_TEST_SUITE_P(Kinds, BalloonIconKind,
                         ::testing::Values(IconKindCase{BalloonIcon{0}, QSystemTrayIcon::NoIcon},
                                           IconKindCase{BalloonIcon{1}, QSystemTrayIcon::Information},
                                           IconKindCase{BalloonIcon{2}, QSystemTrayIcon::Warning},
                                           IconKindCase{BalloonIcon{3}, QSystemTrayIcon::Critical}),
                         [](const auto &row) { return std::to_string(int(row.param.kind)); });

TEST(BalloonTimeout, SecondsBecomeMillisecondsUnclamped)
{
    // quint8 tops out at 255, so the largest time-out is 255000 ms; 0 stays 0 rather than falling
    // back to a default.
    for (int seconds : {0, 1, 60, 255})
        EXPECT_EQ(makeBalloon("t", "x", BalloonIcon::Info, quint8(seconds)).timeoutMs, seconds * 1000);
}

// titleShown and textShown are what makeBalloon must leave after cutting.
struct CutCase
{
    const char *name;
    QString title;
    QString text;
    QString titleShown;
    QString textShown;
};

void PrintTo(const CutCase &c, std::ostream *out)
{
    *out << c.name;
}

class BalloonCut : public ::testing::TestWithParam<CutCase>
{
};

TEST_P(BalloonCut, KeepsTheShellsLimits)
{
    const BalloonRequest balloon = makeBalloon(GetParam().title, GetParam().text, BalloonIcon::Info, 60);
    EXPECT_EQ(balloon.title, GetParam().titleShown);
    EXPECT_EQ(balloon.text, GetParam().textShown);
}

// A surrogate pair: the one case where a cut by units could split a character.
const QString emoji = QStringLiteral("\U0001F600"); // two UTF-16 units

// NoHalfCharacterAtTheCut: 62 T plus the pair is 64 units, and a cut at 63 would end on the high
// surrogate, so 62 are kept. In WholeCharacterBeforeTheCutKept the pair sits at indexes 61 and 62,
// so all 63 units are kept and end on a whole character.
INSTANTIATE_TEST_SUITE_P(
    Cases, BalloonCut,
    ::testing::Values(CutCase{"Short", "Corvane Error", "a\r\nb", "Corvane Error", "a\r\nb"},
                      CutCase{"AtTheLimits", QString(63, 'T'), QString(255, 'x'), QString(63, 'T'), QString(255, 'x')},
                      CutCase{"OneOver", QString(64, 'T'), QString(256, 'x'), QString(63, 'T'), QString(255, 'x')},
                      CutCase{"FarOver", QString(500, 'T') + "end", QString(4000, 'x') + "end", QString(63, 'T'),
                              QString(255, 'x')},
                      CutCase{"NoHalfCharacterAtTheCut", QString(62, 'T') + emoji, QString(254, 'x') + emoji + "y",
                              QString(62, 'T'), QString(254, 'x')},
                      CutCase{"WholeCharacterBeforeTheCutKept", QString(61, 'T') + emoji + "z",
                              QString(253, 'x') + emoji + "yy", QString(61, 'T') + emoji, QString(253, 'x') + emoji}),
    [](const auto &row) { return std::string(row.param.name); });

// The cut also happens on ShowBalloon's way to the shell: 100 and 1000 units arrive as 63 and 255.
TEST_F(TrayIconTest, LongBalloonIsCutOnItsWayToTheShell)
{
    tray->setIconVisible(true);
    tray->ShowBalloon(QString(100, 'T'), QString(1000, 'x'), BalloonIcon::Info, 60);
    ASSERT_TRUE(log->showing);
    EXPECT_EQ(log->showing->title.size(), 63);
    EXPECT_EQ(log->showing->text.size(), 255);
}

// --- Mouse on the icon -------------------------------------------------------

class TrayIconMouse : public TrayIconTest
{
protected:
    TrayIconMouse()
    {
        // A 50 ms double-click time keeps the waits short; the 150 ms waits below are three of
        // these.
        tray->setDoubleClickInterval(50);
        menu.addAction("Restore Corvane");
        menu.addAction("Exit Corvane");
        tray->setPopupMenu(&menu);
        tray->setIconVisible(true);
    }

    QMenu menu;
    // The spies can be members because the base constructor has already created tray before they
    // are initialized.
    QSignalSpy clicks{tray, &TrayIcon::OnClick};
    QSignalSpy doubleClicks{tray, &TrayIcon::OnDblClick};
};

// A press and a release alone do not click: the click is held back until the 50 ms wait ends with
// no second press, then fires once.
TEST_F(TrayIconMouse, SingleClickFiresAfterTheDoubleClickTime)
{
    emit fake->leftPressed();
    emit fake->leftReleased();
    EXPECT_EQ(clicks.count(), 0);
    EXPECT_TRUE(clicks.wait(5000));
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(doubleClicks.count(), 0);
}

// Held past the wait, the press clicks right at its release, with no further wait.
TEST_F(TrayIconMouse, LongPressFiresAtRelease)
{
    emit fake->leftPressed();
    QTest::qWait(150); // three double-click times
    EXPECT_EQ(clicks.count(), 0);
    emit fake->leftReleased();
    EXPECT_EQ(clicks.count(), 1);
}

// The platform's double-click report drops the pending first click; neither the release after it
// nor the end of the wait raises anything.
TEST_F(TrayIconMouse, DoubleClickFiresOnceAtTheSecondPress)
{
    emit fake->leftPressed();
    emit fake->leftReleased();
    emit fake->leftDoubleClicked();
    EXPECT_EQ(doubleClicks.count(), 1);
    emit fake->leftReleased();
    QTest::qWait(150);
    EXPECT_EQ(clicks.count(), 0);
    EXPECT_EQ(doubleClicks.count(), 1);
}

// A right press shows the popup at the given point without counting as either kind of click.
TEST_F(TrayIconMouse, RightPressOpensTheMenuAtThePointer)
{
    emit fake->rightPressed(QPoint(300, 200));
    EXPECT_TRUE(menu.isVisible());
    EXPECT_EQ(menu.actions().at(0)->text(), "Restore Corvane");
    EXPECT_EQ(menu.actions().at(1)->text(), "Exit Corvane");
    EXPECT_EQ(clicks.count() + doubleClicks.count(), 0);
}

// No left-button sequence, single or double, shows the menu.
TEST_F(TrayIconMouse, LeftButtonNeverOpensTheMenu)
{
    emit fake->leftPressed();
    emit fake->leftReleased();
    emit fake->leftDoubleClicked();
    emit fake->leftReleased();
    QTest::qWait(150);
    EXPECT_FALSE(menu.isVisible());
}

} // namespace
