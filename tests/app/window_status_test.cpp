// The alert and status band on the real window, offscreen: its settings
// load and save, the last check shows there and in the tray icon's tooltip,
// the icon changes with the outcome, and a recovery takes the flag down.
#include "app/spin_edit.h"
#include "app/status_line.h"
#include "app/tform1.h"
#include "check/monitor.h"
#include "history/history.h"
#include "mail/mail_notifier.h"
#include "tests/app/window_monitors.h"
#include "tests/support/event_wait.h"
#include "tests/support/fake_smtp_server.h"
#include "tests/support/scripted_server.h"
#include "tests/support/scripted_tls_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tls_test_ca.h"
#include "tests/tray/fake_tray_shell.h"
#include "tray/tray_icon.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTimer>
#include <gtest/gtest.h>

using Server = ScriptedServer;

namespace {

// A 200 answer whose four-byte body is the start of a GIF signature.
const std::string ok200 = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nGIF8";
// A 404 answer with an empty body, which the check counts as a failure.
const std::string notFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Compares two icons by rendering both at 32×32; a null icon never matches.
bool sameImage(const QIcon &icon, const QString &resource)
{
    return !icon.isNull() && icon.pixmap(32, 32).toImage() == QIcon(resource).pixmap(32, 32).toImage();
}

// Besides the temporary directory, the fixture holds a fake SMTP server on a local port and a log
// in which the fake tray shell records the tooltip, the icon and the balloons.
class WindowStatus : public ::testing::Test
{
protected:
    // Aims mail at the fake server and unticks both mail and "Stop on error", so a test turns on
    // only what it exercises. The fake tray shell records into the fixture's log.
    std::unique_ptr<TForm1> open()
    {
        auto form = std::make_unique<TForm1>(dir.file(QStringLiteral("corvane.ini")));
        form->setSmtpPortForTesting(smtp.port());
        form->Server->setText(QStringLiteral("127.0.0.1"));
        form->MailTo->setText(QStringLiteral("ops@example.com"));
        form->cbEnable->setChecked(false);
        form->cbStop->setChecked(false);
        form->TrayIcon->setShell(std::make_unique<FakeTrayShell>(tray));
        form->show();
        return form;
    }

    // Clicking Button1 runs one check. The spy is made first so that a check finishing
    // synchronously is still counted; otherwise the test waits up to 5 s for it.
    static bool testOnce(TForm1 &form)
    {
        QSignalSpy finished(&form, &TForm1::checkFinished);
        form.Button1->click();
        return finished.count() > 0 || finished.wait(5000);
    }

    TestDir dir;
    FakeSmtpServer smtp;
    std::shared_ptr<FakeTrayLog> tray = std::make_shared<FakeTrayLog>();
};

// The four band keys are read into their boxes, and the changed boxes are written back on close.
TEST_F(WindowStatus, BandSettingsLoadAndSaveTheirKeys)
{
    QFile file(dir.file(QStringLiteral("corvane.ini")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Corvane]\nFailuresBeforeNotice=3\nNoticeOnRecovery=1\nRemindEveryHours=6\n"
               "CertificateWarningDays=30\n");
    file.close();
    auto form = open();
    EXPECT_EQ(form->failuresBeforeNoticeBox->value(), 3);
    EXPECT_TRUE(form->noticeOnRecoveryBox->isChecked());
    EXPECT_EQ(form->remindEveryHoursBox->value(), 6);
    EXPECT_EQ(form->certificateWarningDaysBox->value(), 30);

    form->failuresBeforeNoticeBox->setValue(5);
    form->noticeOnRecoveryBox->setChecked(false);
    form->remindEveryHoursBox->setValue(0);
    form->certificateWarningDaysBox->setValue(7);
    QSignalSpy closed(form.get(), &TForm1::closed);
    form->close();
    ASSERT_TRUE(closed.count() > 0 || closed.wait(5000));
    const QByteArray saved = readAll(dir.file(QStringLiteral("corvane.ini")));
    // Each key is searched with a newline on both sides, so it matches only as a whole line.
    for (const char *line : {"\nFailuresBeforeNotice=5\n", "\nNoticeOnRecovery=0\n", "\nRemindEveryHours=0\n",
                             "\nCertificateWarningDays=7\n"})
        EXPECT_TRUE(saved.contains(line)) << line << " in " << saved.toStdString();
}

// Out of its range, a value is as good as unreadable: the default, never
// the nearest bound (0 days of warning would silence them).
TEST_F(WindowStatus, OutOfRangeValuesComeUpAsTheirDefaults)
{
    QFile file(dir.file(QStringLiteral("corvane.ini")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Corvane]\nFailuresBeforeNotice=50\nRemindEveryHours=-3\nCertificateWarningDays=1000\n");
    file.close();
    auto form = open();
    // 50 and 1000 lie above their ranges and -3 below; each comes up as its default of 1, 0 or 14.
    EXPECT_EQ(form->failuresBeforeNoticeBox->value(), 1);
    EXPECT_EQ(form->remindEveryHoursBox->value(), 0);
    EXPECT_EQ(form->certificateWarningDaysBox->value(), 14);
}

// Before any check the band says so and the tray shows the normal icon. A 404 and then a 200
// change the text, the counters, the uptime, the tooltip and the icon.
TEST_F(WindowStatus, BandTooltipAndIconFollowTheLastCheck)
{
    auto form = open();
    EXPECT_EQ(form->lastCheckText->fullText(), QStringLiteral("No check yet."));
    EXPECT_TRUE(sameImage(tray->icon, QStringLiteral(":/corvane.png")));
    EXPECT_TRUE(form->lastCheckText->textInteractionFlags() & Qt::TextSelectableByMouse);

    // One scripted connection answers two requests, 404 first and 200 second, so two checks share
    // one server.
    Server web({{Server::readRequest(), Server::send(notFound), Server::readRequest(), Server::send(ok200)}});
    form->Edit1->setText(web.urlText(QStringLiteral("/x.gif")));
    ASSERT_TRUE(testOnce(*form));
    EXPECT_TRUE(form->lastCheckText->fullText().contains(QStringLiteral("failed after")));
    EXPECT_TRUE(form->lastCheckText->fullText().endsWith(QStringLiteral("\nHTTP/1.1 404 Not Found")));
    EXPECT_EQ(form->failuresInRowText->fullText(), QStringLiteral("1"));
    EXPECT_EQ(form->uptimeText->fullText(), QStringLiteral("0.0 % of 1 check"));
    EXPECT_TRUE(tray->toolTip.startsWith(QStringLiteral("Corvane: failed at ")));
    EXPECT_TRUE(tray->toolTip.contains(QStringLiteral("\nHTTP/1.1 404 Not Found")));
    EXPECT_TRUE(tray->toolTip.endsWith(QStringLiteral("\nUptime 24 h: 0.0 %"))) << tray->toolTip.toStdString();
    // Hint() returns what was last handed to the tray shell.
    EXPECT_EQ(form->TrayIcon->Hint(), tray->toolTip);
    EXPECT_TRUE(sameImage(tray->icon, QStringLiteral(":/corvane_failed.png")));
    EXPECT_FALSE(sameImage(tray->icon, QStringLiteral(":/corvane.png")));

    ASSERT_TRUE(testOnce(*form));
    EXPECT_TRUE(form->lastCheckText->fullText().contains(QStringLiteral("OK in")));
    EXPECT_EQ(form->failuresInRowText->fullText(), QStringLiteral("0"));
    EXPECT_EQ(form->uptimeText->fullText(), QStringLiteral("50.0 % of 2 checks"));
    EXPECT_TRUE(tray->toolTip.startsWith(QStringLiteral("Corvane: OK at "))) << tray->toolTip.toStdString();
    EXPECT_TRUE(sameImage(tray->icon, QStringLiteral(":/corvane.png")));
}

// With two failures needed before notice, the first failure counts but leaves the flag hidden; the
// second shows it.
TEST_F(WindowStatus, FailuresAreConfirmedBeforeTheFlag)
{
    auto form = open();
    form->failuresBeforeNoticeBox->setValue(2);
    Server web({{Server::readRequest(), Server::send(notFound), Server::readRequest(), Server::send(notFound)}});
    form->Edit1->setText(web.urlText(QStringLiteral("/x.gif")));
    ASSERT_TRUE(testOnce(*form));
    EXPECT_FALSE(form->Panel2->isVisible());
    EXPECT_EQ(form->failuresInRowText->fullText(), QStringLiteral("1"));
    ASSERT_TRUE(testOnce(*form));
    EXPECT_TRUE(form->Panel2->isVisible());
    EXPECT_EQ(form->failuresInRowText->fullText(), QStringLiteral("2"));
}

// While a failure waits for confirmation, the next check comes after about 20 s, but the 600 s
// period is left unchanged.
TEST_F(WindowStatus, WhileConfirmingTheNextCheckComesAfterTwentySeconds)
{
    auto form = open();
    form->failuresBeforeNoticeBox->setValue(2);
    form->SpinEdit1->setValue(600);
    form->btnStart->click();
    Server web({{Server::readRequest(), Server::send(notFound)}});
    form->Edit1->setText(web.urlText(QStringLiteral("/x.gif")));
    ASSERT_TRUE(testOnce(*form));
    const auto next = windowtest::untilNextCheck(*form);
    ASSERT_TRUE(next);
    // Some time passes between the check and this reading, hence a range above 19 s rather than
    // exactly 20 s.
    EXPECT_GT(*next, std::chrono::milliseconds(19000));
    EXPECT_LE(*next, std::chrono::milliseconds(20000));
    EXPECT_EQ(windowtest::runner(*form).period(), std::chrono::milliseconds(600000)) << "the period itself stays";
    form->btnStart->click(); // "Stop"
    // After Stop no check is scheduled, not even the sooner one.
    EXPECT_FALSE(windowtest::untilNextCheck(*form));
}

// Checking was never started here, so the unconfirmed failure must not schedule a check of its
// own.
TEST_F(WindowStatus, NoSoonerCheckWhileCheckingIsOff)
{
    auto form = open();
    form->failuresBeforeNoticeBox->setValue(2);
    Server web({{Server::readRequest(), Server::send(notFound)}});
    form->Edit1->setText(web.urlText(QStringLiteral("/x.gif")));
    ASSERT_TRUE(testOnce(*form));
    EXPECT_FALSE(windowtest::untilNextCheck(*form));
}

// The failure raises the flag and sends the first mail; the following success lowers the flag and
// sends the recovery mail.
TEST_F(WindowStatus, RecoveryTakesTheFlagDownAndIsMailed)
{
    auto form = open();
    form->noticeOnRecoveryBox->setChecked(true);
    form->cbEnable->setChecked(true);
    Server web({{Server::readRequest(), Server::send(notFound), Server::readRequest(), Server::send(ok200)}});
    form->Edit1->setText(web.urlText(QStringLiteral("/x.gif")));
    ASSERT_TRUE(testOnce(*form));
    EXPECT_TRUE(form->Panel2->isVisible());
    // The index counts SMTP sessions from 0: waiting for 0 waits until the failure mail's session
    // has closed.
    ASSERT_TRUE(smtp.waitForClientClose(0));
    // The band's mail row changes only after delivery, so the test polls for it before the second
    // check.
    ASSERT_TRUE(waitUntil([&] { return form->lastMailText->fullText().startsWith(QStringLiteral("Sent at ")); }));

    ASSERT_TRUE(testOnce(*form));
    EXPECT_FALSE(form->Panel2->isVisible());
    ASSERT_TRUE(smtp.waitForClientClose(1));
    EXPECT_NE(
        smtp.received(1).find("Corvane can retrieve the image from the specified url again.\r\n(It could not since "),
        std::string::npos)
        << smtp.received(1);
}

// The tray icon is visible and mail is off, so the notices come as balloons: index 0 for the
// failure and index 1 for the recovery.
TEST_F(WindowStatus, RecoveryInTheTrayIsABalloon)
{
    auto form = open();
    form->noticeOnRecoveryBox->setChecked(true);
    form->TrayIcon->setIconVisible(true);
    Server web({{Server::readRequest(), Server::send(notFound), Server::readRequest(), Server::send(ok200)}});
    form->Edit1->setText(web.urlText(QStringLiteral("/x.gif")));
    ASSERT_TRUE(testOnce(*form));
    ASSERT_TRUE(testOnce(*form));
    ASSERT_EQ(tray->balloons.size(), 2);
    EXPECT_EQ(tray->balloons[1].title, QStringLiteral("Corvane Recovered"));
    EXPECT_EQ(tray->balloons[1].icon, QSystemTrayIcon::Information);
    EXPECT_TRUE(tray->balloons[1].text.startsWith(QStringLiteral("Corvane can retrieve the image")));
}

TEST_F(WindowStatus, NotifyOnEveryFailedCheckIsAnAlertsKeyTickedByDefault)
{
    {
        auto form = open();
        EXPECT_EQ(form->notifyEveryCheckBox->parentWidget(), form->alertsGroup);
        EXPECT_EQ(form->notifyEveryCheckBox->text(), QStringLiteral("Notify on every failed check"));
        EXPECT_TRUE(form->notifyEveryCheckBox->isChecked());
        // contentsRect and the child's geometry are both in the group's coordinates, so this
        // checks the box sits inside the group's frame.
        EXPECT_TRUE(form->alertsGroup->contentsRect().contains(form->notifyEveryCheckBox->geometry()));
        EXPECT_LE(form->alertsGroup->geometry().bottom(), form->statusGroup->geometry().top());
        form->notifyEveryCheckBox->setChecked(false);
        QSignalSpy closed(form.get(), &TForm1::closed);
        form->close();
        ASSERT_TRUE(closed.count() > 0 || closed.wait(5000));
    }
    EXPECT_TRUE(readAll(dir.file(QStringLiteral("corvane.ini"))).contains("\nNotifyEveryCheck=0\n"));
    auto again = open();
    EXPECT_FALSE(again->notifyEveryCheckBox->isChecked());
}

// With "Stop on error" unticked, a failure that lasts: the box decides
// between a notice for every failed check and one for the whole outage.
struct EveryCheckCase
{
    const char *name;
    bool ticked;
    int notices;
};

class NotifyEveryCheck : public WindowStatus, public ::testing::WithParamInterface<EveryCheckCase>
{
};

// Three failed checks with "Stop on error" unticked. Ticked, each failure gives a balloon and a
// mail, 3 in all; unticked, only the first does.
TEST_P(NotifyEveryCheck, FailedChecksInARowGiveTheirNotices)
{
    const EveryCheckCase &c = GetParam();
    auto form = open();
    form->notifyEveryCheckBox->setChecked(c.ticked);
    form->cbEnable->setChecked(true);
    form->TrayIcon->setIconVisible(true);
    Server web({{Server::readRequest(), Server::send(notFound), Server::readRequest(), Server::send(notFound),
                 Server::readRequest(), Server::send(notFound)}});
    form->Edit1->setText(web.urlText(QStringLiteral("/x.gif")));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(testOnce(*form));
    // Waits until the notifier is idle, so the SMTP connection count is final.
    ASSERT_TRUE(waitUntil([&] { return !form->mailNotifier()->busy(); }));
    EXPECT_EQ(form->btnStart->text(), QStringLiteral("Start")) << "no stop without \"Stop on error\"";
    EXPECT_EQ(tray->balloons.size(), c.notices);
    for (const BalloonRequest &balloon : tray->balloons)
        EXPECT_EQ(balloon.title, QStringLiteral("Corvane Error"));
    // Each notice is also mailed over its own SMTP connection, so the count equals the number of
    // balloons.
    EXPECT_EQ(smtp.connectionCount(), c.notices);
}

// Names the instances after the case name, ticked or unticked.
INSTANTIATE_TEST_SUITE_P(Alerts, NotifyEveryCheck,
                         ::testing::Values(EveryCheckCase{"ticked", true, 3}, EveryCheckCase{"unticked", false, 1}),
                         [](const auto &row) { return std::string(row.param.name); });

// Both the checked URL and the SMTP port point at a closed port, so the check fails and the mail
// attempt is refused.
TEST_F(WindowStatus, MailThatCannotBeDeliveredSaysWhy)
{
    auto form = open();
    form->setSmtpPortForTesting(closedPort());
    form->cbEnable->setChecked(true);
    form->Edit1->setText(QStringLiteral("127.0.0.1:%1/x.gif").arg(closedPort()));
    ASSERT_TRUE(testOnce(*form));
    ASSERT_TRUE(waitUntil([&] { return form->lastMailText->fullText() != QStringLiteral("No mail notice yet."); }));
    EXPECT_TRUE(form->lastMailText->fullText().startsWith(QStringLiteral("Not sent at ")))
        << form->lastMailText->fullText().toStdString();
    EXPECT_TRUE(form->lastMailText->fullText().contains(QStringLiteral("Connection refused")))
        << form->lastMailText->fullText().toStdString();
}

// Every row of the band shows its whole text, or as much as fits with the
// whole text in its tooltip and in "Copy": never a first line and nothing
// more. Run at 100 % and, with QT_SCALE_FACTOR=2, at 200 % (see
// tests/app/CMakeLists.txt), with the longest texts the program writes.
bool fitsItsBox(const StatusLine &line, std::string &why)
{
    // A label fails if its lines need more height than its contents rectangle, as in 3 lines at 16
    // px spacing needing 48 px in a 40 px box, or if any single line is wider than the box.
    const QFontMetrics metrics(line.font());
    const QStringList shown = line.text().split(u'\n');
    const QRect room = line.contentsRect();
    // A single line is never counted against the height, only against the width.
    if (shown.size() * metrics.lineSpacing() > room.height() && shown.size() > 1) {
        why = std::to_string(shown.size()) + " lines in " + std::to_string(room.height()) + " px";
        return false;
    }
    for (const QString &text : shown) {
        if (metrics.horizontalAdvance(text) > room.width()) {
            why = "too wide: " + text.toStdString();
            return false;
        }
    }
    return true;
}

// Checks that the row fits and is selectable plain text, so server markup shows as characters. A
// cut row must show an ellipsis and hold the whole text in its tooltip, and an uncut row must show
// every word. Its first action must copy the whole text.
void expectWholeTextReachable(const StatusLine &line, const char *row)
{
    SCOPED_TRACE(row);
    std::string why;
    EXPECT_TRUE(fitsItsBox(line, why)) << why;
    EXPECT_TRUE(line.textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(line.textFormat(), Qt::PlainText);
    if (line.cut()) {
        EXPECT_TRUE(line.text().contains(QStringLiteral("…")));
        // The tooltip holds the HTML-escaped whole text, so "<b>" sent by the server appears as
        // characters in the tooltip.
        EXPECT_TRUE(line.toolTip().contains(line.fullText().toHtmlEscaped())) << line.toolTip().toStdString();
    } else {
        // Wrapped, perhaps, but every word of it shows.
        EXPECT_EQ(line.text().simplified(), line.fullText().simplified());
    }
    ASSERT_FALSE(line.actions().isEmpty());
    line.actions().first()->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), line.fullText());
}

// Fills every band row with the longest text it can get, then checks that each text can be reached
// in full.
TEST_F(WindowStatus, BandShowsWholeTextsOfTheLongestKind)
{
    // A history file in a deep folder, damaged: its new name is long.
    const QString deep = dir.file(QString(60, u'd') + u'/' + QString(60, u'e') + u'/' + QString(60, u'f'));
    ASSERT_TRUE(QDir().mkpath(deep));
    const QString settings = deep + QStringLiteral("/corvane.ini");
    {
        // The history file beside these settings is filled with 8192 'x' bytes, so the window
        // reports it damaged in the uptime row.
        QFile history(History::pathForSettings(settings));
        ASSERT_TRUE(history.open(QIODevice::WriteOnly));
        history.write(QByteArray(8192, 'x'));
    }
    // The longest words a server makes it say: a status line at its limit,
    // and a mail server's refusal.
    std::string reason;
    // The 22-character phrase is repeated until it reaches at least 400 characters: 19 repeats
    // give 418.
    while (reason.size() < 400)
        reason += "Not Found <b>here</b> ";
    // The repeated phrase becomes the 404 status text, markup included, which checks that the band
    // shows it as plain text.
    Server web({{Server::readRequest(), Server::send("HTTP/1.1 404 " + reason + "\r\nContent-Length: 0\r\n\r\n")}});
    // The fake mail server refuses with code 554 and the same long text.
    FakeSmtpServer refusing(FakeSmtpServer::Script("554 " + reason + "\r\n"));

    // Built directly rather than through open(), because its settings file is in the deep folder.
    TForm1 form(settings);
    form.setSmtpPortForTesting(refusing.port());
    form.Server->setText(QStringLiteral("127.0.0.1"));
    form.MailTo->setText(QStringLiteral("ops@example.com"));
    form.cbEnable->setChecked(true);
    form.cbStop->setChecked(false);
    form.Edit1->setText(web.urlText(QStringLiteral("/x.gif")));
    form.show();
    ASSERT_TRUE(testOnce(form));
    ASSERT_TRUE(waitUntil([&] { return form.lastMailText->fullText().startsWith(QStringLiteral("Not sent")); }));
    // Both the mail refusal and the damaged history arrive after the check itself, so the test
    // polls for each.
    ASSERT_TRUE(waitUntil([&] { return form.uptimeText->fullText().contains(QStringLiteral("damaged")); }));

    EXPECT_TRUE(form.lastCheckText->fullText().contains(QStringLiteral("Not Found <b>here</b>")));
    EXPECT_TRUE(form.lastCheckText->cut()) << "a status line this long cannot fit";
    expectWholeTextReachable(*form.lastCheckText, "last check");
    expectWholeTextReachable(*form.failuresInRowText, "failures in a row");
    expectWholeTextReachable(*form.uptimeText, "uptime with the history's problem");
    expectWholeTextReachable(*form.lastMailText, "last mail");
    expectWholeTextReachable(*form.certificateText, "certificate");
    // When the variable is set, a screenshot of the window is saved for inspection.
    const QString folder = qEnvironmentVariable("CORVANE_SCREENSHOTS");
    if (!folder.isEmpty())
        form.grab().save(folder + QStringLiteral("/window-long-status.png"));
}

// A certificate that expires soon: the band says so until the server shows
// another certificate, a balloon says so from the tray, and it is advice:
// no flag, and "Stop on error" does not stop the checking for it.
TEST_F(WindowStatus, CertificateWarningShowsInTheBandWithoutFlagOrStop)
{
    // The test CA's certificate is written to a file, and ScopedTrustStore trusts it for as long
    // as the object lives.
    TlsTestCa ca;
    const QString caFile = dir.file(QStringLiteral("ca.pem"));
    ASSERT_TRUE(ca.writeCaFile(caFile));
    ScopedTrustStore trust(caFile);
    TlsTestCa::Options soon;
    // Three days and one hour falls within the default warning window of 14 days.
    soon.validUntil = std::chrono::hours(24 * 3 + 1);
    ScriptedTlsServer::Options expiring;
    expiring.certificate = ca.issue(soon);
    ScriptedTlsServer server(expiring, {ScriptedTlsServer::answering("GIF8", 2)});
    TlsTestCa::Options later;
    // 300 days lies outside the warning window, so the renewed server's certificate gives no
    // warning.
    later.validUntil = std::chrono::hours(24 * 300);
    ScriptedTlsServer::Options renewed;
    renewed.certificate = ca.issue(later);
    ScriptedTlsServer renewedServer(renewed, {ScriptedTlsServer::answering("GIF8")});

    auto form = open();
    form->cbStop->setChecked(true);
    // The https scheme is put in front of the host and port that urlText returns.
    form->Edit1->setText(QStringLiteral("https://") + server.urlText(QStringLiteral("/x.gif")));
    EXPECT_EQ(form->certificateText->fullText(), QStringLiteral("No warning."));
    form->btnStart->click();
    ASSERT_TRUE(testOnce(*form));
    // The check itself succeeds; the warning appears alongside a good result.
    ASSERT_TRUE(form->monitor().lastResult() && form->monitor().lastResult()->ok);
    EXPECT_TRUE(form->certificateText->fullText().contains(QStringLiteral("the certificate of 127.0.0.1 expires on")))
        << form->certificateText->fullText().toStdString();
    EXPECT_FALSE(form->Panel2->isVisible());
    EXPECT_EQ(form->btnStart->text(), QStringLiteral("Stop"));
    EXPECT_TRUE(windowtest::checking(*form));
    EXPECT_TRUE(tray->balloons.empty()) << "the window is open: the band shows it";

    // The same certificate again, from the tray: no second warning today,
    // and the band keeps the first.
    form->TrayIcon->setIconVisible(true);
    // A second check sees the same certificate, and the band keeps the first warning.
    ASSERT_TRUE(testOnce(*form));
    EXPECT_FALSE(form->certificateText->fullText().startsWith(QStringLiteral("No warning")));

    // Another certificate: the row goes.
    form->Edit1->setText(QStringLiteral("https://") + renewedServer.urlText(QStringLiteral("/x.gif")));
    // With another certificate the row clears, and checking goes on.
    ASSERT_TRUE(testOnce(*form));
    EXPECT_EQ(form->certificateText->fullText(), QStringLiteral("No warning."));
    EXPECT_EQ(form->btnStart->text(), QStringLiteral("Stop"));
    // Stopping here leaves no scheduled check behind when the test ends.
    form->btnStart->click();
}

// With the tray icon visible, a certificate expiring soon gives one balloon at warning level, with
// no flag and no stop.
TEST_F(WindowStatus, CertificateWarningFromTheTrayIsABalloon)
{
    TlsTestCa ca;
    const QString caFile = dir.file(QStringLiteral("ca.pem"));
    ASSERT_TRUE(ca.writeCaFile(caFile));
    ScopedTrustStore trust(caFile);
    TlsTestCa::Options soon;
    soon.validUntil = std::chrono::hours(24 * 3 + 1);
    ScriptedTlsServer::Options expiring;
    expiring.certificate = ca.issue(soon);
    ScriptedTlsServer server(expiring, {ScriptedTlsServer::answering("GIF8")});

    auto form = open();
    form->cbStop->setChecked(true);
    form->TrayIcon->setIconVisible(true);
    form->Edit1->setText(QStringLiteral("https://") + server.urlText(QStringLiteral("/x.gif")));
    form->btnStart->click();
    ASSERT_TRUE(testOnce(*form));
    ASSERT_EQ(tray->balloons.size(), 1u);
    EXPECT_EQ(tray->balloons[0].title, QStringLiteral("Corvane Warning"));
    EXPECT_EQ(tray->balloons[0].icon, QSystemTrayIcon::Warning);
    EXPECT_FALSE(form->Panel2->isVisible());
    EXPECT_EQ(form->btnStart->text(), QStringLiteral("Stop"));
    EXPECT_FALSE(form->certificateText->fullText().startsWith(QStringLiteral("No warning")));
    // Stopping leaves no scheduled check behind when the test ends.
    form->btnStart->click();
}

} // namespace
