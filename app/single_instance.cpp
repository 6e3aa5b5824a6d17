#include "app/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace {

// What the second program says, and what the first one answers.
const QByteArray activateRequest = QByteArrayLiteral("activate\n");
const QByteArray activateAnswer = QByteArrayLiteral("ok\n");
// A peer that says more than this is no copy of this program.
constexpr qint64 requestLimit = 64;
// A peer that says nothing is dropped after this long.
constexpr int peerTimeoutMs = 5000;

QString defaultRuntimeFolder()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? QDir::tempPath() : runtime;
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
    const QString folder = runtimeFolder.isEmpty() ? defaultRuntimeFolder() : runtimeFolder;
    const QString name = instanceName(settingsPath);
    lockPath_ = folder + u'/' + name + QStringLiteral(".lock");
    socketPath_ = folder + u'/' + name + QStringLiteral(".socket");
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
    // We hold the lock, so a socket file left there belongs to a program
    // that is gone.
    QLocalServer::removeServer(socketPath_);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    if (!server_->listen(socketPath_))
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
                emit activationRequested();
                peer->write(activateAnswer);
            }
            peer->disconnectFromServer();
        });
        timeout->start(peerTimeoutMs);
    }
}

bool SingleInstance::activateRunning(int limitMs)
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
            return false;
        QThread::msleep(50);
    }
    socket.write(activateRequest);
    if (!socket.waitForBytesWritten(left()))
        return false;
    while (!socket.canReadLine() && socket.bytesAvailable() < requestLimit) {
        if (!socket.waitForReadyRead(left()))
            return false;
    }
    return socket.readLine(requestLimit) == activateAnswer;
}
