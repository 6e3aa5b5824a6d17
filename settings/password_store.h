#pragma once
// The SMTP password in the platform's credential store (QtKeychain: the
// Secret Service on Linux), in one entry of the service "Corvane" whose key
// is the settings file's absolute path, so two copies of the program in two
// folders keep two passwords.
//
//   PasswordStore store(settingsPath);
//   store.read(window, [](bool ok, const QString &password, const QString &error) { ... });
//   store.write(password, window, [](bool ok, const QString &error) { ... });
//
// Both calls return at once; the callback runs later on the context's
// thread, and never when the context is destroyed before the store answers.
// A store that has not answered within the answer limit (a keyring daemon
// that hangs, a D-Bus peer that never replies) counts as failed; its late
// answer is then dropped.
// An entry that does not exist reads as an empty password and is no error;
// writing an empty password deletes the entry. Error texts come from the
// store and never hold the password.
#include <QString>

#include <chrono>
#include <functional>

class QObject;

class PasswordStore
{
public:
    using ReadDone = std::function<void(bool ok, const QString &password, const QString &errorText)>;
    using WriteDone = std::function<void(bool ok, const QString &errorText)>;

    // How long the store may take to answer.
    static constexpr std::chrono::milliseconds answerLimit{10000};

    explicit PasswordStore(const QString &settingsPath, std::chrono::milliseconds limit = answerLimit);
    // A secret other than the SMTP password: its entry's key is the
    // settings file's path, '#' and `entry` ("metrics").
    PasswordStore(const QString &settingsPath, const QString &entry, std::chrono::milliseconds limit = answerLimit);
    // An entry of the same service under a key of the caller's (a channel's secret).
    static PasswordStore withKey(const QString &key, std::chrono::milliseconds limit = answerLimit);

    void read(QObject *context, ReadDone done) const;
    void write(const QString &password, QObject *context, WriteDone done) const;

    static QString service();
    const QString &key() const { return key_; }

private:
    QString key_;
    std::chrono::milliseconds limit_;
};
