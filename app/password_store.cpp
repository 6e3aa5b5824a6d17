#include "app/password_store.h"

#include <QFileInfo>
#include <QObject>
#include <qt6keychain/keychain.h>

namespace {

// A missing entry is the normal state before the first save, not a failure.
bool succeeded(const QKeychain::Job *job)
{
    return job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound;
}

// A job must live until the store answers: the store's client library
// calls back into it. So it has no parent and deletes itself when finished;
// the callback runs through a connection to the context, which drops it if
// the context is gone by then.
template <typename Job> Job *startJob(const QString &key)
{
    auto *job = new Job(PasswordStore::service());
    job->setKey(key);
    // Never a plain-text file in place of the store.
    job->setInsecureFallback(false);
    job->setAutoDelete(true);
    return job;
}

} // namespace

PasswordStore::PasswordStore(const QString &settingsPath)
    : key_(QFileInfo(settingsPath).absoluteFilePath())
{
}

QString PasswordStore::service()
{
    return QStringLiteral("Corvane");
}

void PasswordStore::read(QObject *context, ReadDone done) const
{
    auto *job = startJob<QKeychain::ReadPasswordJob>(key_);
    QObject::connect(job, &QKeychain::Job::finished, context, [done = std::move(done)](QKeychain::Job *finished) {
        auto *readJob = static_cast<QKeychain::ReadPasswordJob *>(finished);
        if (!succeeded(readJob)) {
            done(false, QString(), readJob->errorString());
            return;
        }
        done(true, readJob->error() == QKeychain::NoError ? readJob->textData() : QString(), QString());
    });
    job->start();
}

void PasswordStore::write(const QString &password, QObject *context, WriteDone done) const
{
    QKeychain::Job *job = nullptr;
    if (password.isEmpty()) {
        job = startJob<QKeychain::DeletePasswordJob>(key_);
    } else {
        auto *writeJob = startJob<QKeychain::WritePasswordJob>(key_);
        writeJob->setTextData(password);
        job = writeJob;
    }
    QObject::connect(job, &QKeychain::Job::finished, context, [done = std::move(done)](QKeychain::Job *finished) {
        if (succeeded(finished))
            done(true, QString());
        else
            done(false, finished->errorString());
    });
    job->start();
}
