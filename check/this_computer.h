#pragma once
// ThisComputer: what the checks ask of the computer they run on. A failed
// check says nothing about its server while this computer is going to
// sleep, has just woken or is offline; the monitors ask at each check's end,
// and their timers follow the signals.
//
// The program's own is WatchedComputer (watched_computer.h), over the sleep
// and network watchers; tests drive a stand-in. No ThisComputer at all
// means "awake and online", as a computer without a system bus is.
#include "check/not_checked_reason.h"

#include <QObject>

#include <optional>

class ThisComputer : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Why a check that fails now is not checked: sleep before network, as
    // the network is expected gone while the computer sleeps.
    virtual std::optional<corvane::NotCheckedReason> holdReason() const = 0;
    // Whether sleep and wake are announced. Without, the check timers tell a
    // wake by the clocks and report it with wakeSeen().
    virtual bool announcesSleep() const = 0;
    virtual void wakeSeen() = 0;

Q_SIGNALS:
    // Every timer pauses.
    void goingToSleep();
    // The grace after a wake is over: each checking monitor checks at once.
    void checksMayResume();
    // Each checking monitor held while offline checks at once.
    void cameBackOnline();
};
