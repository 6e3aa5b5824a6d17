#pragma once
// ScriptedServer: a TCP peer on 127.0.0.1 (port 0, so tests never collide)
// that plays a script per accepted connection and records every byte the
// client sent. Steps can read a request head, send bytes (repeated, to send
// far too much), stall, close in order, or reset. When a script ends the
// connection stays open and keeps recording until the client closes it; a
// connection beyond the scripts given just stays open and silent.
//
// It runs its own io_context on its own thread, so it is independent of the
// client under test. Everything here is safe to call from the test thread.
#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class ScriptedServer
{
public:
    struct Step
    {
        enum class Kind { ReadRequest, Send, Stall, Close, Reset };
        Kind kind;
        std::string bytes;
        std::size_t repeat = 1;
        std::chrono::milliseconds duration{0};
    };
    using Script = std::vector<Step>;

    // Reads up to and including the next empty line (the end of a request head).
    static Step readRequest() { return {Step::Kind::ReadRequest, {}, 1, {}}; }
    // Sends `bytes`, `repeat` times over.
    static Step send(std::string bytes, std::size_t repeat = 1)
    {
        return {Step::Kind::Send, std::move(bytes), repeat, {}};
    }
    // Neither reads nor sends for `duration` (for ever by default).
    static Step stall(std::chrono::milliseconds duration = std::chrono::hours(24))
    {
        return {Step::Kind::Stall, {}, 1, duration};
    }
    // Closes the connection in order (FIN).
    static Step close() { return {Step::Kind::Close, {}, 1, {}}; }
    // Resets the connection (RST).
    static Step reset() { return {Step::Kind::Reset, {}, 1, {}}; }

    ScriptedServer();
    explicit ScriptedServer(std::vector<Script> scripts);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer &) = delete;
    ScriptedServer &operator=(const ScriptedServer &) = delete;

    // Adds the script for the next connection not yet scripted.
    void addScript(Script script);

    std::uint16_t port() const { return port_; }
    // "127.0.0.1:<port>" followed by `path`, as a user types a URL.
    QString urlText(const QString &path = QString()) const;

    // How many connections were accepted so far.
    int connectionCount() const;
    // Every byte that connection `index` (0-based) has received so far.
    std::string received(int index) const;
    // Whether the client has closed connection `index`.
    bool closedByClient(int index) const;

    // Waits (at most `limit`) until `count` connections were accepted.
    bool waitForConnections(int count, std::chrono::milliseconds limit = std::chrono::seconds(5)) const;
    // Waits (at most `limit`) until the client closed connection `index`.
    bool waitForClientClose(int index, std::chrono::milliseconds limit = std::chrono::seconds(5)) const;
    // Waits (at most `limit`) until connection `index` finished its script.
    bool waitForScriptEnd(int index, std::chrono::milliseconds limit = std::chrono::seconds(5)) const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
    std::uint16_t port_ = 0;
};

// A listening socket on 127.0.0.1 whose accept queue is full, so a connection
// attempt to it neither succeeds nor fails: it hangs until the client gives up.
class UnansweredListener
{
public:
    UnansweredListener();
    ~UnansweredListener();
    UnansweredListener(const UnansweredListener &) = delete;
    UnansweredListener &operator=(const UnansweredListener &) = delete;

    std::uint16_t port() const { return port_; }
    QString urlText(const QString &path = QString()) const;

private:
    int listener_ = -1;
    std::vector<int> fillers_;
    std::uint16_t port_ = 0;
};

// A port on 127.0.0.1 that nothing listens on (connecting is refused).
std::uint16_t closedPort();
