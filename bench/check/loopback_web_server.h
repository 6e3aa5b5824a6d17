#pragma once
// A small web server on 127.0.0.1 for the check benchmarks. It runs in a
// child process of its own, so its sockets, threads, memory and wake-ups
// never show in what a benchmark reads about itself from /proc/self.
//
// A request whose path starts with "/missing" gets "404 Not Found"; any other
// gets "200 OK" with a small GIF. Connections are kept alive, as a web server
// usually keeps them.
#include <QString>

#include <cstdint>
#include <sys/types.h>

class LoopbackWebServer
{
public:
    // Forks the server. Make it before the program starts any thread: only a
    // single-threaded process forks safely. Throws std::runtime_error.
    LoopbackWebServer();
    ~LoopbackWebServer(); // ends the child and reaps it
    LoopbackWebServer(const LoopbackWebServer &) = delete;
    LoopbackWebServer &operator=(const LoopbackWebServer &) = delete;

    std::uint16_t port() const { return port_; }
    // "127.0.0.1:<port>" followed by `path`, as a user types a URL.
    QString urlText(const QString &path) const;

private:
    pid_t child_ = -1;
    std::uint16_t port_ = 0;
};

// A port on 127.0.0.1 that nothing listens on, so connecting is refused.
std::uint16_t refusingPort();
