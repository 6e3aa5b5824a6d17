#pragma once
// WatchedComputer: ThisComputer as the sleep watcher (logind) and the online
// watcher (the desktop's network service) see it. Either may be missing:
// a missing one holds no check, as a service that does not answer.
#include "check/this_computer.h"

#include <QPointer>

class OnlineWatcher;
class SleepWatcher;

class WatchedComputer : public ThisComputer
{
    Q_OBJECT
public:
    // Both outlive this object, or are null.
    WatchedComputer(SleepWatcher *sleep, OnlineWatcher *online, QObject *parent = nullptr);

    std::optional<corvane::NotCheckedReason> holdReason() const override;
    bool announcesSleep() const override;
    void wakeSeen() override;

private:
    QPointer<SleepWatcher> sleep_;
    QPointer<OnlineWatcher> online_;
};
