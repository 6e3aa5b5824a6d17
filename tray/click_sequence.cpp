#include "tray/click_sequence.h"

ClickStep ClickSequence::press()
{
    waiting_ = true;
    clickStarted_ = true;
    return {.restartWait = true};
}

ClickStep ClickSequence::release()
{
    if (!clickStarted_)
        return {};
    clickStarted_ = false;
    if (waiting_) {
        clickReady_ = true;
        return {};
    }
    return {.click = true};
}

ClickStep ClickSequence::doubleClick()
{
    // The first click of the pair must not fire as well: it is dropped here,
    // and the wait still running ends without effect.
    clickReady_ = false;
    clickStarted_ = false;
    return {.doubleClick = true};
}

ClickStep ClickSequence::waitEnded()
{
    waiting_ = false;
    if (!clickReady_)
        return {};
    clickReady_ = false;
    return {.click = true};
}
