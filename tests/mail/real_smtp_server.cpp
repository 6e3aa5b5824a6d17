#include "real_smtp_server.h"

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

namespace {

using asio::ip::tcp;

std::uint16_t freePort(const QString &address)
{
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address(address.toStdString()), 0));
    return acceptor.local_endpoint().port();
}

bool acceptsConnections(const QString &address, std::uint16_t port)
{
    asio::io_context io;
    tcp::socket socket(io);
    std::error_code error;
    socket.connect(tcp::endpoint(asio::ip::make_address(address.toStdString()), port), error);
    return !error;
}

QString mailDir(const QTemporaryDir &dir)
{
    return QDir(dir.path()).filePath(QStringLiteral("maildir"));
}

} // namespace

RealSmtpServer::RealSmtpServer(const QString &address, std::uint16_t port)
    : address_(address)
    , port_(port == 0 ? freePort(address) : port)
{
}

RealSmtpServer::~RealSmtpServer()
{
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        if (!process_.waitForFinished(3000)) {
            process_.kill();
            process_.waitForFinished(3000);
        }
    }
}

bool RealSmtpServer::start(QString *why)
{
    // Debian's own interpreter: the module comes from python3-aiosmtpd, and
    // a python3 earlier on PATH (a virtual environment) would not have it.
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(QStringLiteral("/usr/bin/python3"),
                   {QStringLiteral("-m"), QStringLiteral("aiosmtpd"), QStringLiteral("-n"), QStringLiteral("-l"),
                    QStringLiteral("%1:%2").arg(address_).arg(port_), QStringLiteral("-c"),
                    QStringLiteral("aiosmtpd.handlers.Mailbox"), mailDir(dir_)});
    if (!process_.waitForStarted(10000)) {
        *why = QStringLiteral("cannot start /usr/bin/python3: ") + process_.errorString();
        return false;
    }
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        if (process_.state() == QProcess::NotRunning) {
            *why = QStringLiteral("aiosmtpd ended: ") + QString::fromLocal8Bit(process_.readAll());
            return false;
        }
        if (acceptsConnections(address_, port_))
            return true;
        process_.waitForFinished(50);
    }
    *why = QStringLiteral("aiosmtpd did not take connections in time");
    return false;
}

QList<QByteArray> RealSmtpServer::messages() const
{
    QList<QByteArray> out;
    const QDir fresh(QDir(mailDir(dir_)).filePath(QStringLiteral("new")));
    for (const QString &name : fresh.entryList(QDir::Files, QDir::Time | QDir::Reversed)) {
        QFile file(fresh.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            out.append(file.readAll());
    }
    return out;
}

bool RealSmtpServer::waitForMessages(int count, std::chrono::milliseconds limit) const
{
    QDeadlineTimer deadline(limit);
    while (messages().size() < count) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}
