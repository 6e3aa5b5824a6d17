// The Channels window in the real window, offscreen: a channel added
// through its dialog is saved (its token in the credential store, never in
// the file), a failed check's notice reaches it, "Send test" shows the
// service's answer, and the tray menu opens the window too.
#include "app/channels_window.h"
#include "app/status_line.h"
#include "app/tform1.h"
#include "channels/channel_dispatcher.h"
#include "channels/channel_queue.h"
#include "tests/support/event_wait.h"
#include "tests/support/https_recorder.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tls_test_ca.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>

#include <optional>

namespace {

class ChannelsWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Skipping in SetUp stops the test body from running, so every test below can assume form
        // was created.
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "no D-Bus session: run the tests through scripts/with-test-env.sh, "
                            "which starts one with an unlocked gnome-keyring for the channels' tokens";
        ca.writeCaFile(dir.file("ca.pem"));
        // trust is an optional so it can be built here, after the CA file it reads exists. It then
        // stays alive for the whole test.
        trust.emplace(dir.file("ca.pem"));
        // The form gets its settings file inside the temporary folder. Each test therefore starts
        // with no channels saved, and the settings file it checks is its own.
        form = std::make_unique<TForm1>(dir.file(QStringLiteral("corvane.ini")));
        form->cbEnable->setChecked(false);
        form->cbStop->setChecked(false);
        form->show();
    }

    // findChild searches the form's children recursively and returns null until something has
    // opened the window. The tests open it with channelsButton, showChannels() or the tray action,
    // and assert it is not null afterwards.
    ChannelsWindow *window() const { return form->findChild<ChannelsWindow *>(); }

    // Adds a channel through the window's dialog, as a user would.
    void addThroughDialog(const QString &kind, const QString &name, const QString &url, const QString &topic,
                          const QString &token)
    {
        // The add button may create the dialog after this call returns, so the dialog is polled
        // for by its object name instead of being looked up once.
        window()->addButton()->click();
        QDialog *dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (dialog = window()->findChild<QDialog *>("ChannelEditDialog")); }));
        dialog->findChild<QComboBox *>("kindBox")->setCurrentText(kind);
        dialog->findChild<QLineEdit *>("nameBox")->setText(name);
        dialog->findChild<QLineEdit *>("urlBox")->setText(url);
        dialog->findChild<QLineEdit *>("topicBox")->setText(topic);
        dialog->findChild<QLineEdit *>("secretBox")->setText(token);
        // The spy is attached before accept(), so a saved signal emitted during accept() is still
        // caught.
        QSignalSpy saved(window(), &ChannelsWindow::saved);
        dialog->accept();
        // ASSERT_* inside this void helper only returns from the helper. The calling test then
        // continues after it.
        ASSERT_TRUE(saved.wait(10000));
        // An empty string list as the first argument of saved is what a successful save reports
        // here.
        EXPECT_EQ(saved.front().front().toStringList(), QStringList());
    }

    // Members are destroyed in reverse order, so form (and with it the window) goes first. The
    // trust store, CA and temporary folder are still present while it closes.
    TestDir dir;
    TlsTestCa ca;
    std::optional<ScopedTrustStore> trust;
    std::unique_ptr<TForm1> form;
};

TEST_F(ChannelsWindowTest, AChannelAddedInTheWindowGetsTheNoticesAndATest)
{
    // The recorder serves HTTPS with a certificate from the fixture's CA. It must exist before the
    // channel is added, because its url() is entered as the channel's address.
    HttpsRecorder service(ca.issue());
    form->channelsButton->click();
    ASSERT_NE(window(), nullptr);
    EXPECT_TRUE(window()->isVisible());
    const QString token = QStringLiteral("tk_window_secret_42");
    addThroughDialog(QStringLiteral("ntfy"), QStringLiteral("My phone"), service.url(), QStringLiteral("alerts"),
                     token);
    // Column 0 holds the channel's name and column 2 its delivery state, which is "Not used yet"
    // until a notice is sent.
    ASSERT_EQ(window()->list()->rowCount(), 1);
    EXPECT_EQ(window()->list()->item(0, 0)->text(), QStringLiteral("My phone"));
    EXPECT_EQ(window()->list()->item(0, 2)->text(), QStringLiteral("Not used yet"));

    QFile file(form->settingsPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    // The first channel is saved as c1, both in the Channels list and in its own [Channel c1]
    // section. The token must not appear anywhere in the file.
    EXPECT_TRUE(saved.contains("Channels=c1")) << saved.constData();
    EXPECT_TRUE(saved.contains("[Channel c1]\nKind=ntfy\nName=My phone\n")) << saved.constData();
    EXPECT_FALSE(saved.contains(token.toUtf8()));

    // A failed check of the monitor: its notice goes to the channel.
    ScriptedServer web(
        {{ScriptedServer::readRequest(), ScriptedServer::send("HTTP/1.1 500 Broken\r\nContent-Length: 0\r\n\r\n")}});
    // The scripted server answers the one request with a 500, so the check fails and the channel
    // gets a failure notice.
    form->Edit1->setText(web.urlText(QStringLiteral("/logo.png")));
    QSignalSpy finished(form.get(), &TForm1::checkFinished);
    form->Button1->click();
    ASSERT_TRUE(finished.wait(5000));
    // The notice goes out from the event loop, not from inside the check.
    ASSERT_TRUE(waitUntil([&] { return service.requestCount() == 1; }))
        << form->lastCheckText->fullText().toStdString();
    // Request 0 is the notice itself. Its token travels in the Authorization header and the 500
    // status line in the JSON message.
    const HttpsRecorder::Request notice = service.request(0);
    EXPECT_EQ(notice.header("Authorization"), "Bearer " + token.toStdString());
    const QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(notice.body)).object();
    EXPECT_TRUE(json.value("message").toString().contains(QStringLiteral("HTTP/1.1 500 Broken"))) << notice.body;
    EXPECT_EQ(json.value("title").toString(), QStringLiteral("Corvane Error: 127.0.0.1"));
    // The state column changes only after the service answers, so it is polled instead of read
    // once.
    ASSERT_TRUE(waitUntil([&] { return window()->list()->item(0, 2)->text() == "Delivered (HTTP 200)"; }));
    EXPECT_EQ(form->channelsText->fullText(), QStringLiteral("1 channel"));

    // "Send test": the service's answer in a box, its echo of the token masked.
    service.addAnswer({400, {}, "{\"error\":\"topic refused for tk_window_secret_42\"}", false});
    QSignalSpy shown(window(), &ChannelsWindow::testShown);
    // Send test acts on the selected row, so row 0 is made current before the click.
    window()->list()->setCurrentCell(0, 0);
    window()->testButton()->click();
    ASSERT_TRUE(shown.wait(10000));
    auto *box = window()->findChild<QMessageBox *>("ChannelTestBox");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().startsWith(QStringLiteral("Test notice to \"My phone\": Refused: HTTP 400")))
        << box->text().toStdString();
    // The token that the service echoes back inside its error body must be shown masked, never in
    // clear.
    EXPECT_TRUE(box->text().contains(QStringLiteral("topic refused for ••••••")));
    EXPECT_FALSE(box->text().contains(token));
    // Screenshots are saved only when CORVANE_SCREENSHOTS names a folder.
    const QString folder = qEnvironmentVariable("CORVANE_SCREENSHOTS");
    if (!folder.isEmpty()) {
        window()->grab().save(folder + QStringLiteral("/channels-window.png"));
        box->grab().save(folder + QStringLiteral("/channels-test-answer.png"));
    }
    box->close();
}

TEST_F(ChannelsWindowTest, AFailingChannelShowsInTheStatusBand)
{
    // The recorder answers the first request with 404 and the body "no", so the notice is refused
    // and the failure reaches the status line.
    HttpsRecorder service(ca.issue(), {HttpsRecorder::Answer{404, {}, "no", false}});
    form->showChannels();
    // An ntfy channel is added with an empty token, and the dialog still accepts it.
    addThroughDialog(QStringLiteral("ntfy"), QStringLiteral("Phone"), service.url(), QStringLiteral("t"), {});
    ScriptedServer web(
        {{ScriptedServer::readRequest(), ScriptedServer::send("HTTP/1.1 500 Down\r\nContent-Length: 0\r\n\r\n")}});
    form->Edit1->setText(web.urlText(QStringLiteral("/x.png")));
    form->Button1->click();
    ASSERT_TRUE(waitUntil([&] { return form->channelsText->fullText().contains(QStringLiteral("Not delivered")); }));
    EXPECT_EQ(form->channelsText->fullText(),
              QStringLiteral("Channel \"Phone\": Not delivered: Refused: HTTP 404 Recorded"));
}

// A telegram channel with no bot token fails validation. accept() then leaves the dialog open and
// shows the reason in its problem label.
TEST_F(ChannelsWindowTest, TheDialogRefusesAChannelThatCannotSend)
{
    form->showChannels();
    window()->addButton()->click();
    QDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = window()->findChild<QDialog *>("ChannelEditDialog")); }));
    dialog->findChild<QComboBox *>("kindBox")->setCurrentText(QStringLiteral("telegram"));
    dialog->accept();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->findChild<QLabel *>("problem")->text(), QStringLiteral("The channel needs a bot token."));
    dialog->reject();
}

TEST_F(ChannelsWindowTest, TheTrayMenuOpensTheWindow)
{
    // The Channels action must sit in the tray's popup menu and, when triggered, open the same
    // window as the button.
    EXPECT_TRUE(form->PopupMenu1->actions().contains(form->ChannelsCorvane1));
    EXPECT_EQ(form->ChannelsCorvane1->text(), QStringLiteral("Channels..."));
    form->ChannelsCorvane1->trigger();
    ASSERT_NE(window(), nullptr);
    EXPECT_TRUE(window()->isVisible());
}

} // namespace
