/*
 * Queues every caller of ask() behind one shared probe on the network thread and keeps its answer
 * for kReferenceSpacing on the settable clock. Disabled or cached answers are posted to the
 * caller's context. setHosts() drops the cached answer, makes a probe in flight answer nobody
 * through the generation counter, and asks again for its waiters against the new list.
 */
#include "check/reference_check.h"

#include "net/network_thread.h"

#include <QMetaObject>

using corvane::ReferenceReach;

ReferenceCheck::ReferenceCheck(NetworkThread &net, QObject *parent)
    : QObject(parent)
    , net_(net)
{
}

void ReferenceCheck::setHosts(QList<corvane::ReferenceHost> hosts)
{
    hosts_ = std::move(hosts);
    last_.reset();
    ++hostsGeneration_;
    // Those waiting for the old list's probe get the new list's.
    if (probing_) {
        // Cleared first so that the ask() below starts a new probe rather than only joining the
        // queue.
        probing_ = false;
        if (!waiting_.empty()) {
            auto waiting = std::move(waiting_);
            waiting_.clear();
            for (auto &[context, done] : waiting) {
                if (context)
                    ask(context, std::move(done));
            }
        }
    }
}

void ReferenceCheck::ask(QObject *context, std::function<void(ReferenceReach)> done)
{
    if (!enabled()) {
        deliverLater(context, std::move(done), ReferenceReach::SomeReachable);
        return;
    }
    if (last_ && clock_() - lastAt_ < corvane::kReferenceSpacing) {
        deliverLater(context, std::move(done), *last_);
        return;
    }
    waiting_.emplace_back(context, std::move(done));
    if (probing_)
        return;
    probing_ = true;
    ++probesStarted_;
    const quint64 generation = hostsGeneration_;
    // The hosts and limit are copied into the job, so a later setHosts() does not change what the
    // running probe asks.
    net_.start<ReferenceReach>([hosts = hosts_, limit = limit_] { return corvane::probeReferenceHosts(hosts, limit); },
                               this,
                               [this, generation](const std::exception_ptr &error, ReferenceReach reach) {
                                   if (generation != hostsGeneration_)
                                       return;
                                   answer(error ? ReferenceReach::SomeReachable : reach);
                               });
}

void ReferenceCheck::answer(ReferenceReach reach)
{
    probing_ = false;
    last_ = reach;
    lastAt_ = clock_();
    // Moved out before the callbacks run, so a callback that calls ask() never changes the list
    // being walked.
    auto waiting = std::move(waiting_);
    waiting_.clear();
    for (auto &[context, done] : waiting) {
        if (context)
            done(reach);
    }
}

void ReferenceCheck::deliverLater(QObject *context, std::function<void(ReferenceReach)> done, ReferenceReach reach)
{
    QMetaObject::invokeMethod(
        context, [done = std::move(done), reach] { done(reach); }, Qt::QueuedConnection);
}
