#pragma once
// Turns the left button's presses and releases on the tray icon into single
// clicks and double-clicks. A single click is only known to be single once
// the double-click time has passed without a second press, so it is held
// back until then; a press held longer than that time clicks at its release.
//
// The owner runs the wait: it (re)starts a timer of the double-click time
// when a step asks for it and reports the timer's end with waitEnded().

struct ClickStep
{
    bool restartWait = false; // start the double-click wait afresh
    bool click = false;       // raise the single click now
    bool doubleClick = false; // raise the double-click now

    friend bool operator==(const ClickStep &, const ClickStep &) = default;
};

class ClickSequence
{
public:
    ClickStep press();
    ClickStep release();
    ClickStep doubleClick(); // the second press, as the platform reports it
    ClickStep waitEnded();

    bool waiting() const { return waiting_; }

private:
    bool waiting_ = false;      // the double-click wait is running
    bool clickStarted_ = false; // a press has come and its release not yet
    bool clickReady_ = false;   // released within the wait; fires when it ends
};
