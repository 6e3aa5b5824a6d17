#pragma once
// RealSmtpServer: Debian's aiosmtpd (python3-aiosmtpd) started on a loopback
// address, storing every message it takes into a private Maildir, so a test
// can send a real notice to a real SMTP server and read it back. It can
// speak STARTTLS or TLS from the first byte with a test CA's certificate,
// ask for a login, refuse unknown recipients, and hold its answer to the
// data for as long as a test needs a mail to stay under way.
#include "tests/support/tls_test_ca.h"

#include <QByteArrayList>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <cstdint>
#include <string>

// Why `address`:`port` cannot be bound here (a low port without root, an
// address the system does not have), or nothing when it can: the reason a
// test that needs that port is skipped.
std::string whyNoPort(const std::string &address, std::uint16_t port);

class RealSmtpServer
{
public:
    struct Options
    {
        enum class Tls { none, startTls, fromFirstByte };
        Tls tls = Tls::none;
        bool requireStartTls = false; // refuse mail before STARTTLS
        TlsTestCertificate certificate;
        // When set, AUTH LOGIN and PLAIN are offered (once TLS is on, when
        // there is TLS) and these are the only name and password taken.
        QString user;
        QString password;
        bool plainOnly = false;
        // When set, any other recipient is refused as unknown.
        QStringList recipients;
    };

    // Port 0 picks a free one.
    explicit RealSmtpServer(const QString &address = QStringLiteral("127.0.0.1"), std::uint16_t port = 0);
    RealSmtpServer(const QString &address, std::uint16_t port, Options options);
    ~RealSmtpServer();
    RealSmtpServer(const RealSmtpServer &) = delete;
    RealSmtpServer &operator=(const RealSmtpServer &) = delete;

    // Starts the server and waits until it takes connections. On failure
    // returns false and says why.
    bool start(QString *why);

    std::uint16_t port() const { return port_; }

    // The messages stored so far, as the server wrote them to its Maildir,
    // in the order it stored them.
    QList<QByteArray> messages() const;
    // While held, the server takes each message's data but keeps its answer
    // (and the client) waiting until released; a message is stored once its
    // answer goes out.
    void holdMessages();
    void releaseMessages();
    // How many messages' data the server has taken, held ones included.
    int messagesHanded() const;
    bool waitForHanded(int count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    // The mechanism of every AUTH command the server was sent, in order.
    QByteArrayList authCommands() const;
    bool waitForMessages(int count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

private:
    QString address_;
    std::uint16_t port_;
    Options options_;
    QTemporaryDir dir_;
    QProcess process_;
};
