// The settings file and the credential store together, as the window uses
// them at start-up and at close: a password never sits in the file once the
// store holds it, and is never lost when the store fails.
#include "settings/password_store.h"
#include "settings/settings_store.h"
#include "settings_test_helpers.h"
#include "tests/support/child_process.h"
#include "tests/support/event_wait.h"
#include "tests/support/ordinary_user.h"
#include "tests/support/temp_dir.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QObject>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace {

class SettingsWithPassword : public ::testing::Test
{
protected:
    QString loadPassword(SettingsStore &store)
    {
        std::optional<QString> result;
        store.loadPassword(&context, [&](const QString &password) { result = password; });
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); })) << "no answer";
        return result.value_or("<no answer>");
    }

    QStringList save(SettingsStore &store, const StoredSettings &values,
                     std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        std::optional<QStringList> result;
        store.save(values, &context, [&](const SaveOutcome &outcome) { result = outcome.errors(); });
        EXPECT_FALSE(result.has_value()) << "answered inside the call";
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }, limit)) << "no answer";
        return result.value_or(QStringList{"<no answer>"});
    }

    QString storedPassword()
    {
        std::optional<QString> result;
        PasswordStore(path).read(&context, [&](bool ok, const QString &password, const QString &error) {
            EXPECT_TRUE(ok) << error.toStdString();
            result = password;
        });
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); })) << "no answer";
        return result.value_or("<no answer>");
    }

    void storePassword(const QString &password)
    {
        bool done = false;
        PasswordStore(path).write(password, &context, [&](bool ok, const QString &error) {
            EXPECT_TRUE(ok) << error.toStdString();
            done = true;
        });
        EXPECT_TRUE(waitUntil([&] { return done; }));
    }

    QObject context;
    TestDir dir;
    const QString path = dir.file("corvane.ini");
};

class SettingsWithCredentialStore : public SettingsWithPassword
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "no D-Bus session: run the tests through scripts/with-test-env.sh, "
                            "which starts one with an unlocked gnome-keyring";
    }
};

TEST_F(SettingsWithCredentialStore, HandWrittenPasswordMovesToTheStore)
{
    writeBytes(path, "[Corvane]\nURL=www.test:80\nPassword=hunter2\nInterval=30\n");

    SettingsStore store(path);
    StoredSettings values = store.load();
    EXPECT_EQ(values.password, "hunter2");
    EXPECT_EQ(save(store, values), QStringList());

    EXPECT_FALSE(readBytes(path).contains("hunter2"));
    EXPECT_FALSE(readBytes(path).contains("Password"));
    EXPECT_EQ(storedPassword(), "hunter2");

    // The next start finds it in the store.
    SettingsStore next(path);
    EXPECT_EQ(next.load().password, QString());
    EXPECT_EQ(loadPassword(next), "hunter2");
}

TEST_F(SettingsWithCredentialStore, ClearedPasswordLeavesTheStore)
{
    storePassword("old");
    SettingsStore store(path);
    StoredSettings values = store.load();
    ASSERT_EQ(loadPassword(store), "old");

    values.password.clear();
    EXPECT_EQ(save(store, values), QStringList());
    EXPECT_EQ(storedPassword(), QString());
}

TEST_F(SettingsWithCredentialStore, EmptyBoxBeforeTheStoreAnsweredDeletesNothing)
{
    // Closed before the password was read: the empty box says nothing
    // about what the user wants.
    storePassword("kept");
    SettingsStore store(path);
    StoredSettings values = store.load();
    EXPECT_EQ(save(store, values), QStringList());
    EXPECT_EQ(storedPassword(), "kept");
}

// A save that fails writes nothing: the store keeps what it held, so a new
// password never sits beside the old settings. Nothing is lost either: the
// file keeps its own.
struct UnwritableFileRow
{
    const char *label;
    QString inStore; // before the save
    QByteArray file; // read-only
    QString typed;   // the password box at the save; null: as loaded
};

void PrintTo(const UnwritableFileRow &row, std::ostream *os)
{
    *os << row.label;
}

class UnwritableSettingsFile : public SettingsWithCredentialStore,
                               public ::testing::WithParamInterface<UnwritableFileRow>
{
};

TEST_P(UnwritableSettingsFile, LeavesTheStoreAsItWas)
{
    const UnwritableFileRow &row = GetParam();
    // The store's D-Bus connection is made while still the test's own user:
    // the bus accepts only that user.
    storePassword(row.inStore);
    const OrdinaryUser user(dir.path());
    writeBytes(path, row.file);
    QFile::setPermissions(path, QFile::ReadOwner);

    SettingsStore store(path);
    StoredSettings values = store.load();
    if (values.password.isEmpty()) {
        ASSERT_EQ(loadPassword(store), row.inStore);
    }
    if (!row.typed.isNull())
        values.password = row.typed;
    EXPECT_EQ(save(store, values), QStringList{"Unable to write to " + QDir::toNativeSeparators(path) + "."});
    EXPECT_EQ(readBytes(path), row.file);
    EXPECT_EQ(storedPassword(), row.inStore);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, UnwritableSettingsFile,
    ::testing::Values(UnwritableFileRow{"NewPasswordTyped", "old", "[Corvane]\nURL=www.test:80\n", "new"},
                      UnwritableFileRow{"PasswordCleared", "old", "[Corvane]\nURL=www.test:80\n", ""},
                      UnwritableFileRow{"HandWrittenPasswordStaysInTheFile", "", "[Corvane]\nPassword=hunter2\n",
                                        QString()}),
    [](const ::testing::TestParamInfo<UnwritableFileRow> &named) { return std::string(named.param.label); });

// Without a reachable store the program runs on, and a password that only
// the file holds stays there. A process's D-Bus connection is made once, so
// this runs in a child process of this test binary with a bus address that
// leads nowhere.
TEST_F(SettingsWithPassword, WithoutTheStoreRunsOnAndKeepsTheFilePassword)
{
    if (qEnvironmentVariableIsEmpty("CORVANE_TEST_NO_STORE")) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("CORVANE_TEST_NO_STORE", "1");
        environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir.file("no-bus"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        const auto *test = ::testing::UnitTest::GetInstance()->current_test_info();
        child.start(QCoreApplication::applicationFilePath(),
                    {QString("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name())});
        ASSERT_TRUE(child.waitForFinished(60000));
        const QString output = QString::fromUtf8(child.readAll());
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
        return;
    }

    writeBytes(path, "[Corvane]\nPassword=hunter2\n");
    SettingsStore store(path);
    StoredSettings values = store.load();
    EXPECT_EQ(loadPassword(store), QString());

    values.subject = "changed";
    const QStringList errors = save(store, values);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("Unable to store the password in the credential store ("))
        << errors[0].toStdString();
    EXPECT_FALSE(errors[0].contains("hunter2"));
    const QByteArray saved = readBytes(path);
    EXPECT_TRUE(saved.contains("Password=hunter2\n"));
    EXPECT_TRUE(saved.contains("Subject=changed\n"));

    // An emptied box loses nothing and lets the window close.
    values.password.clear();
    EXPECT_EQ(save(store, values), QStringList());
    EXPECT_FALSE(readBytes(path).contains("Password"));
}

// A store that never answers (a keyring daemon that hangs): the session bus
// accepts the connection and then says nothing. Each answer is bounded at
// the real limit of 10 seconds, then counts as a store failure; the file is
// written all the same, and the password is reported as not kept.
TEST_F(SettingsWithPassword, StalledStoreCountsAsFailedAfterTenSeconds)
{
    QLocalServer silentBus;
    if (qEnvironmentVariableIsEmpty("CORVANE_TEST_CHILD")) {
        ASSERT_TRUE(silentBus.listen(dir.file("silent-bus")));
        if (!inChildProcess({{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + silentBus.fullServerName()}}))
            return;
    }

    writeBytes(path, "[Corvane]\nURL=kept\n");
    SettingsStore store(path);
    StoredSettings values = store.load();
    QElapsedTimer clock;
    clock.start();
    std::optional<QString> loaded;
    qint64 loadedAfter = 0;
    store.loadPassword(&context, [&](const QString &password) {
        loaded = password;
        loadedAfter = clock.elapsed();
    });
    values.password = "typed";
    values.subject = "changed";
    const QStringList errors = save(store, values, std::chrono::seconds(20));
    const qint64 savedAfter = clock.elapsed();
    EXPECT_GE(savedAfter, 10000);
    EXPECT_LT(savedAfter, 13000);
    EXPECT_EQ(errors,
              QStringList{"Unable to store the password in the credential store (no answer within 10 seconds)."});
    EXPECT_TRUE(readBytes(path).contains("Subject=changed\n"));
    EXPECT_FALSE(readBytes(path).contains("typed"));

    // The read at start-up was bounded the same way: the program runs on
    // without the password.
    ASSERT_TRUE(waitUntil([&] { return loaded.has_value(); }, std::chrono::seconds(5)));
    EXPECT_EQ(*loaded, QString());
    EXPECT_GE(loadedAfter, 10000);
    EXPECT_LT(loadedAfter, 13000);
}

// A short limit shows the late answer of a store is dropped: one answer only.
TEST_F(SettingsWithCredentialStore, AnswerAfterTheLimitIsDropped)
{
    SettingsStore store(path, std::chrono::milliseconds(0));
    StoredSettings values = store.load();
    values.password = "typed";
    int answers = 0;
    store.save(values, &context, [&](const SaveOutcome &) { ++answers; });
    ASSERT_TRUE(waitUntil([&] { return answers > 0; }));
    QTest::qWait(1000);
    EXPECT_EQ(answers, 1);
}

} // namespace
