#pragma once
// A secret from systemd's credentials: the file $CREDENTIALS_DIRECTORY/<name>
// that LoadCredential= or LoadCredentialEncrypted= put there for the
// service. The same rule holds for any file a secret is read from: one that
// others may read is refused, as its secret may already be known.
#include <QString>

struct CredentialFile
{
    enum class Status { Found, Missing, Refused, Unreadable };
    Status status = Status::Missing;
    QString secret;
    // Refused or unreadable: why, in words that name the file but never
    // hold the secret.
    QString why;
};

// The most a secret file may hold.
inline constexpr qint64 maxCredentialBytes = 65536;

// Reads `name` from `directory`. A single trailing newline (as `echo`
// writes one) is not part of the secret.
CredentialFile readCredentialFile(const QString &directory, const QString &name);

// Whether a file's mode lets anyone but its owner read it.
bool readableByOthers(unsigned int mode);
