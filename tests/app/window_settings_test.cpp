// The real window offscreen: what it loads at start, what each close writes,
// and what the user sees when the settings cannot be written.
#include "app/application_title.h"
#include "app/notify_button.h"
#include "app/spin_edit.h"
#include "app/tform1.h"
#include "tests/app/window_monitors.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStyle>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(contents);
}

// Finds a message box by object name among the visible top-level widgets. The window opens these
// boxes itself and hands the test no pointer, so lookup by name is the only handle. Returns null
// while no such widget is shown, or if the named widget is not a QMessageBox.
QMessageBox *openBox(const char *name)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String(name) && w->isVisible())
            return qobject_cast<QMessageBox *>(w);
    return nullptr;
}

// Each test gets its own temporary directory, and the window is built on a settings path inside
// it, so no two tests share a file.
class WindowSettings : public ::testing::Test
{
protected:
    // The file may not exist yet; the first test relies on that to see the defaults.
    QString iniPath() const { return dir.file(QStringLiteral("corvane.ini")); }

    // Shows the window as well as building it, because several tests read visibility, focus and
    // geometry, which only mean something for a shown widget.
    std::unique_ptr<TForm1> open()
    {
        auto form = std::make_unique<TForm1>(iniPath());
        form->show();
        return form;
    }

    // Asks the window to close and waits for the save's answer.
    bool closeAndWait(TForm1 &form)
    {
        // The spy is connected before close() so that a closed signal emitted synchronously inside
        // close() is still counted.
        QSignalSpy closed(&form, &TForm1::closed);
        form.close();
        // count() is tested first because wait() only sees emissions after it starts; the 5000 ms
        // bound keeps a save that never answers from hanging the suite.
        return closed.count() > 0 || closed.wait(5000);
    }

    // Deletes any message box a test left open, and gives write permission back so the temporary
    // directory can be removed after tests that made the file read-only.
    void TearDown() override
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox *>(w))
                w->deleteLater();
        // On a file that was never created, setPermissions returns false and nothing else happens.
        QFile(iniPath()).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }

    TestDir dir;
};

// With no settings file every control shows its default, and nothing is written until the first
// close.
TEST_F(WindowSettings, WithoutAFileEveryDefaultShowsAndTheFirstCloseCreatesIt)
{
    auto form = open();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Corvane v1.0"));
    EXPECT_EQ(form->Edit1->text(), QStringLiteral("localhost:80"));
    EXPECT_EQ(form->Subject->text(), QStringLiteral("Mail from Corvane"));
    EXPECT_TRUE(form->MailTo->text().isEmpty());
    EXPECT_TRUE(form->cbEnable->isChecked());
    EXPECT_TRUE(form->cbStop->isChecked());
    EXPECT_FALSE(form->Authentication->isChecked());
    EXPECT_FALSE(form->cbMinimize->isChecked());
    EXPECT_FALSE(form->cbStart->isChecked());
    EXPECT_EQ(form->SpinEdit1->text(), QStringLiteral("600"));
    // The readout splits the seconds into minutes and seconds: 600 s gives 10 min and 0 sec, with
    // a step of 30.
    EXPECT_EQ(form->Panel1->text(), QStringLiteral("10 min : 0 sec"));
    EXPECT_EQ(form->SpinEdit1->increment(), 30);
    // The runner's interval is the box value in seconds times 1000: 600 becomes 600000 ms.
    EXPECT_EQ(windowtest::runner(*form).settings().interval, std::chrono::milliseconds(600 * 1000));
    EXPECT_FALSE(windowtest::checking(*form));
    EXPECT_FALSE(form->Panel2->isVisible());
    EXPECT_EQ(form->btnStart->text(), QStringLiteral("Start"));
    // Opening and showing alone must not create the file.
    EXPECT_FALSE(QFile::exists(iniPath()));

    ASSERT_TRUE(closeAndWait(*form));
    // An exact byte comparison pins the key order, the "\n" line ends and the absence of any
    // password key.
    EXPECT_EQ(
        readAll(iniPath()),
        "[Corvane]\nURL=localhost:80\nTo=\nSMTP=\nFrom=\nSubject=Mail from Corvane\nAuth=0\n"
        "UserName=\nInterval=600\nMinimize=0\nStartMin=0\nEnable=1\nStop=1\n"
        "FailuresBeforeNotice=1\nNoticeOnRecovery=0\nRemindEveryHours=0\nCertificateWarningDays=14\nHistoryDays=400\n"
        "NotifyEveryCheck=1\nName=\nChecking=0\nResumeGraceSeconds=30\nReferenceHosts=\nLocal=0\n"
        "MetricsAddress=\nMetricsLabels=\nMetricsUser=\nNotify=all\nMonitors=\n");
}

// 10 is the smallest interval: its readout is 0 min : 10 sec and its step is 1, so load must set
// both directly.
TEST_F(WindowSettings, SavedIntervalOfTheMinimumStillSetsReadoutAndStep)
{
    // The box already shows 10 by design, so loading 10 raises no change.
    writeFile(iniPath(), "[Corvane]\nInterval=10\n");
    auto form = open();
    EXPECT_EQ(form->Panel1->text(), QStringLiteral("0 min : 10 sec"));
    EXPECT_EQ(form->SpinEdit1->increment(), 1);
    EXPECT_EQ(windowtest::runner(*form).settings().interval, std::chrono::milliseconds(10 * 1000));
}

// Section and key names match in any case, and a value that is not a number falls back to that
// key's default.
TEST_F(WindowSettings, LoadClampsTheIntervalAndReadsEveryKeyWhateverItsCase)
{
    writeFile(iniPath(),
              "[CORVANE]\nurl=h/x.gif\nto=a@b\nsmtp=mx\nfrom=c@d\nsubject=S\nauth=yes\n"
              "username=u\ninterval=5\nminimize=1\nstartmin=0\nenable=\nstop=-1\n");
    auto form = open();
    EXPECT_EQ(form->Edit1->text(), QStringLiteral("h/x.gif"));
    EXPECT_EQ(form->MailTo->text(), QStringLiteral("a@b"));
    EXPECT_EQ(form->Server->text(), QStringLiteral("mx"));
    EXPECT_EQ(form->MailFrom->text(), QStringLiteral("c@d"));
    EXPECT_EQ(form->Subject->text(), QStringLiteral("S"));
    EXPECT_FALSE(form->Authentication->isChecked()); // "yes" is no number
    EXPECT_EQ(form->UserName->text(), QStringLiteral("u"));
    // interval=5 lies below the box minimum and comes up as 10.
    EXPECT_EQ(form->SpinEdit1->text(), QStringLiteral("10"));
    EXPECT_TRUE(form->cbMinimize->isChecked());
    EXPECT_TRUE(form->cbEnable->isChecked()); // empty: the default
    // -1 is a nonzero number and reads as ticked.
    EXPECT_TRUE(form->cbStop->isChecked());
}

// The interval clamps to its bound, the other keys take their defaults, and the close writes the
// corrected values back. HistoryDays=0, for example, is saved as 400, although no control for it
// is checked here.
TEST_F(WindowSettings, OutOfRangeValuesComeUpAsDefaultsAndTheCloseCorrectsTheFile)
{
    writeFile(iniPath(),
              "[Corvane]\nInterval=5\nFailuresBeforeNotice=0\nRemindEveryHours=169\n"
              "CertificateWarningDays=-1\nHistoryDays=0\n");
    auto form = open();
    // The interval box clamps, as it always has; the others take their default.
    EXPECT_EQ(form->SpinEdit1->text(), QStringLiteral("10"));
    EXPECT_EQ(form->failuresBeforeNoticeBox->value(), 1);
    EXPECT_EQ(form->remindEveryHoursBox->value(), 0);
    EXPECT_EQ(form->certificateWarningDaysBox->value(), 14);
    ASSERT_TRUE(closeAndWait(*form));
    const QByteArray saved = readAll(iniPath());
    // Each key is searched with a newline on both sides, so "Interval=10" cannot match the tail of
    // a longer key or the start of a longer value.
    for (const char *line : {"\nInterval=10\n", "\nFailuresBeforeNotice=1\n", "\nRemindEveryHours=0\n",
                             "\nCertificateWarningDays=14\n", "\nHistoryDays=400\n"})
        EXPECT_TRUE(saved.contains(line)) << line << " missing from " << saved.constData();
}

// A comment line, another section and an unknown key in the program's own section all survive the
// close. URL is rewritten where it stood, and the remaining keys follow it.
TEST_F(WindowSettings, CloseWritesWhatTheControlsHoldAndKeepsForeignKeys)
{
    writeFile(iniPath(), "; kept\n[Other]\nA=1\n[Corvane]\nOwn=mine\nURL=old\n");
    auto form = open();
    form->Edit1->setText(QStringLiteral("www.example.com/logo.gif"));
    form->Authentication->setChecked(true);
    form->SpinEdit1->lineEdit()->setText(QStringLiteral("abc")); // no number: saved as 10
    form->cbStop->setChecked(false);
    ASSERT_TRUE(closeAndWait(*form));
    EXPECT_EQ(
        readAll(iniPath()),
        "; kept\n[Other]\nA=1\n[Corvane]\nOwn=mine\nURL=www.example.com/logo.gif\nTo=\nSMTP=\n"
        "From=\nSubject=Mail from Corvane\nAuth=1\nUserName=\nInterval=10\nMinimize=0\n"
        "StartMin=0\nEnable=1\nStop=0\n"
        "FailuresBeforeNotice=1\nNoticeOnRecovery=0\nRemindEveryHours=0\nCertificateWarningDays=14\nHistoryDays=400\n"
        "NotifyEveryCheck=1\nName=\nChecking=0\nResumeGraceSeconds=30\nReferenceHosts=\nLocal=0\n"
        "MetricsAddress=\nMetricsLabels=\nMetricsUser=\nNotify=all\nMonitors=\n");
}

// While the file is read-only, each close shows the save error and leaves the window, the checking
// and the file as they were. Once the file is writable again, the next close succeeds.
TEST_F(WindowSettings, UnwritableFileKeepsTheWindowOpenUntilASaveSucceeds)
{
    writeFile(iniPath(), "[Corvane]\nURL=before\n");
    // Only the owner's read bit is left, so opening for writing fails; TearDown restores the write
    // bit.
    ASSERT_TRUE(QFile(iniPath()).setPermissions(QFile::ReadOwner));
    auto form = open();
    form->btnStart->click(); // checking goes on through a failed close
    form->Edit1->setText(QStringLiteral("after"));
    QSignalSpy closed(form.get(), &TForm1::closed);

    // Two rounds show that one failed close does not leave the window closing, or skipping the
    // save, on the next attempt.
    for (int attempt = 0; attempt < 2; ++attempt) {
        form->close();
        QMessageBox *box = nullptr;
        // qWaitFor keeps processing events while it polls, and the lambda stores the box it finds,
        // so box is set whenever the wait succeeds.
        ASSERT_TRUE(QTest::qWaitFor([&] { return (box = openBox("SaveErrorBox")) != nullptr; }, 5000));
        EXPECT_EQ(box->windowTitle(), applicationTitle());
        EXPECT_EQ(box->text(), QStringLiteral("Unable to write to %1.").arg(iniPath()));
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        box->close();
        // The short wait lets any queued close work run before the test asserts that none
        // happened.
        QTest::qWait(20);
        EXPECT_EQ(closed.count(), 0);
        EXPECT_TRUE(form->isVisible());
        EXPECT_TRUE(windowtest::checking(*form));
        EXPECT_EQ(readAll(iniPath()), "[Corvane]\nURL=before\n");
    }

    // With write permission back, the third close saves the changed URL and emits closed.
    ASSERT_TRUE(QFile(iniPath()).setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    ASSERT_TRUE(closeAndWait(*form));
    EXPECT_TRUE(readAll(iniPath()).contains("URL=after\n"));
}

// The credential store is reached over the session bus; without one there is no keyring to test
// against, so the test is skipped.
TEST_F(WindowSettings, PasswordGoesToTheStoreNeverToTheFile)
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "no D-Bus session: run through scripts/test.sh for a real keyring";
    // A password written into the file by hand is loaded into the box.
    writeFile(iniPath(), "[Corvane]\nPassword=typed by hand\n");
    {
        auto form = open();
        EXPECT_EQ(form->Password->text(), QStringLiteral("typed by hand"));
        ASSERT_TRUE(closeAndWait(*form));
        // After the close, neither the key nor the value remains in the file.
        EXPECT_FALSE(readAll(iniPath()).contains("Password"));
        EXPECT_FALSE(readAll(iniPath()).contains("typed by hand"));
    }
    auto form = open();
    // The second window gets the password back from the store, not from the file, and it may
    // arrive after show, so the test polls for up to 5 s.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->Password->text().isEmpty(); }, 5000));
    EXPECT_EQ(form->Password->text(), QStringLiteral("typed by hand"));
    form->Password->clear();
    ASSERT_TRUE(closeAndWait(*form));
}

// No credential store at all: the password cannot be kept there, and the
// box says what closing means for it and lets the user choose. A process's
// D-Bus connection is made once, so this runs in a child process with a bus
// that is not there.
TEST_F(WindowSettings, WithoutAStoreTheUserChoosesToCloseWithoutThePassword)
{
    // The test goes on only where inChildProcess returns true. The bus address points at a socket
    // path in the temporary directory that this code never creates.
    if (!inChildProcess({{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir.file("no-bus")}}))
        return;
    // Each case gives where the password came from, the phrase the box must use, the button that
    // closes, and whether the file keeps the password afterwards.
    const struct
    {
        const char *label;
        QByteArray file;
        const char *typed;
        const char *says;
        const char *closeButton;
        bool stays;
    } cases[] = {
        {"typed in the box", "", "typed", "the password is not kept", "Close without the password", false},
        {"written into the file by hand", "[Corvane]\nPassword=by hand\n", nullptr,
         "the password stays in the settings file", "Close", true},
    };
    for (const auto &c : cases) {
        // The first case starts from an empty file; the second seeds the password line.
        writeFile(iniPath(), c.file);
        auto form = open();
        if (c.typed)
            form->Password->setText(QString::fromLatin1(c.typed));
        // Kept so the box text can be checked never to contain it, and the saved file checked for
        // it.
        const QString password = form->Password->text();
        form->Edit1->setText(QStringLiteral("saved all the same"));
        QSignalSpy closed(form.get(), &TForm1::closed);

        // Finds the box and checks its title, its opening words, the case's phrase, that the
        // password itself is not shown, and that "Stay open" is the default button. It then clicks
        // the named button.
        const auto answerBox = [&](const QString &button) {
            QMessageBox *box = nullptr;
            EXPECT_TRUE(QTest::qWaitFor([&] { return (box = openBox("PasswordNotKeptBox")) != nullptr; }, 15000));
            // Returning here avoids a null dereference; the failed EXPECT has already been
            // recorded.
            if (!box)
                return;
            EXPECT_EQ(box->windowTitle(), applicationTitle());
            EXPECT_TRUE(
                box->text().startsWith(QStringLiteral("Unable to store the password in the credential store (")))
                << box->text().toStdString();
            EXPECT_TRUE(box->text().contains(QString::fromLatin1(c.says))) << box->text().toStdString();
            EXPECT_FALSE(box->text().contains(password));
            QAbstractButton *choice = nullptr;
            for (QAbstractButton *b : box->buttons())
                if (b->text() == button)
                    choice = b;
            // ASSERT inside a lambda returning void leaves only the lambda, not the test.
            ASSERT_NE(choice, nullptr) << c.label << ": " << button.toStdString();
            EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("Stay open"));
            choice->click();
        };

        form->close();
        // The first close is answered with "Stay open": the window stays up and closed is not
        // emitted.
        answerBox(QStringLiteral("Stay open"));
        QTest::qWait(50);
        EXPECT_EQ(closed.count(), 0) << c.label;
        EXPECT_TRUE(form->isVisible()) << c.label;
        // Everything else is saved already.
        EXPECT_TRUE(readAll(iniPath()).contains("URL=saved all the same\n")) << c.label;

        form->close();
        // The second close is answered with the case's own closing button.
        answerBox(QString::fromLatin1(c.closeButton));
        ASSERT_TRUE(closed.count() > 0 || closed.wait(5000)) << c.label;
        // The password line is in the file only in the hand-written case; a password typed into
        // the box is dropped.
        EXPECT_EQ(readAll(iniPath()).contains("Password=" + password.toUtf8() + "\n"), c.stays) << c.label;
    }
}

TEST_F(WindowSettings, PasswordBoxShowsPlusSigns)
{
    auto form = open();
    EXPECT_EQ(form->Password->echoMode(), QLineEdit::Password);
    // The style hint for the password character must be '+', not the platform's own default.
    EXPECT_EQ(form->Password->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, form->Password), '+');
}

// The about box is centred on the screen rather than on the window, and checking goes on while the
// modal box is open.
TEST_F(WindowSettings, AboutBoxLeavesTheCheckTimerRunning)
{
    auto form = open();
    form->move(0, 0); // the box must not follow the window
    form->btnStart->click();
    QTest::mouseClick(form->SpeedButton1, Qt::LeftButton);
    // The box is found right after the click, so the click has returned while the box is still
    // open.
    QMessageBox *box = openBox("AboutBox");
    ASSERT_NE(box, nullptr);
    const QRect screen = form->screen()->availableGeometry();
    // Up to 2 px of difference between the centres is allowed, for rounding in the frame geometry.
    EXPECT_LE((box->frameGeometry().center() - screen.center()).manhattanLength(), 2)
        << "box centre " << box->frameGeometry().center().x() << "," << box->frameGeometry().center().y();
    EXPECT_EQ(box->windowTitle(), applicationTitle());
    EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
    EXPECT_TRUE(box->isModal());
    // value(1) yields an empty string if the text has a single line, so a missing version line
    // fails the comparison without an out-of-range access.
    EXPECT_EQ(box->text().split(QLatin1Char('\n')).value(1), QStringLiteral("v1.0 - 2nd Aug 2005"));
    EXPECT_TRUE(windowtest::checking(*form));
    box->close();
}

// The title is the file name up to its first dot. A name in capitals keeps its first letter and
// has the rest lowered, and "my.tool.v2" stops at the first dot, giving "my".
TEST(ApplicationTitle, NameUpToTheFirstDotWithTheRestInLowerCase)
{
    EXPECT_EQ(applicationTitleFor(QStringLiteral("C:/Tools/CORVANE.EXE")), QStringLiteral("Corvane"));
    EXPECT_EQ(applicationTitleFor(QStringLiteral("/usr/bin/corvane")), QStringLiteral("corvane"));
    EXPECT_EQ(applicationTitleFor(QStringLiteral("/opt/my.tool.v2")), QStringLiteral("my"));
}

} // namespace

namespace {

// saveBeforeSessionEnd saves before it returns and reports the outcome. On failure it returns
// false, shows the save error, and the file keeps the last good save.
TEST_F(WindowSettings, SessionEndWaitsForTheSaveAndSaysNoWhenItFails)
{
    auto form = open();
    form->Edit1->setText(QStringLiteral("saved at log-off"));
    EXPECT_TRUE(form->saveBeforeSessionEnd());
    EXPECT_TRUE(readAll(iniPath()).contains("URL=saved at log-off\n"));

    ASSERT_TRUE(QFile(iniPath()).setPermissions(QFile::ReadOwner));
    form->Edit1->setText(QStringLiteral("lost"));
    EXPECT_FALSE(form->saveBeforeSessionEnd());
    ASSERT_TRUE(QTest::qWaitFor([] { return openBox("SaveErrorBox") != nullptr; }, 5000));
    EXPECT_TRUE(readAll(iniPath()).contains("URL=saved at log-off\n"));
}

} // namespace

#include "system/termination_signals.h"

#include <csignal>

namespace {

TEST_F(WindowSettings, TerminationSignalClosesTheWindowWithItsSave)
{
    auto form = open();
    TerminationSignals termination;
    // Any termination signal the object reports closes the window, which runs the same save as a
    // user's close.
    QObject::connect(&termination, &TerminationSignals::received, form.get(), &QWidget::close);
    form->Edit1->setText(QStringLiteral("kept through kill"));
    QSignalSpy closed(form.get(), &TForm1::closed);
    // raise sends SIGTERM to this process; the wait gives the notice time to reach the event loop
    // and the save time to finish.
    ASSERT_EQ(::raise(SIGTERM), 0);
    ASSERT_TRUE(closed.wait(5000));
    EXPECT_TRUE(readAll(iniPath()).contains("URL=kept through kill\n"));
}

} // namespace

namespace {

// Tabbing from the Start button must visit every control in order and come back to Start.
TEST_F(WindowSettings, TabKeyVisitsTheControlsInTheirOrder)
{
    auto form = open();
    // Keyboard focus moves only within the active window, so the test activates the window and
    // waits until it is active.
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    // Start ends the chain, so the first Tab from it should reach the URL box.
    form->btnStart->setFocus();
    const QList<QWidget *> expected
        = {form->Edit1, form->MailTo, form->Server, form->MailFrom, form->Subject, form->Authentication, form->UserName,
           form->Password, form->Button2, form->cbEnable, form->SpinEdit1->lineEdit(), form->cbMinimize, form->cbStart,
           form->cbStop, form->Button1, form->failuresBeforeNoticeBox, form->noticeOnRecoveryBox,
           form->remindEveryHoursBox, form->certificateWarningDaysBox, form->notifyEveryCheckBox, form->localBox,
           form->conditionsButton, form->notifyButton, form->historyButton, form->channelsButton,
           // Then the list's: with one monitor it
           // can be neither removed nor moved.
           form->monitorList, form->nameBox, form->addButton, form->pasteButton,
           // Then this computer's.
           form->resumeGraceBox, form->referenceHostsBox, form->btnStart};
    for (QWidget *next : expected) {
        // Each Tab goes to whichever widget has focus at that moment, so one wrong step also shows
        // in the steps after it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->metaObject()->className();
    }
}

} // namespace

namespace {

// The channels a monitor notifies, chosen from the Alerts band's menu: the
// choice goes into the selected monitor and into the file, and an id of a
// channel removed since is kept rather than lost.
TEST_F(WindowSettings, NotifyMenuChoosesTheMonitorsChannels)
{
    // Two channels are defined, plus a second monitor m2 whose list names phone and "gone"; gone
    // has no channel section.
    writeFile(iniPath(),
              "[Corvane]\nURL=a.example\nChannels=phone,team\nMonitors=m2\n"
              "[Monitor m2]\nURL=b.example\nNotify=phone,gone\n"
              "[Channel phone]\nKind=ntfy\nName=Phone\nTopic=ops\n"
              "[Channel team]\nKind=webhook\nName=Team chat\nURL=https://hooks.example/x\n");
    auto form = open();
    NotifyButton *button = form->notifyButton;
    // Emitting aboutToShow rebuilds the menu just as opening it would. The lambda returns the
    // action with that text, or null if there is none.
    const auto menuAction = [&](const QString &text) -> QAction * {
        Q_EMIT button->menu()->aboutToShow();
        for (QAction *action : button->menu()->actions())
            if (action->text() == text)
                return action;
        return nullptr;
    };
    // The first monitor has no Notify key, so it notifies all channels.
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Notify: all channels"));
    QAction *team = menuAction(QStringLiteral("Team chat"));
    ASSERT_TRUE(team);
    EXPECT_TRUE(team->isChecked()) << "all channels tick every one";
    // Unticking one channel out of "all" leaves the other as an explicit list: phone.
    team->trigger();
    EXPECT_EQ(button->notify(), QStringLiteral("phone"));
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Notify: Phone"));

    // Row 1 is m2. Its list holds phone and gone, but only Phone is named, since gone has no
    // channel to show.
    form->selectRows({1});
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Notify: Phone"));
    // Each opening builds the menu anew: an action is good until the next.
    EXPECT_TRUE(menuAction(QStringLiteral("Phone"))->isChecked());
    team = menuAction(QStringLiteral("Team chat"));
    ASSERT_TRUE(team);
    EXPECT_FALSE(team->isChecked());
    // Ticking Team chat adds team to m2's list after the ids it already has.
    team->trigger();
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Notify: Phone, Team chat"));

    form->selectRows({0});
    // On row 0 "All channels" turns phone back into "all"; a second trigger clears every tick,
    // which leaves an empty list.
    menuAction(QStringLiteral("All channels"))->trigger();
    EXPECT_EQ(button->notify(), QStringLiteral("all"));
    menuAction(QStringLiteral("All channels"))->trigger();
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Notify: no channel"));

    ASSERT_TRUE(closeAndWait(*form));
    const QByteArray saved = readAll(iniPath());
    // The empty list is saved as a bare "Notify=", which is kept apart from "all".
    EXPECT_TRUE(saved.contains("Notify=\n")) << saved.constData();
    EXPECT_TRUE(saved.contains("[Monitor m2]\n")) << saved.constData();
    // The unknown id gone is kept, and team is appended after it.
    EXPECT_TRUE(saved.contains("Notify=phone,gone,team\n")) << saved.constData();
}

} // namespace
