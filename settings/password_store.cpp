#include "settings/password_store.h"

#include <QFileInfo>
#include <QObject>
#include <QTimer>
#include <qt6keychain/keychain.h>

#include <memory>
#include <utility>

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

// Hands the store's answer to done, or a failure once the limit has passed
// without one, whichever comes first; the other is dropped.
template <typename Answer> class FirstAnswer
{
public:
    explicit FirstAnswer(Answer done)
        : done_(std::make_shared<Answer>(std::move(done)))
    {
    }

    template <typename... Args> void operator()(Args &&...args) const
    {
        if (!*done_)
            return;
        const Answer done = std::exchange(*done_, Answer());
        done(std::forward<Args>(args)...);
    }

private:
    std::shared_ptr<Answer> done_;
};

QString noAnswerText(std::chrono::milliseconds limit)
{
    return QStringLiteral("no answer within %1 seconds").arg(std::chrono::duration<double>(limit).count());
}

} // namespace

PasswordStore::PasswordStore(const QString &settingsPath, std::chrono::milliseconds limit)
    : key_(QFileInfo(settingsPath).absoluteFilePath())
    , limit_(limit)
{
}

PasswordStore::PasswordStore(const QString &settingsPath, const QString &entry, std::chrono::milliseconds limit)
    : key_(QFileInfo(settingsPath).absoluteFilePath() + u'#' + entry)
    , limit_(limit)
{
}

PasswordStore PasswordStore::withKey(const QString &key, std::chrono::milliseconds limit)
{
    PasswordStore store(QString(), limit);
    store.key_ = key;
    return store;
}

QString PasswordStore::service()
{
    return QStringLiteral("Corvane");
}

void PasswordStore::read(QObject *context, ReadDone done) const
{
    const FirstAnswer<ReadDone> answer(std::move(done));
    QTimer::singleShot(limit_, Qt::PreciseTimer, context,
                       [answer, text = noAnswerText(limit_)] { answer(false, QString(), text); });
    auto *job = startJob<QKeychain::ReadPasswordJob>(key_);
    QObject::connect(job, &QKeychain::Job::finished, context, [done = answer](QKeychain::Job *finished) {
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
    const FirstAnswer<WriteDone> answer(std::move(done));
    QTimer::singleShot(limit_, Qt::PreciseTimer, context,
                       [answer, text = noAnswerText(limit_)] { answer(false, text); });
    QObject::connect(job, &QKeychain::Job::finished, context, [done = answer](QKeychain::Job *finished) {
        if (succeeded(finished))
            done(true, QString());
        else
            done(false, finished->errorString());
    });
    job->start();
}
