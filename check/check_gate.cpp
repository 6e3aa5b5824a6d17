#include "check/check_gate.h"

#include <algorithm>

CheckGate::CheckGate(int capacity)
    : capacity_(std::max(1, capacity))
{
}

void CheckGate::request(const void *key, std::function<void()> start)
{
    if (closed_)
        return;
    const std::uint64_t ticket = nextTicket_++;
    waiting_[key] = ticket;
    queue_.push_back(Request{key, ticket, std::move(start)});
    pump();
}

bool CheckGate::cancel(const void *key)
{
    if (waiting_.erase(key) == 0)
        return false;
    dropCancelled();
    return true;
}

void CheckGate::release()
{
    if (underWay_ > 0)
        --underWay_;
    pump();
}

void CheckGate::close()
{
    closed_ = true;
    queue_.clear();
    waiting_.clear();
}

void CheckGate::pump()
{
    // A check that fails before it reaches the network (its scratch file
    // cannot be made) releases its slot inside start(); the loop, not a
    // recursion, then starts the next, however long the queue.
    if (pumping_ || closed_)
        return;
    pumping_ = true;
    while (underWay_ < capacity_ && !queue_.empty()) {
        Request next = std::move(queue_.front());
        queue_.pop_front();
        const auto live = waiting_.find(next.key);
        if (live == waiting_.end() || live->second != next.ticket)
            continue; // cancelled
        waiting_.erase(live);
        ++underWay_;
        mostUnderWay_ = std::max(mostUnderWay_, underWay_);
        next.start();
    }
    pumping_ = false;
}

void CheckGate::dropCancelled()
{
    // Cancelled requests may pile up while no slot frees (a start and stop
    // clicked over and over during an outage); past twice the live ones
    // they are swept out in one pass.
    if (queue_.size() <= 2 * waiting_.size() + 64)
        return;
    std::erase_if(queue_, [this](const Request &r) {
        const auto live = waiting_.find(r.key);
        return live == waiting_.end() || live->second != r.ticket;
    });
}
