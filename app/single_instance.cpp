#include "app/single_instance.h"

#include "check/scratch_path.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>
#include <QTimer>

#include <algorithm>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What the second program says, and what the first one answers.
const QByteArray activateRequest = QByteArrayLiteral("activate\n");
const QByteArray activateAnswer = QByteArrayLiteral("ok\n");
const QByteArray closingAnswer = QByteArrayLiteral("closing\n");
// A peer that says more than this is no copy of this program.
constexpr qint64 requestLimit = 64;
// A peer that says nothing is dropped after this long.
constexpr int peerTimeoutMs = 5000;

// The program's own folder: the one its scratch files use, in the user's
// runtime folder or, without one, in the shared temporary folder under a
// name that carries the user's id.
QString ownFolder(const QString &runtimeFolder)
{
    if (!runtimeFolder.isEmpty())
        return runtimeFolder + QStringLiteral("/corvane");
    return corvane::scratchRootFolder();
}

// Makes the folder, or accepts it when it is ours already: a real folder
// (no link), owned by this user, that nobody else may enter. Empty, or why not.
QString prepareOwnFolder(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return qt_error_string(errno);
    struct stat info = {};
    if (::lstat(path.constData(), &info) != 0)
        return qt_error_string(errno);
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("not a folder");
    if (info.st_uid != ::geteuid())
        return QStringLiteral("owned by another user");
    // Ours, made looser by hand: tighten it again.
    if ((info.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0)
        return qt_error_string(errno);
    return QString();
}

// A socket that this user made: what a program of ours left behind.
bool isOurSocket(const QString &path)
{
    struct stat info = {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISSOCK(info.st_mode)
        && info.st_uid == ::geteuid();
}

// The same settings file reached by another path (a symbolic link, "..")
// is the same monitor.
QString instanceName(const QString &settingsPath)
{
    const QFileInfo info(settingsPath);
    QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty()) {
        // Not written yet: its folder exists, or the name is all there is.
        const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
        canonical = folder.isEmpty() ? info.absoluteFilePath() : folder + u'/' + info.fileName();
    }
    const QByteArray hash = QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex();
    // A socket's path has room for about 100 bytes; 16 hex digits are plenty.
    return QStringLiteral("corvane-") + QString::fromLatin1(hash.left(16));
}

} // namespace

SingleInstance::SingleInstance(const QString &settingsPath, const QString &runtimeFolder, QObject *parent)
    : QObject(parent)
{
    folder_ = ownFolder(runtimeFolder);
    const QString name = instanceName(settingsPath);
    lockPath_ = folder_ + u'/' + name + QStringLiteral(".lock");
    socketPath_ = folder_ + u'/' + name + QStringLiteral(".socket");
    lock_ = std::make_unique<QLockFile>(lockPath_);
    // Never stale by age: a monitor runs for months. A lock whose program is
    // gone is still recognised (its process no longer exists) and taken over.
    lock_->setStaleLockTime(0);
}

SingleInstance::~SingleInstance()
{
    if (server_)
        server_->close();
    lock_->unlock();
}

bool SingleInstance::claim()
{
    if (server_)
        return true;
    const QString folderProblem = prepareOwnFolder(folder_);
    if (!folderProblem.isEmpty()) {
        // Another user's folder, or a file planted in its place, is never
        // used; the monitor must not stop for it either.
        qWarning("Corvane: cannot use the folder %s (%s); a second copy would not be noticed.", qUtf8Printable(folder_),
                 qUtf8Printable(folderProblem));
        return true;
    }
    if (!lock_->tryLock(0)) {
        // A lock that cannot be created at all (a read-only or missing
        // folder) must not stop the monitor: it just runs unguarded.
        if (lock_->error() != QLockFile::LockFailedError) {
            qWarning("Corvane: cannot create the lock %s; a second copy would not be noticed.",
                     qUtf8Printable(lockPath_));
            return true;
        }
        return false;
    }
    // We hold the lock, so a socket of ours left there belongs to a program
    // that is gone. Anything else stays: listening then fails, and says so.
    if (isOurSocket(socketPath_))
        QFile::remove(socketPath_);
    server_ = new QLocalServer(this);
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    // The folder keeps everyone else out. Qt's own access option is not
    // used: it renames its socket into place, over whatever lies there.
    if (QFileInfo(socketPath_).exists() || QFileInfo(socketPath_).isSymLink())
        qWarning("Corvane: %s is in the way of the socket; a second copy would not be noticed.",
                 qUtf8Printable(socketPath_));
    else if (!server_->listen(socketPath_))
        qWarning("Corvane: cannot listen on %s: %s", qUtf8Printable(socketPath_),
                 qUtf8Printable(server_->errorString()));
    return true;
}

void SingleInstance::onNewConnection()
{
    while (QLocalSocket *peer = server_->nextPendingConnection()) {
        peer->setParent(this);
        peer->setReadBufferSize(requestLimit);
        auto *timeout = new QTimer(peer);
        timeout->setSingleShot(true);
        connect(timeout, &QTimer::timeout, peer, &QLocalSocket::abort);
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
            if (!peer->canReadLine()) {
                if (peer->bytesAvailable() >= requestLimit)
                    peer->abort();
                return;
            }
            const QByteArray line = peer->readLine(requestLimit);
            if (line == activateRequest) {
                if (closing_ && closing_()) {
                    peer->write(closingAnswer);
                } else {
                    emit activationRequested();
                    peer->write(activateAnswer);
                }
            }
            peer->disconnectFromServer();
        });
        timeout->start(peerTimeoutMs);
    }
}

SingleInstance::Answer SingleInstance::activateRunning(int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    const auto left = [&] { return static_cast<int>(std::max<qint64>(0, limitMs - clock.elapsed())); };
    QLocalSocket socket;
    // The first program may be between taking the lock and listening.
    for (;;) {
        socket.connectToServer(socketPath_);
        if (socket.waitForConnected(left()))
            break;
        if (left() == 0)
            return Answer::None;
        QThread::msleep(50);
    }
    socket.write(activateRequest);
    if (!socket.waitForBytesWritten(left()))
        return Answer::None;
    while (!socket.canReadLine() && socket.bytesAvailable() < requestLimit) {
        if (!socket.waitForReadyRead(left()))
            return Answer::None;
    }
    const QByteArray answer = socket.readLine(requestLimit);
    if (answer == activateAnswer)
        return Answer::Activated;
    if (answer == closingAnswer)
        return Answer::Closing;
    return Answer::None;
}

bool SingleInstance::waitForClaim(int limitMs)
{
    if (claim())
        return true;
    QEventLoop loop;
    bool claimed = false;
    QTimer poll;
    connect(&poll, &QTimer::timeout, &loop, [&] {
        if (claim()) {
            claimed = true;
            loop.quit();
        }
    });
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    poll.start(100);
    loop.exec();
    return claimed;
}
