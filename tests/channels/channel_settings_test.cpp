// Channels in the settings file and their secrets in the real credential
// store (gnome-keyring in the private D-Bus session of with-test-env.sh):
// what a save writes, what a load skips, and that a secret never reaches
// the file yet rides on the channel's request.
#include "channels/channel_dispatcher.h"
#include "channels/channel_settings_file.h"
#include "channels/channel_store.h"
#include "net/network_thread.h"
#include "settings/settings_file.h"
#include "tests/support/event_wait.h"
#include "tests/support/https_recorder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tls_test_ca.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QObject>
#include <QProcess>

#include <optional>

using corvane::loadChannels;
using corvane::saveChannels;

namespace {

// Returns an empty array when the file cannot be opened, so a check on a missing file fails by its
// content.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A fatal assertion in this void helper returns only from the helper, so the calling test goes
    // on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Values that stress the file format: a quote in the name, a query in the url, a {secret}
// placeholder, headers over two lines, and a body with line breaks, backslashes and escaped "\n".
// The channel is also disabled, so the round trip must keep each of these.
ChannelSettings webhook()
{
    ChannelSettings channel;
    channel.id = QStringLiteral("hook");
    channel.kind = ChannelKind::Webhook;
    channel.name = QStringLiteral("Ops \"hook\"");
    channel.url = QStringLiteral("https://hooks.example/in?x=1");
    channel.method = QStringLiteral("PUT");
    channel.headers = QStringLiteral("Authorization: Bearer {secret}\nX-Team: ops");
    channel.body = QStringLiteral("{\"text\":\"{message}\\n\",\n\"path\":\"C:\\\\x\"}");
    channel.enabled = false;
    return channel;
}

TEST(ChannelSettingsFile, SaveWritesEverySettingAndLoadReadsItBack)
{
    TestDir dir;
    const QString path = dir.file("corvane.ini");
    // Other settings are there before the save, so the save must keep them and add the channel
    // list after them.
    writeBytes(path, "[Corvane]\nURL=shop.example\nMonitors=\n");
    ChannelSettings phone;
    phone.id = QStringLiteral("phone");
    phone.name = QStringLiteral("My phone");
    phone.topic = QStringLiteral("corvane-7f3a");
    phone.priority = QStringLiteral("4");
    phone.message = QStringLiteral("{name}: {message}");
    ASSERT_EQ(saveChannels(path, {phone, webhook()}), QString());
    const QByteArray saved = readBytes(path);
    // "Channels=" lists the ids in the order given and follows the existing keys of [Corvane].
    EXPECT_TRUE(saved.startsWith("[Corvane]\nURL=shop.example\nMonitors=\nChannels=phone,hook\n")) << saved.constData();
    // Every key is written, even an empty one. The default kind is written as "ntfy" and "enabled"
    // as 1.
    EXPECT_TRUE(saved.contains("[Channel phone]\nKind=ntfy\nName=My phone\nURL=\nTopic=corvane-7f3a\nChatId=\nRoom=\n"
                               "User=\nPriority=4\nMethod=\nHeaders=\nBody=\nMessage={name}: {message}\nEnabled=1\n"))
        << saved.constData();
    // The line break between headers is stored as backslash-n, so each key stays on one line.
    EXPECT_TRUE(saved.contains("Headers=Authorization: Bearer {secret}\\nX-Team: ops\n")) << saved.constData();
    const ChannelList loaded = loadChannels(path);
    EXPECT_TRUE(loaded.skipped.isEmpty());
    ASSERT_EQ(loaded.channels.size(), 2);
    EXPECT_EQ(loaded.channels[0], phone);
    EXPECT_EQ(loaded.channels[1], webhook());
}

TEST(ChannelSettingsFile, ARemovedChannelTakesItsSectionWithIt)
{
    TestDir dir;
    const QString path = dir.file("corvane.ini");
    ChannelSettings a = webhook();
    a.id = QStringLiteral("a");
    ChannelSettings b = webhook();
    b.id = QStringLiteral("b");
    ASSERT_EQ(saveChannels(path, {a, b}), QString());
    // The second save lists only b, so a's section must go as well as its place in the list.
    ASSERT_EQ(saveChannels(path, {b}), QString());
    const QByteArray saved = readBytes(path);
    EXPECT_FALSE(saved.contains("[Channel a]")) << saved.constData();
    EXPECT_TRUE(saved.contains("[Channel b]"));
    EXPECT_TRUE(saved.contains("Channels=b\n"));
}

TEST(ChannelSettingsFile, BrokenEntriesAreSkippedAndNamed)
{
    TestDir dir;
    const QString path = dir.file("corvane.ini");
    // The list has spaces after its commas, an invalid id, a duplicate, an id without a section
    // and an unknown kind. Only the first "ok" loads. Its kind is read regardless of case, and a
    // missing Enabled key counts as true.
    writeBytes(path,
               "[Corvane]\nChannels=ok, bad id!, ok, gone, odd\n"
               "[Channel ok]\nKind=GOTIFY\nURL=https://g.example\n"
               "[Channel odd]\nKind=carrier-pigeon\n");
    const ChannelList loaded = loadChannels(path);
    ASSERT_EQ(loaded.channels.size(), 1);
    EXPECT_EQ(loaded.channels[0].kind, ChannelKind::Gotify);
    EXPECT_TRUE(loaded.channels[0].enabled);
    // The reasons come in the list's order, one per skipped name.
    EXPECT_EQ(loaded.skipped,
              QStringList({QStringLiteral("the channel list names \"bad id!\", which is no channel id; it is skipped."),
                           QStringLiteral("the channel list names \"ok\" twice; it is skipped."),
                           QStringLiteral("the channel list names \"gone\", which has no section [Channel gone]; it "
                                          "is skipped."),
                           QStringLiteral("the channel list names \"odd\", whose kind \"carrier-pigeon\" is none "
                                          "Corvane knows; it is skipped.")}));
}

TEST(ChannelSettingsFile, AMonitorsNotifyKeyDefaultsToAll)
{
    TestDir dir;
    const QString path = dir.file("corvane.ini");
    // The first monitor is built from the [Corvane] URL and has no Notify key, so it defaults to
    // "all". An empty key stays empty and a list stays as written.
    writeBytes(path,
               "[Corvane]\nURL=a\nMonitors=m2,m3\n[Monitor m2]\nURL=b\nNotify=\n[Monitor m3]\nURL=c\n"
               "Notify=phone,hook\n");
    const SettingsFileContents contents = loadSettingsFile(path);
    ASSERT_EQ(contents.monitors.size(), 3);
    EXPECT_EQ(contents.monitors[0].notify, QStringLiteral("all"));
    EXPECT_EQ(contents.monitors[1].notify, QString());
    EXPECT_EQ(contents.monitors[2].notify, QStringLiteral("phone,hook"));
}

TEST(ChannelSettingsFile, LineEscapesRoundTrip)
{
    // The cases include a literal backslash-n, doubled backslashes and a trailing backslash, which
    // an escape that handled only line breaks would get wrong.
    for (const QString &text : {QStringLiteral("a\nb"), QStringLiteral("C:\\n"), QStringLiteral("\\\\n\n\\")})
        EXPECT_EQ(corvane::unescapeLines(corvane::escapeLines(text)), text) << text.toStdString();
}

// ---- Secrets in the credential store ------------------------------------------

class ChannelSecrets : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The credential store needs a session bus, so without one the test is skipped rather than
        // failed.
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "no D-Bus session: run the tests through scripts/with-test-env.sh, "
                            "which starts one with an unlocked gnome-keyring";
        // The test CA is written to a file and trusted only while trust_ lives, so the recorder's
        // HTTPS certificate is accepted. The optional lets it be built after the file exists.
        ca_.writeCaFile(dir_.file("ca.pem"));
        trust_.emplace(dir_.file("ca.pem"));
    }

    QStringList save(const ChannelStore &store, const QList<ChannelSettings> &channels,
                     const QHash<QString, QString> &secrets)
    {
        std::optional<QStringList> errors;
        // The save answers through a callback run for context_. waitUntil waits for it, and
        // without an answer the caller gets "no answer", which fails the comparison.
        store.save(channels, secrets, &context_, [&](const QStringList &e) { errors = e; });
        EXPECT_TRUE(waitUntil([&] { return errors.has_value(); }));
        return errors.value_or(QStringList{QStringLiteral("no answer")});
    }

    QString lookUpDirectly(const ChannelStore &, const QString &id)
    {
        // Asks secret-tool directly, going around ChannelStore, with the same user and server
        // attributes the store's key and service give.
        QProcess lookup;
        lookup.start("secret-tool",
                     {"lookup", "user", ChannelSecretStore(path()).key(id), "server", PasswordStore::service()});
        EXPECT_TRUE(lookup.waitForFinished(10000));
        return QString::fromUtf8(lookup.readAllStandardOutput());
    }

    QString path() const { return dir_.file("corvane.ini"); }

    TestDir dir_;
    TlsTestCa ca_;
    std::optional<ScopedTrustStore> trust_;
    QObject context_;
};

TEST_F(ChannelSecrets, TheTokenIsInTheStoreNotTheFileAndRidesOnTheRequest)
{
    HttpsRecorder recorder(ca_.issue());
    const ChannelStore store(path());
    ChannelSettings channel;
    channel.id = QStringLiteral("Phone");
    channel.name = QStringLiteral("Phone");
    channel.topic = QStringLiteral("alerts");
    channel.url = recorder.url();
    // The channel id has a capital letter, yet the entry is looked up below with the key for
    // "phone".
    const QString token = QStringLiteral("tk_AgQdq7mVBoFD37zQVN29RhuMzNIz2");
    ASSERT_EQ(save(store, {channel}, {{channel.id, token}}), QStringList());

    // Neither the token nor even its "tk_" prefix may appear anywhere in the settings file.
    EXPECT_FALSE(readBytes(path()).contains(token.toUtf8())) << readBytes(path()).constData();
    EXPECT_FALSE(readBytes(path()).contains("tk_"));
    EXPECT_EQ(lookUpDirectly(store, QStringLiteral("phone")), token);

    // A later start: the file, then the store, then a notice.
    const ChannelList loaded = store.load();
    ASSERT_EQ(loaded.channels.size(), 1);
    NetworkThread network;
    ChannelDispatcher dispatcher(network);
    // The channels are set before the secrets arrive, and each secret is handed to the dispatcher
    // as the store answers.
    dispatcher.setChannels(loaded.channels);
    bool secretRead = false;
    store.loadSecrets(loaded.channels, &context_, [&](const QString &id, const QString &secret) {
        dispatcher.setSecret(id, secret);
        secretRead = true;
    });
    ASSERT_TRUE(waitUntil([&] { return secretRead; }));
    ChannelNotice notice;
    notice.title = QStringLiteral("Corvane Error");
    notice.text = QStringLiteral("down");
    notice.time = QDateTime::currentDateTimeUtc();
    // "all" picks every channel, here the one.
    EXPECT_EQ(dispatcher.dispatch(notice, QStringLiteral("all")), 1);
    ASSERT_TRUE(recorder.waitForRequests(1));
    // The token read back from the store reaches the server as a Bearer header.
    EXPECT_EQ(recorder.request(0).header("Authorization"), "Bearer " + token.toStdString());
    ASSERT_TRUE(waitUntil([&] { return !dispatcher.busy(); }));
    // Once the queue is idle, its last outcome must not show the token.
    EXPECT_FALSE(dispatcher.queue(channel.id)->lastOutcome()->text.contains(token));

    // Removing the channel removes its entry.
    ASSERT_EQ(save(store, {}, {}), QStringList());
    // Saving with no channels deletes the stored entry, so the direct lookup finds nothing.
    EXPECT_EQ(lookUpDirectly(store, QStringLiteral("phone")), QString());
}

} // namespace
