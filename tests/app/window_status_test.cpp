// The alert and status band on the real window, offscreen: its settings
// load and save, the last check shows there and in the tray icon's tooltip,
// the icon changes with the outcome, and a recovery takes the flag down.
#include "app/spin_edit.h"
#include "app/tform1.h"
#include "mail/mail_notifier.h"
#include "tests/support/event_wait.h"
#include "tests/support/fake_smtp_server.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"
#include "tests/tray/fake_tray_shell.h"
#include "tray/tray_icon.h"

#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTimer>
#include <gtest/gtest.h>

using Server = ScriptedServer;

namespace {

const std::string ok200 = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nGIF8";
const std::string notFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool sameImage(const QIcon &icon, const QString &resource)
{
    return !icon.isNull() && icon.pixmap(32, 32).toImage() == QIcon(resource).pixmap(32, 32).toImage();
}

class WindowStatus : public ::testing::Test
{
protected:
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
    for (const char *line : {"\nFailuresBeforeNotice=5\n", "\nNoticeOnRecovery=0\n", "\nRemindEveryHours=0\n",
                             "\nCertificateWarningDays=7\n"})
        EXPECT_TRUE(saved.contains(line)) << line << " in " << saved.toStdString();
}

TEST_F(WindowStatus, OutOfRangeValuesComeUpWithinTheirRanges)
{
    QFile file(dir.file(QStringLiteral("corvane.ini")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Corvane]\nFailuresBeforeNotice=50\nRemindEveryHours=-3\nCertificateWarningDays=1000\n");
    file.close();
    auto form = open();
    EXPECT_EQ(form->failuresBeforeNoticeBox->value(), 20);
    EXPECT_EQ(form->remindEveryHoursBox->value(), 0);
    EXPECT_EQ(form->certificateWarningDaysBox->value(), 365);
}

TEST_F(WindowStatus, BandTooltipAndIconFollowTheLastCheck)
{
    auto form = open();
    EXPECT_EQ(form->lastCheckText->text(), QStringLiteral("No check yet."));
    EXPECT_TRUE(sameImage(tray->icon, QStringLiteral(":/corvane.png")));
    EXPECT_TRUE(form->lastCheckText->textInteractionFlags() & Qt::TextSelectableByMouse);

    Server web({{Server::readRequest(), Server::send(notFound), Server::readRequest(), Server::send(ok200)}});
    form->Edit1->setText(web.urlText(QStringLiteral("/x.gif")));
    ASSERT_TRUE(testOnce(*form));
    EXPECT_TRUE(form->lastCheckText->text().contains(QStringLiteral("failed after")));
    EXPECT_TRUE(form->lastCheckText->text().endsWith(QStringLiteral("\nHTTP/1.1 404 Not Found")));
    EXPECT_EQ(form->failuresInRowText->text(), QStringLiteral("1"));
    EXPECT_EQ(form->uptimeText->text(), QStringLiteral("0.0 % of 1 check"));
    EXPECT_TRUE(tray->toolTip.startsWith(QStringLiteral("Corvane: failed at ")));
    EXPECT_TRUE(tray->toolTip.contains(QStringLiteral("\nHTTP/1.1 404 Not Found")));
    EXPECT_TRUE(tray->toolTip.endsWith(QStringLiteral("\nUptime 24 h: 0.0 %"))) << tray->toolTip.toStdString();
    EXPECT_EQ(form->TrayIcon->Hint(), tray->toolTip);
    EXPECT_TRUE(sameImage(tray->icon, QStringLiteral(":/corvane_failed.png")));
    EXPECT_FALSE(sameImage(tray->icon, QStringLiteral(":/corvane.png")));

    ASSERT_TRUE(testOnce(*form));
    EXPECT_TRUE(form->lastCheckText->text().contains(QStringLiteral("OK in")));
    EXPECT_EQ(form->failuresInRowText->text(), QStringLiteral("0"));
    EXPECT_EQ(form->uptimeText->text(), QStringLiteral("50.0 % of 2 checks"));
    EXPECT_TRUE(tray->toolTip.startsWith(QStringLiteral("Corvane: OK at "))) << tray->toolTip.toStdString();
    EXPECT_TRUE(sameImage(tray->icon, QStringLiteral(":/corvane.png")));
}

TEST_F(WindowStatus, FailuresAreConfirmedBeforeTheFlag)
{
    auto form = open();
    form->failuresBeforeNoticeBox->setValue(2);
    Server web({{Server::readRequest(), Server::send(notFound), Server::readRequest(), Server::send(notFound)}});
    form->Edit1->setText(web.urlText(QStringLiteral("/x.gif")));
    ASSERT_TRUE(testOnce(*form));
    EXPECT_FALSE(form->Panel2->isVisible());
    EXPECT_EQ(form->failuresInRowText->text(), QStringLiteral("1"));
    ASSERT_TRUE(testOnce(*form));
    EXPECT_TRUE(form->Panel2->isVisible());
    EXPECT_EQ(form->failuresInRowText->text(), QStringLiteral("2"));
}

TEST_F(WindowStatus, WhileConfirmingTheNextCheckComesAfterTwentySeconds)
{
    auto form = open();
    form->failuresBeforeNoticeBox->setValue(2);
    form->SpinEdit1->setValue(600);
    form->btnStart->click();
    Server web({{Server::readRequest(), Server::send(notFound)}});
    form->Edit1->setText(web.urlText(QStringLiteral("/x.gif")));
    ASSERT_TRUE(testOnce(*form));
    EXPECT_TRUE(form->confirmTimer()->isActive());
    EXPECT_GT(form->confirmTimer()->remainingTime(), 19000);
    // A coarse timer may fire up to 5 % late, which saves wake-ups.
    EXPECT_LE(form->confirmTimer()->remainingTime(), 21000);
    EXPECT_EQ(form->Timer1->interval(), 600000) << "the period itself stays";
    form->btnStart->click(); // "Stop"
    EXPECT_FALSE(form->confirmTimer()->isActive());
}

TEST_F(WindowStatus, NoSoonerCheckWhileCheckingIsOff)
{
    auto form = open();
    form->failuresBeforeNoticeBox->setValue(2);
    Server web({{Server::readRequest(), Server::send(notFound)}});
    form->Edit1->setText(web.urlText(QStringLiteral("/x.gif")));
    ASSERT_TRUE(testOnce(*form));
    EXPECT_FALSE(form->confirmTimer()->isActive());
}

TEST_F(WindowStatus, RecoveryTakesTheFlagDownAndIsMailed)
{
    auto form = open();
    form->noticeOnRecoveryBox->setChecked(true);
    form->cbEnable->setChecked(true);
    Server web({{Server::readRequest(), Server::send(notFound), Server::readRequest(), Server::send(ok200)}});
    form->Edit1->setText(web.urlText(QStringLiteral("/x.gif")));
    ASSERT_TRUE(testOnce(*form));
    EXPECT_TRUE(form->Panel2->isVisible());
    ASSERT_TRUE(smtp.waitForClientClose(0));
    ASSERT_TRUE(waitUntil([&] { return form->lastMailText->text().startsWith(QStringLiteral("Sent at ")); }));

    ASSERT_TRUE(testOnce(*form));
    EXPECT_FALSE(form->Panel2->isVisible());
    ASSERT_TRUE(smtp.waitForClientClose(1));
    EXPECT_NE(
        smtp.received(1).find("Corvane can retrieve the image from the specified url again.\r\n(It could not since "),
        std::string::npos)
        << smtp.received(1);
}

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
    ASSERT_TRUE(waitUntil([&] { return !form->mailNotifier()->busy(); }));
    EXPECT_EQ(form->btnStart->text(), QStringLiteral("Start")) << "no stop without \"Stop on error\"";
    EXPECT_EQ(tray->balloons.size(), c.notices);
    for (const BalloonRequest &balloon : tray->balloons)
        EXPECT_EQ(balloon.title, QStringLiteral("Corvane Error"));
    EXPECT_EQ(smtp.connectionCount(), c.notices);
}

INSTANTIATE_TEST_SUITE_P(Alerts, NotifyEveryCheck,
                         ::testing::Values(EveryCheckCase{"ticked", true, 3}, EveryCheckCase{"unticked", false, 1}),
                         [](const auto &row) { return std::string(row.param.name); });

TEST_F(WindowStatus, MailThatCannotBeDeliveredSaysWhy)
{
    auto form = open();
    form->setSmtpPortForTesting(closedPort());
    form->cbEnable->setChecked(true);
    form->Edit1->setText(QStringLiteral("127.0.0.1:%1/x.gif").arg(closedPort()));
    ASSERT_TRUE(testOnce(*form));
    ASSERT_TRUE(waitUntil([&] { return form->lastMailText->text() != QStringLiteral("No mail notice yet."); }));
    EXPECT_TRUE(form->lastMailText->text().startsWith(QStringLiteral("Not sent at ")))
        << form->lastMailText->text().toStdString();
    EXPECT_TRUE(form->lastMailText->text().contains(QStringLiteral("Connection refused")))
        << form->lastMailText->text().toStdString();
}

} // namespace
