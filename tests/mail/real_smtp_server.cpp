#include "real_smtp_server.h"

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include <system_error>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <utility>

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

QString authLog(const QTemporaryDir &dir)
{
    return QDir(dir.path()).filePath(QStringLiteral("auth.log"));
}

QString dataLog(const QTemporaryDir &dir)
{
    return QDir(dir.path()).filePath(QStringLiteral("data.log"));
}

QString holdFile(const QTemporaryDir &dir)
{
    return QDir(dir.path()).filePath(QStringLiteral("hold"));
}

// The server, as aiosmtpd's own Controller runs it; its settings come as
// JSON in the first argument.
const char *const serverScript = R"(
import asyncio, functools, json, os, ssl, sys, threading
from aiosmtpd.controller import Controller
from aiosmtpd.handlers import Mailbox
from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

o = json.loads(sys.argv[1])

# Every AUTH command, taken or refused, is written down first.
class RecordingSmtp(SMTP):
    @functools.wraps(SMTP.smtp_AUTH)
    async def smtp_AUTH(self, arg):
        with open(o["authLog"], "a") as log:
            log.write((arg or "").split(" ")[0] + "\n")
        return await super().smtp_AUTH(arg)

class RecordingController(Controller):
    def factory(self):
        return RecordingSmtp(self.handler, **self.SMTP_kwargs)

class Handler(Mailbox):
    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if o["recipients"] and address not in o["recipients"]:
            return "550 5.1.1 <%s>: Recipient address rejected: User unknown" % address
        envelope.rcpt_tos.append(address)
        return "250 OK"

    # Each message is counted as it arrives; while the hold file exists its
    # answer waits, and the client with it.
    async def handle_DATA(self, server, session, envelope):
        with open(o["dataLog"], "a") as log:
            log.write("DATA\n")
        while os.path.exists(o["holdFile"]):
            await asyncio.sleep(0.02)
        return await super().handle_DATA(server, session, envelope)

def authenticate(server, session, envelope, mechanism, data):
    ok = (isinstance(data, LoginPassword) and data.login == o["user"].encode()
          and data.password == o["password"].encode())
    # handled=False: the server itself says 535 to a refused login.
    return AuthResult(success=ok, handled=False)

kw = {}
ctx = None
if o["cert"]:
    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.load_cert_chain(o["cert"], o["key"])
if o["tls"] == "starttls":
    kw.update(tls_context=ctx, require_starttls=o["require"])
elif o["tls"] == "first":
    kw.update(ssl_context=ctx)
if o["user"]:
    # aiosmtpd counts only STARTTLS as TLS for its AUTH rule; on 465 the
    # whole connection is TLS anyway.
    kw.update(authenticator=authenticate, auth_require_tls=o["tls"] == "starttls", auth_required=True)
    if o["plainOnly"]:
        kw.update(auth_exclude_mechanism=["LOGIN"])
controller = RecordingController(Handler(o["maildir"]), hostname=o["address"], port=o["port"], **kw)
controller.start()
threading.Event().wait()
)";

bool writeFile(const QString &path, const std::string &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly)
        && file.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size());
}

} // namespace

RealSmtpServer::RealSmtpServer(const QString &address, std::uint16_t port)
    : RealSmtpServer(address, port, Options())
{
}

RealSmtpServer::RealSmtpServer(const QString &address, std::uint16_t port, Options options)
    : address_(address)
    , port_(port == 0 ? freePort(address) : port)
    , options_(std::move(options))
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
    QJsonObject settings;
    settings["address"] = address_;
    settings["port"] = static_cast<int>(port_);
    settings["maildir"] = mailDir(dir_);
    settings["authLog"] = authLog(dir_);
    settings["dataLog"] = dataLog(dir_);
    settings["holdFile"] = holdFile(dir_);
    settings["tls"] = options_.tls == Options::Tls::startTls ? "starttls"
        : options_.tls == Options::Tls::fromFirstByte        ? "first"
                                                             : "none";
    settings["require"] = options_.requireStartTls;
    settings["cert"] = QString();
    settings["key"] = QString();
    if (!options_.certificate.chainPem.empty()) {
        const QString cert = QDir(dir_.path()).filePath(QStringLiteral("server.pem"));
        const QString key = QDir(dir_.path()).filePath(QStringLiteral("server.key"));
        if (!writeFile(cert, options_.certificate.chainPem) || !writeFile(key, options_.certificate.keyPem)) {
            *why = QStringLiteral("cannot write the server's certificate");
            return false;
        }
        settings["cert"] = cert;
        settings["key"] = key;
    }
    settings["user"] = options_.user;
    settings["password"] = options_.password;
    settings["plainOnly"] = options_.plainOnly;
    settings["recipients"] = QJsonArray::fromStringList(options_.recipients);

    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(QStringLiteral("/usr/bin/python3"),
                   {QStringLiteral("-c"), QString::fromUtf8(serverScript),
                    QString::fromUtf8(QJsonDocument(settings).toJson(QJsonDocument::Compact))});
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
    // Python's Maildir names each file "<time>.M<usec>P<pid>Q<count>.<host>",
    // counting up within the process: the order they were stored in, where
    // two files of the same millisecond would tie by time.
    static const QRegularExpression counter(QStringLiteral("Q(\\d+)\\."));
    const QDir fresh(QDir(mailDir(dir_)).filePath(QStringLiteral("new")));
    QList<std::pair<qint64, QString>> names;
    for (const QString &name : fresh.entryList(QDir::Files))
        names.append({counter.match(name).captured(1).toLongLong(), name});
    std::sort(names.begin(), names.end());
    QList<QByteArray> out;
    for (const auto &[count, name] : names) {
        QFile file(fresh.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            out.append(file.readAll());
    }
    return out;
}

QByteArrayList RealSmtpServer::authCommands() const
{
    QFile file(authLog(dir_));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArrayList commands = file.readAll().split('\n');
    commands.removeAll(QByteArray());
    return commands;
}

void RealSmtpServer::holdMessages()
{
    QFile(holdFile(dir_)).open(QIODevice::WriteOnly);
}

void RealSmtpServer::releaseMessages()
{
    QFile::remove(holdFile(dir_));
}

int RealSmtpServer::messagesHanded() const
{
    QFile file(dataLog(dir_));
    return file.open(QIODevice::ReadOnly) ? static_cast<int>(file.readAll().count('\n')) : 0;
}

bool RealSmtpServer::waitForHanded(int count, std::chrono::milliseconds limit) const
{
    QDeadlineTimer deadline(limit);
    while (messagesHanded() < count) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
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

std::string whyNoPort(const std::string &address, std::uint16_t port)
{
    try {
        asio::io_context io;
        asio::ip::tcp::acceptor acceptor(io);
        const asio::ip::tcp::endpoint endpoint(asio::ip::make_address(address), port);
        acceptor.open(endpoint.protocol());
        acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true));
        acceptor.bind(endpoint);
        return {};
    } catch (const std::system_error &e) {
        std::string why = "cannot bind " + address + ":" + std::to_string(port) + " (" + e.what() + ")";
        if (port < 1024)
            why += "; binding a port below 1024 needs root or CAP_NET_BIND_SERVICE";
        return why;
    }
}
