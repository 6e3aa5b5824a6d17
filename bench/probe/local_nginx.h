#pragma once
// A private nginx for the benchmark (and the HTTPS tests): its own config,
// document root, logs and temp paths in a folder of ours, listening on a
// free 127.0.0.1 port, in one process that needs no root rights. It stops
// when this object goes.
//
// With a certificate it also listens with TLS on a second port and logs one
// line per request: "<ssl_session_reused> <connection> <status> <request>".
// Under /close/ it answers with "Connection: close".
#include <QString>

#include <sys/types.h>

class LocalNginx
{
public:
    // Serves `root`; keeps its files in `workDir`. Throws std::runtime_error
    // when nginx is missing or does not come up.
    LocalNginx(const QString &root, const QString &workDir);
    // Also serves TLS with `certificateFile` (chain, PEM) and `keyFile`.
    LocalNginx(const QString &root, const QString &workDir, const QString &certificateFile, const QString &keyFile);
    ~LocalNginx();
    LocalNginx(const LocalNginx &) = delete;
    LocalNginx &operator=(const LocalNginx &) = delete;

    int port() const { return port_; }
    // The TLS port; 0 without a certificate.
    int tlsPort() const { return tlsPort_; }
    // The TLS access log's path.
    QString accessLog() const { return accessLog_; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
    int tlsPort_ = 0;
    QString accessLog_;
};
