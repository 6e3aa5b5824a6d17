#pragma once
// Where the headless service finds a secret, in this order: systemd's
// credentials ($CREDENTIALS_DIRECTORY/<name>), then the desktop's credential
// store when a session bus offers one, then a password written into the
// settings file by hand as long as nobody else may read that file. Each
// delivery asks again, so a rotated credential takes effect at once.
#include <QString>

#include <functional>
#include <optional>

class QObject;

class SecretSource
{
public:
    enum class Secret { MailPassword, MetricsPassword };
    // The secret, or nothing and why (one line for the log).
    using Done = std::function<void(std::optional<QString> secret, const QString &why)>;

    // `credentialsDirectory` empty: systemd gave none. `filePassword` is the
    // settings file's hand-written "Password" (the mail password only).
    SecretSource(QString settingsPath, QString credentialsDirectory, bool storeAvailable);

    void setFilePassword(const QString &password) { filePassword_ = password; }

    // The name the credential has in the credentials directory.
    static QString credentialName(Secret secret);

    // `done` runs later on `context`'s thread, never inside the call.
    void read(Secret secret, QObject *context, const Done &done) const;

    // Whether a session bus is there to ask the credential store on.
    static bool sessionBusOffered();

private:
    QString settingsPath_;
    QString credentialsDirectory_;
    bool storeAvailable_;
    QString filePassword_;
};
