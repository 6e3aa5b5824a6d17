#pragma once
// CheckGate: the cap on checks under way at once. A check asks for a slot;
// it starts at once while fewer than the cap are under way, and otherwise
// waits its turn in a first-come, first-served queue. So a storm of slow
// servers holds at most `capacity` connections, and every monitor still
// gets its check in the order its timer fired.
//
// The gate only decides when a check may start. The timers never wait for
// it, and a check's own time limits run from the moment it starts.
#include <cstdint>
#include <deque>
#include <functional>
#include <unordered_map>

class CheckGate
{
public:
    // Enough to keep a few slow servers from holding up the rest, few enough
    // that a network-wide outage does not open hundreds of sockets at once.
    static constexpr int defaultCapacity = 32;

    explicit CheckGate(int capacity = defaultCapacity);
    CheckGate(const CheckGate &) = delete;
    CheckGate &operator=(const CheckGate &) = delete;

    // Asks for a slot for `key` (one request per key at a time). `start`
    // runs now, or when a slot frees up; it must begin the check and call
    // release() when the check ends (at once, if it ends at once).
    void request(const void *key, std::function<void()> start);
    // Drops the waiting request of `key`; false when it was not waiting.
    bool cancel(const void *key);
    // A check that had its slot has ended; the next one waiting starts.
    void release();
    // At the program's end: drops every waiting request and starts no more.
    void close();

    int capacity() const { return capacity_; }
    int underWay() const { return underWay_; }
    int waiting() const { return static_cast<int>(waiting_.size()); }
    // The most ever under way at once, for tests and the benchmark.
    int mostUnderWay() const { return mostUnderWay_; }

private:
    struct Request
    {
        const void *key;
        std::uint64_t ticket;
        std::function<void()> start;
    };

    void pump();
    void dropCancelled();

    int capacity_;
    int underWay_ = 0;
    int mostUnderWay_ = 0;
    // In order of asking. A cancelled request stays in the queue until it
    // comes up, and is skipped then: "Stop all" over thousands of waiting
    // checks would otherwise search and shift the queue once per monitor.
    std::deque<Request> queue_;
    // The requests still waiting: key to the ticket of its live request.
    std::unordered_map<const void *, std::uint64_t> waiting_;
    std::uint64_t nextTicket_ = 0;
    bool pumping_ = false;
    bool closed_ = false;
};
