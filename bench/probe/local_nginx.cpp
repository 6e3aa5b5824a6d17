/*
 * Starts a private nginx process from a config written into the given work folder, and stops it
 * when the object goes. The constructor picks free loopback ports and writes nginx.conf, adding a
 * TLS server block only when a certificate is given. It then spawns nginx with that config and
 * prefix and polls the ports until they accept connections. The spawned process id in pid_ is the
 * one piece of state the destructor needs.
 */
#include "local_nginx.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

sockaddr_in loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Asks the kernel for an unused port by binding to port 0 and reading back the port it assigned,
// then closes the socket so nginx can bind that number.
int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        throw std::runtime_error("no free port on 127.0.0.1");
    ::close(fd);
    return ntohs(address.sin_port);
}

// A completed TCP connect means something listens on the port; a refused connect gives false.
bool accepts(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = loopback(port);
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

} // namespace

LocalNginx::LocalNginx(const QString &root, const QString &workDir)
    : LocalNginx(root, workDir, QString(), QString())
{
}

LocalNginx::LocalNginx(const QString &root, const QString &workDir, const QString &certificateFile,
                       const QString &keyFile)
{
    // The plain port is always chosen. The TLS port stays 0 without a certificate, which makes the
    // readiness loop skip its second check.
    port_ = freePort();
    const QDir dir(workDir);
    QString tlsServer;
    if (!certificateFile.isEmpty()) {
        tlsPort_ = freePort();
        accessLog_ = dir.filePath(QStringLiteral("tls_access.log"));
        // The placeholders %2 to %5 are filled in one arg() call, so a path that itself contains a
        // %N sequence is not substituted a second time.
        tlsServer = QStringLiteral("  log_format reuse '$ssl_session_reused $connection $status $request';\n"
                                   "  server {\n"
                                   "    listen 127.0.0.1:%1 ssl;\n"
                                   "    root %2;\n"
                                   "    ssl_certificate %3;\n"
                                   "    ssl_certificate_key %4;\n"
                                   "    ssl_protocols TLSv1.2 TLSv1.3;\n"
                                   "    ssl_session_cache builtin:1000;\n"
                                   "    access_log %5 reuse;\n"
                                   "    location /close/ { keepalive_timeout 0; }\n"
                                   "  }\n")
                        .arg(tlsPort_)
                        .arg(root, certificateFile, keyFile, accessLog_);
    }
    // Every %1 in the main config is the work folder, so the pid file, logs and temp paths land
    // there. %4 splices in the TLS server block, or nothing.
    const QString config = dir.filePath(QStringLiteral("nginx.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write nginx.conf");
    // One process without a master: it keeps the rights of whoever runs the
    // benchmark and writes nowhere outside workDir.
    file.write(QStringLiteral("worker_processes 1;\n"
                              "master_process off;\n"
                              "daemon off;\n"
                              "pid %1/nginx.pid;\n"
                              "error_log %1/error.log;\n"
                              "events { worker_connections 64; }\n"
                              "http {\n"
                              "  access_log off;\n"
                              "  client_body_temp_path %1/body;\n"
                              "  proxy_temp_path %1/proxy;\n"
                              "  fastcgi_temp_path %1/fastcgi;\n"
                              "  uwsgi_temp_path %1/uwsgi;\n"
                              "  scgi_temp_path %1/scgi;\n"
                              "  keepalive_requests 1000000;\n"
                              "  keepalive_timeout 300s;\n"
                              "  sendfile on;\n"
                              "  server { listen 127.0.0.1:%2; root %3; location /close/ { keepalive_timeout 0; } }\n"
                              "%4"
                              "}\n")
                   .arg(workDir)
                   .arg(port_)
                   .arg(root, tlsServer)
                   .toUtf8());
    file.close();

    // The -e option sends startup errors to the work folder's log before the config is read, and
    // -p makes relative paths resolve against the work folder.
    const QByteArray errorLog = dir.filePath(QStringLiteral("error.log")).toLocal8Bit();
    const QByteArray prefix = workDir.toLocal8Bit();
    const QByteArray configPath = config.toLocal8Bit();
    const char *argv[]
        = {"nginx", "-e", errorLog.constData(), "-p", prefix.constData(), "-c", configPath.constData(), nullptr};
    // posix_spawnp finds nginx on PATH and passes it this process's environment. argv points into
    // the byte arrays above, so they must stay alive until the call returns.
    if (::posix_spawnp(&pid_, "nginx", nullptr, nullptr, const_cast<char **>(argv), environ) != 0)
        throw std::runtime_error("cannot start nginx (install nginx-light)");
    // Polls 500 times with 10 ms sleeps, about 5 s, for every chosen port to accept. If the child
    // exits meanwhile, it is reaped and pid_ is cleared before the throw.
    for (int i = 0; i < 500; ++i) {
        if (accepts(port_) && (tlsPort_ == 0 || accepts(tlsPort_)))
            return;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("nginx stopped at start; see " + errorLog.toStdString());
        }
        QThread::msleep(10);
    }
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    // Reaching this point means the 5 s ran out. The child has just been stopped and reaped here
    // because a throwing constructor never runs the destructor.
    throw std::runtime_error("nginx did not listen within 5 s");
}

// Sends SIGTERM and waits for the child so that no zombie remains; nothing is done when no child
// is recorded.
LocalNginx::~LocalNginx()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}
