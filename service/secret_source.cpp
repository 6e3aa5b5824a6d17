/*
 * Resolves one secret per call and hands it to a callback, trying the credentials directory, then
 * the credential store, then the hand-written settings password. The credential file is read at
 * once, inside the call. Its outcomes, and the settings-file fallback when no store is asked, are
 * put off through a zero-delay timer on the context. When the store is asked, its own later
 * callback does that job. A credential file that exists but cannot be used ends the search with
 * its reason rather than falling through.
 */
#include "service/secret_source.h"

#include "service/credential_file.h"
#include "service/service_messages.h"
#include "settings/password_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QTimer>

#include <sys/stat.h>

namespace {

// The noun that secretMissing puts into its log line.
QString secretWords(SecretSource::Secret secret)
{
    using namespace corvane;
    return secret == SecretSource::Secret::MailPassword ? ServiceTexts::mailPassword()
                                                        : ServiceTexts::metricsPassword();
}

} // namespace

SecretSource::SecretSource(QString settingsPath, QString credentialsDirectory, bool storeAvailable)
    : settingsPath_(std::move(settingsPath))
    , credentialsDirectory_(std::move(credentialsDirectory))
    , storeAvailable_(storeAvailable)
{
}

QString SecretSource::credentialName(Secret secret)
{
    return secret == Secret::MailPassword ? QStringLiteral("smtp-password") : QStringLiteral("metrics-password");
}

bool SecretSource::sessionBusOffered()
{
    // A bus address in the environment, or the per-user socket at $XDG_RUNTIME_DIR/bus, counts as
    // a session bus.
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(QDir(runtime).filePath(QStringLiteral("bus")));
}

void SecretSource::read(Secret secret, QObject *context, const Done &done) const
{
    using namespace corvane;
    const QString name = credentialName(secret);
    // Queues the work on the context's event loop, so done never runs before read returns.
    const auto later = [context](auto work) { QTimer::singleShot(0, context, std::move(work)); };
    const CredentialFile file = readCredentialFile(credentialsDirectory_, name);
    if (file.status == CredentialFile::Status::Found) {
        later([done, secretText = file.secret] { done(secretText, QString()); });
        return;
    }
    // Any status other than Found or Missing stops here with the file's reason; the store and the
    // settings file are not asked.
    if (file.status != CredentialFile::Status::Missing) {
        later([done, why = file.why] { done(std::nullopt, why); });
        return;
    }
    const QString missing = ServiceTexts::secretMissing(secretWords(secret), name);
    // Only the mail password has a hand-written form; for the metrics password the empty text
    // leads to the missing message.
    const QString handWritten = secret == Secret::MailPassword ? filePassword_ : QString();
    // Captures by value, since it may run after read has returned.
    const auto fromSettingsFile = [settingsPath = settingsPath_, handWritten, missing, done] {
        if (handWritten.isEmpty()) {
            done(std::nullopt, missing);
            return;
        }
        struct stat info = {};
        // A failed stat is refused the same way as a mode that readableByOthers accepts.
        if (::stat(QFile::encodeName(settingsPath).constData(), &info) != 0 || readableByOthers(info.st_mode)) {
            done(std::nullopt, ServiceTexts::settingsFileReadableByOthers(settingsPath));
            return;
        }
        done(handWritten, QString());
    };
    if (!storeAvailable_) {
        later(fromSettingsFile);
        return;
    }
    const PasswordStore store = secret == Secret::MailPassword
        ? PasswordStore(settingsPath_)
        : PasswordStore(settingsPath_, QStringLiteral("metrics"));
    // The store's error text is dropped. A failure or an empty entry falls through to the settings
    // file, so an unreachable store still leaves that path open.
    store.read(context, [done, fromSettingsFile](bool ok, const QString &password, const QString &) {
        if (ok && !password.isEmpty())
            done(password, QString());
        else
            fromSettingsFile();
    });
}
