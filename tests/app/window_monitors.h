#pragma once
// The selected monitor's timers as the window tests look at them: the
// monitor owns them, so the tests ask its runner and its scheduler.
#include "app/tform1.h"
#include "check/monitor_runner.h"
#include "check/monitor_set.h"

#include <chrono>
#include <optional>

namespace windowtest {

inline MonitorRunner &runner(const TForm1 &form)
{
    return *form.selectedRunner();
}

inline bool checking(const TForm1 &form)
{
    return runner(form).checking();
}

// Until the selected monitor's next check (a re-check when one is armed
// first); nothing while it is not checking.
inline std::optional<std::chrono::milliseconds> untilNextCheck(const TForm1 &form)
{
    const std::optional<CheckScheduler::TimePoint> due = runner(form).nextCheckDue();
    if (!due)
        return std::nullopt;
    return std::chrono::duration_cast<std::chrono::milliseconds>(*due - form.monitors().scheduler().now());
}

// Lets the selected monitor's next timer fire now, as if its time had come.
inline void fireNextCheck(TForm1 &form)
{
    const std::optional<CheckScheduler::TimePoint> due = runner(form).nextCheckDue();
    if (!due)
        return;
    CheckScheduler &scheduler = form.monitors().scheduler();
    const auto offset = *due - std::chrono::steady_clock::now();
    scheduler.setClock([offset] { return std::chrono::steady_clock::now() + offset; });
    scheduler.processDue();
    scheduler.setClock([] { return std::chrono::steady_clock::now(); });
}

} // namespace windowtest
