#pragma once
// A private nginx for the benchmark: its own config, document root, logs
// and temp paths in a folder of ours, listening on a free 127.0.0.1 port, in
// one process that needs no root rights. It stops when this object goes.
#include <QString>

#include <sys/types.h>

class LocalNginx
{
public:
    // Serves `root`; keeps its files in `workDir`. Throws std::runtime_error
    // when nginx is missing or does not come up.
    LocalNginx(const QString &root, const QString &workDir);
    ~LocalNginx();
    LocalNginx(const LocalNginx &) = delete;
    LocalNginx &operator=(const LocalNginx &) = delete;

    int port() const { return port_; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};
