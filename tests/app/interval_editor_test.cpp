// The interval box as the user drives it: typing, the arrow buttons and
// keys, leaving the box, and the readout and step that follow each change.
#include "app/spin_edit.h"
#include "app/tform1.h"
#include "tests/support/temp_dir.h"

#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Each test gets a fresh window whose settings file lies in its own temporary folder, shown and
// made active so that focus changes and key clicks reach the interval box.
class IntervalEditor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        form = std::make_unique<TForm1>(dir.file(QStringLiteral("corvane.ini")));
        form->show();
        QApplication::setActiveWindow(form.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        // The spin box's own line edit: typing, key clicks and text checks all go to it rather
        // than to SpinEdit1.
        edit = form->SpinEdit1->lineEdit();
    }

    // Replaces the whole text as a user would: selectAll() makes the first typed key overwrite the
    // old value.
    void type(const QString &text)
    {
        edit->setFocus();
        edit->selectAll();
        // An empty text cannot be typed, so Backspace deletes the selection instead, leaving the
        // box empty.
        if (text.isEmpty())
            QTest::keyClick(edit, Qt::Key_Backspace);
        else
            QTest::keyClicks(edit, text);
    }

    // Panel1 shows the value as minutes and seconds, e.g. 75 as "1 min : 15 sec".
    QString readout() const { return form->Panel1->text(); }

    TestDir dir;
    std::unique_ptr<TForm1> form;
    QLineEdit *edit = nullptr;
};

// The step is 1 for values 10 to 59, 10 for 60 to 599 and 30 from 600 up, judged on the text as
// typed, which stays unclamped while the box has focus.
TEST_F(IntervalEditor, ReadoutAndStepFollowEveryTypedValue)
{
    struct Case
    {
        const char *typed;
        const char *readout;
        int step;
    };
    // Edge rows: 99999 reads as 1666 min : 39 sec since 1666 × 60 = 99960, "-65" splits into -1
    // min and -5 sec with the step 30, and an empty box or a lone "-" reads as the minimum 10.
    const Case cases[] = {
        {"10", "0 min : 10 sec", 1},    {"59", "0 min : 59 sec", 1},    {"60", "1 min : 0 sec", 10},
        {"75", "1 min : 15 sec", 10},   {"599", "9 min : 59 sec", 10},  {"600", "10 min : 0 sec", 30},
        {"3600", "60 min : 0 sec", 30}, {"-65", "-1 min : -5 sec", 30}, {"5", "0 min : 5 sec", 1},
        {"", "0 min : 10 sec", 1},      {"-", "0 min : 10 sec", 1},     {"99999", "1666 min : 39 sec", 30},
    };
    for (const Case &c : cases) {
        type(QString::fromLatin1(c.typed));
        EXPECT_EQ(edit->text(), QString::fromLatin1(c.typed)) << c.typed;
        EXPECT_EQ(readout(), QString::fromLatin1(c.readout)) << c.typed;
        EXPECT_EQ(form->SpinEdit1->increment(), c.step) << c.typed;
    }
}

// Clicks a step button the given number of times and records the box's value after each click, so
// a whole walk is compared in one expectation.
QList<int> stepAll(SpinEdit *box, QToolButton *button, int clicks)
{
    QList<int> seen;
    for (int i = 0; i < clicks; ++i) {
        QTest::mouseClick(button, Qt::LeftButton);
        seen << box->value();
    }
    return seen;
}

TEST_F(IntervalEditor, UpButtonWalksTheStepsFromTheMinimum)
{
    type(QStringLiteral("10"));
    QList<int> expected;
    // From 10 up: 50 steps of 1 to 60, 54 steps of 10 to 600 and 100 steps of 30 to 3600, 204
    // clicks in all.
    for (int v = 11; v <= 60; ++v)
        expected << v;
    for (int v = 70; v <= 600; v += 10)
        expected << v;
    for (int v = 630; v <= 3600; v += 30)
        expected << v;
    EXPECT_EQ(stepAll(form->SpinEdit1, form->SpinEdit1->upButton(), int(expected.size())), expected);
}

TEST_F(IntervalEditor, DownButtonWalksTheStepsFromTheMaximum)
{
    type(QStringLiteral("3600"));
    QList<int> expected;
    // The step is chosen by the value before the click: 600 goes down by 30 to 570 and 60 by 10 to
    // 50.
    for (int v = 3570; v >= 600; v -= 30)
        expected << v;
    for (int v = 570; v >= 60; v -= 10)
        expected << v;
    for (int v = 50; v >= 10; --v)
        expected << v;
    EXPECT_EQ(stepAll(form->SpinEdit1, form->SpinEdit1->downButton(), int(expected.size())), expected);
}

TEST_F(IntervalEditor, TypedValueKeepsItsOffsetUntilTheMaximumClamps)
{
    // 65 is off the grid and steps keep the offset: +10 up to 595, then 595 + 10 = 605 because 595
    // is below 600, then +30 up to 3575, where 3575 + 30 = 3605 is clamped to 3600.
    type(QStringLiteral("65"));
    QList<int> expected;
    for (int v = 75; v <= 595; v += 10)
        expected << v;
    for (int v = 605; v <= 3575; v += 30)
        expected << v;
    expected << 3600;
    EXPECT_EQ(stepAll(form->SpinEdit1, form->SpinEdit1->upButton(), int(expected.size())), expected);
}

TEST_F(IntervalEditor, ArrowKeysStepLikeTheButtons)
{
    type(QStringLiteral("59"));
    // 59 steps by 1 to 60, 60 by 10 to 70, and 70 back by 10 to 60.
    QTest::keyClick(edit, Qt::Key_Up);
    EXPECT_EQ(edit->text(), QStringLiteral("60"));
    QTest::keyClick(edit, Qt::Key_Up);
    EXPECT_EQ(edit->text(), QStringLiteral("70"));
    QTest::keyClick(edit, Qt::Key_Down);
    EXPECT_EQ(edit->text(), QStringLiteral("60"));
}

TEST_F(IntervalEditor, StepsAtTheBoundsChangeNothingAndRaiseNoChange)
{
    type(QStringLiteral("3600"));
    QSignalSpy changes(form->SpinEdit1, &SpinEdit::changed);
    QTest::mouseClick(form->SpinEdit1->upButton(), Qt::LeftButton);
    type(QStringLiteral("10"));
    // Clearing here drops the changes raised by the up click and by typing 10, so the count below
    // covers only the down click at the minimum.
    changes.clear();
    QTest::mouseClick(form->SpinEdit1->downButton(), Qt::LeftButton);
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(edit->text(), QStringLiteral("10"));
}

TEST_F(IntervalEditor, PressingAButtonPutsTheFocusInTheBox)
{
    form->Edit1->setFocus();
    QTest::mouseClick(form->SpinEdit1->upButton(), Qt::LeftButton);
    EXPECT_TRUE(edit->hasFocus());
}

TEST_F(IntervalEditor, OnlyNumberKeysAndEditingKeysAreTaken)
{
    type(QStringLiteral("12"));
    // Letters, a space and '*' are refused and Return changes nothing, but '+' and '-' are taken
    // even after the digits.
    for (const char key : {'a', 'Z', ' ', '*'})
        QTest::keyClick(edit, key);
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(edit->text(), QStringLiteral("12"));
    QTest::keyClicks(edit, QStringLiteral("+-"));
    EXPECT_EQ(edit->text(), QStringLiteral("12+-"));
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->text(), QStringLiteral("12"));
}

TEST_F(IntervalEditor, LeavingTheBoxClampsANumberAndKeepsANonNumber)
{
    const struct
    {
        const char *typed;
        const char *afterLeaving;
    } cases[] = {{"5000", "3600"}, {"3", "10"}, {"-65", "10"}, {"", ""}, {"1.5", "1.5"}, {"700", "700"}};
    for (const auto &c : cases) {
        type(QString::fromLatin1(c.typed));
        form->Edit1->setFocus();
        EXPECT_EQ(edit->text(), QString::fromLatin1(c.afterLeaving)) << c.typed;
    }
}

TEST_F(IntervalEditor, FocusGoingToAPopupOrAnotherWindowIsNoLeaving)
{
    // The box is left only when the focus moves on to another control; a
    // popup or another window takes it only for a while.
    QWidget other;
    other.resize(100, 50);
    const struct
    {
        const char *label;
        std::function<void()> away;
        std::function<void()> back;
    } cases[] = {
        {"its own context menu",
         [&] {
             // A keyboard context menu event opens the line edit's own menu as a popup, which
             // takes the focus from the box for a while.
             QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(5, 5), edit->mapToGlobal(QPoint(5, 5)));
             QApplication::sendEvent(edit, &menuKey);
             ASSERT_NE(QApplication::activePopupWidget(), nullptr);
         },
         [&] {
             if (QWidget *menu = QApplication::activePopupWidget())
                 menu->close();
             // The window system gives the window back its activation.
             QApplication::setActiveWindow(form.get());
             ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
         }},
        {"another window",
         [&] {
             other.show();
             QApplication::setActiveWindow(&other);
             ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
         },
         [&] {
             other.hide();
             QApplication::setActiveWindow(form.get());
             ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
         }},
    };
    for (const auto &c : cases) {
        // Retyped each round, since the previous round's leaving clamped the text to 3600.
        type(QStringLiteral("5000"));
        c.away();
        EXPECT_EQ(edit->text(), QStringLiteral("5000")) << c.label;
        c.back();
        EXPECT_EQ(edit->text(), QStringLiteral("5000")) << c.label;
        form->Edit1->setFocus();
        // Only now, with the focus moved to another control of the same window, does 5000 become
        // 3600.
        EXPECT_EQ(edit->text(), QStringLiteral("3600")) << c.label;
    }
}

TEST_F(IntervalEditor, FocusMovedOnWhileAnotherWindowWasActiveStillLeaves)
{
    QWidget other;
    type(QStringLiteral("3"));
    other.show();
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_EQ(edit->text(), QStringLiteral("3"));
    // Coming back, the user clicks straight into another box.
    form->Edit1->setFocus();
    // Edit1 got the focus while the window was inactive; on reactivation the focus lands there and
    // the box counts as left, so 3 is clamped up to 10.
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    EXPECT_EQ(QApplication::focusWidget(), form->Edit1);
    EXPECT_EQ(edit->text(), QStringLiteral("10"));
}

TEST_F(IntervalEditor, ButtonStepsAtThePressAndRepeatsWhileHeld)
{
    // The real timing: a step at the press, the next 400 ms later, then one
    // every 100 ms until the release.
    type(QStringLiteral("10"));
    QElapsedTimer clock;
    QList<qint64> stepsAt;
    QObject::connect(form->SpinEdit1, &SpinEdit::changed, form.get(), [&] { stepsAt << clock.elapsed(); });
    QToolButton *up = form->SpinEdit1->upButton();

    clock.start();
    QTest::mousePress(up, Qt::LeftButton);
    EXPECT_EQ(edit->text(), QStringLiteral("11")) << "a short press steps at once";
    // Held 850 ms, the press should give steps at about 0, 400, 500, 600, 700 and 800 ms.
    QTest::qWait(850);
    const qint64 releasedAt = clock.elapsed();
    QTest::mouseRelease(up, Qt::LeftButton);
    const qsizetype atRelease = stepsAt.size();
    QTest::qWait(300);
    EXPECT_EQ(stepsAt.size(), atRelease) << "the release ends the repeat and adds no step";

    ASSERT_GE(stepsAt.size(), 3);
    EXPECT_LT(stepsAt[0], 100);
    EXPECT_GE(stepsAt[1] - stepsAt[0], 400);
    // Well before the release: a busy machine may fire a timer late.
    EXPECT_LT(stepsAt[1] - stepsAt[0], 800);
    for (qsizetype i = 2; i < stepsAt.size(); ++i)
        EXPECT_GE(stepsAt[i] - stepsAt[i - 1], 100) << i;
    // The step at the press, at 400 ms, and at most one for each 100 ms
    // after until the release; a busy machine may fire some late, never early.
    EXPECT_LE(stepsAt.size(), 2 + (releasedAt - 400) / 100);
    // Every step adds 1 because the value stays below 60, where the step is 1; six steps would end
    // at 16.
    EXPECT_EQ(form->SpinEdit1->value(), 10 + int(stepsAt.size()));
}

TEST_F(IntervalEditor, ShortPressStepsOnceAtThePress)
{
    type(QStringLiteral("600"));
    QSignalSpy changes(form->SpinEdit1, &SpinEdit::changed);
    QElapsedTimer held;
    held.start();
    QTest::mousePress(form->SpinEdit1->downButton(), Qt::LeftButton);
    // 600 is in the band of 30, so one step down gives 570.
    EXPECT_EQ(edit->text(), QStringLiteral("570"));
    QTest::qWait(50);
    QTest::mouseRelease(form->SpinEdit1->downButton(), Qt::LeftButton);
    // A press held 400 ms or more may rightly repeat, so a count of one would no longer be the
    // rule tested.
    if (held.elapsed() >= 400)
        GTEST_SKIP() << "the machine held the press for " << held.elapsed() << " ms: no short press";
    QTest::qWait(500);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(edit->text(), QStringLiteral("570"));
}

TEST_F(IntervalEditor, EmptyBoxReadsAsTheMinimum)
{
    type(QString());
    // value() reads the empty text as 10 even though the line edit shows nothing.
    EXPECT_EQ(form->SpinEdit1->value(), 10);
    EXPECT_EQ(readout(), QStringLiteral("0 min : 10 sec"));
}

} // namespace
