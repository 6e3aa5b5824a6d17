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
    queue_.push_back(Request{key, std::move(start)});
    pump();
}

bool CheckGate::cancel(const void *key)
{
    const auto it = std::find_if(queue_.begin(), queue_.end(), [key](const Request &r) { return r.key == key; });
    if (it == queue_.end())
        return false;
    queue_.erase(it);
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
        ++underWay_;
        mostUnderWay_ = std::max(mostUnderWay_, underWay_);
        next.start();
    }
    pumping_ = false;
}
