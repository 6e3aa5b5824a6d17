// This computer's part in the checks, on the real window: a failure while
// NetworkManager (dbusmock's, on a private system bus) says the computer is
// offline is shown as not checked in the band, the list and the tray, and
// raises nothing; the network's return checks at once and alarms. The
// reference hosts and "Server on this network" work from their controls.
#include "app/monitor_list_model.h"
#include "app/status_line.h"
#include "app/tform1.h"
#include "check/monitor_set.h"
#include "check/this_computer_watch.h"
#include "system/online_watcher.h"
#include "tests/app/window_monitors.h"
#include "tests/support/child_process.h"
#include "tests/support/event_wait.h"
#include "tests/support/fake_smtp_server.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"
#include "tests/system/private_system_bus.h"
#include "tests/tray/fake_tray_shell.h"
#include "tray/tray_icon.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <gtest/gtest.h>

namespace {

// NetworkManager state values written into the mock: disconnected, and connected with global
// reach. The window's online watcher reads them over the private bus.
constexpr uint disconnected = 20;
constexpr uint connectedGlobal = 70;

// Returns the whole file, or an empty array when it cannot be opened, so a missing settings file
// makes each later contains() check fail instead of throwing.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class WindowThisComputer : public ::testing::Test
{
protected:
    std::unique_ptr<TForm1> open()
    {
        auto form = std::make_unique<TForm1>(dir.file(QStringLiteral("corvane.ini")));
        form->setSmtpPortForTesting(smtp.port());
        form->Server->setText(QStringLiteral("127.0.0.1"));
        form->MailTo->setText(QStringLiteral("ops@example.com"));
        form->cbEnable->setChecked(true);
        form->cbStop->setChecked(false);
        form->Edit1->setText(QStringLiteral("127.0.0.1:%1/").arg(closedPort()));
        form->TrayIcon->setShell(std::make_unique<FakeTrayShell>(tray));
        form->show();
        return form;
    }

    // The spy is made before the click and its count is checked first, so a check that finishes
    // inside click() is still seen; otherwise it waits up to 10 s for checkFinished.
    static bool testOnce(TForm1 &form)
    {
        QSignalSpy finished(&form, &TForm1::checkFinished);
        form.Button1->click();
        return finished.count() > 0 || finished.wait(10000);
    }

    static MonitorListModel::State listState(TForm1 &form) { return MonitorListModel::stateOf(*form.selectedRunner()); }

    // Same spy pattern for closed, with 5 s to wait; the settings test reads the ini only after
    // this returns true.
    bool closeAndWait(TForm1 &form)
    {
        QSignalSpy closed(&form, &TForm1::closed);
        form.close();
        return closed.count() > 0 || closed.wait(5000);
    }

    TestDir dir;
    FakeSmtpServer smtp;
    std::shared_ptr<FakeTrayLog> tray = std::make_shared<FakeTrayLog>();
};

TEST_F(WindowThisComputer, OfflineFailureIsNotCheckedAndTheNetworksReturnAlarms)
{
    if (!PrivateSystemBus::mockAvailable())
        GTEST_SKIP() << "python3-dbusmock is missing (scripts/setup.sh installs it)";
    // The rest of the test runs only where inChildProcess returns true; elsewhere it ends here.
    if (!inChildProcess({}))
        return;
    PrivateSystemBus bus;
    ASSERT_TRUE(bus.start());
    ASSERT_TRUE(bus.startMock(QStringLiteral("networkmanager"), QStringLiteral("org.freedesktop.NetworkManager")));
    // The network is offline before the window opens, so the watcher's first reading is already
    // offline.
    ASSERT_TRUE(bus.setNetworkState(disconnected));

    auto form = open();
    const OnlineWatcher *online = form->thisComputer()->onlineWatcher();
    // Checking before the watcher sees offline would count the failure as a real one.
    ASSERT_TRUE(waitUntil([&] { return online->offline(); }, std::chrono::seconds(15)));
    EXPECT_TRUE(waitUntil([&] { return form->thisComputerText->text().contains(QStringLiteral("Offline")); }));
    // Monitoring is started here so the monitor is running when the network returns later in this
    // test.
    form->btnStart->click();
    ASSERT_TRUE(testOnce(*form));

    EXPECT_TRUE(form->lastCheckText->fullText().contains(QStringLiteral("Not checked: this computer is offline")))
        << form->lastCheckText->fullText().toStdString();
    EXPECT_EQ(listState(*form), MonitorListModel::State::NotChecked);
    EXPECT_TRUE(form->TrayIcon->Hint().contains(QStringLiteral("Not checked: this computer is offline")))
        << form->TrayIcon->Hint().toStdString();
    // A not-checked failure leaves every trace of a failure absent: no flag, no failure in the row
    // count, no mail.
    EXPECT_FALSE(form->Panel2->isVisible()) << "no flag for a check that did not count";
    EXPECT_EQ(form->selectedRunner()->monitor().failuresInRow(), 0);
    EXPECT_EQ(smtp.connectionCount(), 0) << "no mail";

    // Back online: the held monitor checks at once, not an interval later.
    QSignalSpy finished(form.get(), &TForm1::checkFinished);
    ASSERT_TRUE(bus.setNetworkState(connectedGlobal));
    // The wait adds resumeSpread to 10 s, so a resumed check delayed by the spread still fits.
    ASSERT_TRUE(finished.wait(MonitorSet::resumeSpread.count() + 10000));
    // This time the failure counts: its text, the flag, one mail and the Failing list state.
    EXPECT_TRUE(form->lastCheckText->fullText().contains(QStringLiteral("failed after")))
        << form->lastCheckText->fullText().toStdString();
    EXPECT_TRUE(waitUntil([&] { return form->Panel2->isVisible(); }));
    EXPECT_TRUE(smtp.waitForConnections(1));
    EXPECT_EQ(listState(*form), MonitorListModel::State::Failing);
}

// A refusing reference host says this computer is cut off; a listening one
// that the failure is the server's; a server on this network alarms anyway.
TEST_F(WindowThisComputer, ReferenceHostsDecideAndLocalOptsOut)
{
    // One listening server serves every case; the cases where the reference hosts stay silent use
    // closedPort() instead.
    ScriptedServer reference;
    struct Case
    {
        const char *name;
        bool referenceListens;
        bool local;
        // Whether the check should come out not checked, with the cannot-reach text and no flag.
        bool notChecked;
    };
    const Case cases[] = {
        {"silent reference hosts: cut off", false, false, true},
        {"a reference host answers: the server's failure", true, false, false},
        {"server on this network: a failure", false, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto form = open();
        form->cbEnable->setChecked(false);
        const quint16 port = c.referenceListens ? reference.port() : closedPort();
        form->referenceHostsBox->setText(QStringLiteral("127.0.0.1:%1").arg(port));
        form->localBox->setChecked(c.local);
        // Ticking localBox reaches the runner's settings at once, before any check runs.
        EXPECT_EQ(form->selectedRunner()->settings().local, c.local);
        ASSERT_TRUE(testOnce(*form));
        const QString text = form->lastCheckText->fullText();
        EXPECT_EQ(text.contains(QStringLiteral("Not checked: this computer cannot reach the internet")), c.notChecked)
            << text.toStdString();
        // The flag shows exactly when the failure counted, that is, when it was not marked not
        // checked.
        EXPECT_EQ(form->Panel2->isVisible(), !c.notChecked);
        form->Panel2->hide();
        ASSERT_TRUE(closeAndWait(*form));
    }
}

TEST_F(WindowThisComputer, SettingsAreSavedAndABadReferenceHostIsNamed)
{
    {
        auto form = open();
        form->resumeGraceBox->setValue(45);
        form->referenceHostsBox->setText(QStringLiteral("1.1.1.1, 9.9.9.9:53"));
        EXPECT_TRUE(form->thisComputerText->text().contains(QStringLiteral("Reference host &quot;1.1.1.1&quot;")))
            << form->thisComputerText->text().toStdString();
        form->localBox->setChecked(true);
        ASSERT_TRUE(closeAndWait(*form));
    }
    // Read after the window closed; the reference list must be stored verbatim, comma and space
    // included.
    const QByteArray saved = readAll(dir.file(QStringLiteral("corvane.ini")));
    for (const char *line : {"ResumeGraceSeconds=45", "ReferenceHosts=1.1.1.1, 9.9.9.9:53", "Local=1"})
        EXPECT_TRUE(saved.contains(line)) << line << " missing from " << saved.constData();

    auto form = open();
    EXPECT_EQ(form->resumeGraceBox->value(), 45);
    EXPECT_EQ(form->referenceHostsBox->text(), QStringLiteral("1.1.1.1, 9.9.9.9:53"));
    EXPECT_TRUE(form->localBox->isChecked());
    EXPECT_EQ(form->thisComputer()->sleepWatcher() != nullptr, true);
    ASSERT_TRUE(closeAndWait(*form));
}

} // namespace
