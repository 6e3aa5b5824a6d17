// The password entry against the real Secret Service (gnome-keyring in the
// private D-Bus session that the test command starts). Each test has its own
// settings path, so its own entry, and tests may run side by side.
#include "settings/password_store.h"
#include "tests/support/event_wait.h"
#include "tests/support/temp_dir.h"

#include <QObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

struct ReadResult
{
    bool ok = false;
    QString password;
    QString error;
};

class PasswordStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "no D-Bus session: run the tests through scripts/with-test-env.sh, "
                            "which starts one with an unlocked gnome-keyring";
    }

    ReadResult read(const PasswordStore &store)
    {
        std::optional<ReadResult> result;
        store.read(&context, [&](bool ok, const QString &password, const QString &error) {
            result = ReadResult{ok, password, error};
        });
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); })) << "the store never answered";
        return result.value_or(ReadResult{});
    }

    bool write(const PasswordStore &store, const QString &password)
    {
        std::optional<bool> result;
        store.write(password, &context, [&](bool ok, const QString &error) {
            EXPECT_TRUE(ok) << error.toStdString();
            result = ok;
        });
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); })) << "the store never answered";
        return result.value_or(false);
    }

    // What the Secret Service itself holds for the entry, asked through its
    // own command-line client rather than through our code.
    QString lookUpDirectly(const PasswordStore &store)
    {
        QProcess lookup;
        lookup.start("secret-tool", {"lookup", "user", store.key(), "server", PasswordStore::service()});
        EXPECT_TRUE(lookup.waitForFinished(10000));
        return QString::fromUtf8(lookup.readAllStandardOutput());
    }

    QObject context;
    TestDir dir;
};

TEST_F(PasswordStoreTest, MissingEntryReadsAsAnEmptyPassword)
{
    const ReadResult result = read(PasswordStore(dir.file("corvane.ini")));
    EXPECT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(result.password, QString());
}

TEST_F(PasswordStoreTest, WrittenPasswordIsInTheSecretServiceAndReadsBack)
{
    const PasswordStore store(dir.file("corvane.ini"));
    const QString password = QString::fromUtf8("pä$$ 'word\" =;");
    ASSERT_TRUE(write(store, password));
    EXPECT_EQ(lookUpDirectly(store), password);
    EXPECT_EQ(read(store).password, password);

    ASSERT_TRUE(write(store, "second"));
    EXPECT_EQ(read(store).password, "second");
}

TEST_F(PasswordStoreTest, EmptyPasswordDeletesTheEntry)
{
    const PasswordStore store(dir.file("corvane.ini"));
    ASSERT_TRUE(write(store, "secret"));
    ASSERT_TRUE(write(store, QString()));
    EXPECT_EQ(lookUpDirectly(store), QString());
    const ReadResult result = read(store);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.password, QString());
    // Deleting what is not there is no failure either.
    EXPECT_TRUE(write(store, QString()));
}

TEST_F(PasswordStoreTest, EachSettingsFileHasItsOwnEntry)
{
    const PasswordStore first(dir.file("a/corvane.ini"));
    const PasswordStore second(dir.file("b/corvane.ini"));
    ASSERT_TRUE(write(first, "one"));
    ASSERT_TRUE(write(second, "two"));
    EXPECT_EQ(read(first).password, "one");
    EXPECT_EQ(read(second).password, "two");
}

TEST_F(PasswordStoreTest, AnswerForAContextThatIsGoneIsDropped)
{
    const PasswordStore store(dir.file("corvane.ini"));
    ASSERT_TRUE(write(store, "secret"));

    bool called = false;
    auto gone = std::make_unique<QObject>();
    store.read(gone.get(), [&](bool, const QString &, const QString &) { called = true; });
    gone.reset();
    // A later job runs after the dropped one, so its answer means the
    // dropped one has finished too.
    EXPECT_EQ(read(store).password, "secret");
    EXPECT_FALSE(called);
}

} // namespace
