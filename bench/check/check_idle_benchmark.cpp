// Idle cost of the check cycle: the program as a user leaves it, checking
// every 10 s with the window in the tray, against a local web server that
// answers 200. Over 60 s, counts the process's wake-ups (context switches,
// voluntary and not, of every thread in /proc/self/task/*/status, sampled
// once a second) and the checks that ran. Prints wake-ups per minute, per check and in the
// seconds without a check, and resident memory.
// Goal: no wake-ups of our own between checks, apart from the check timer.
//
// Needs an X server with a system tray: run it under scripts/with-test-env.sh.
// Without a tray the window is only minimized, and the output says so.
// CHECK_IDLE_SECONDS changes the 60 s, for a quick look.
#include "bench/check/loopback_web_server.h"
#include "bench/check/process_figures.h"

#include "app/spin_edit.h"
#include "app/tform1.h"
#include "tests/support/event_wait.h"
#include "tray/tray_icon.h"

#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QThread>
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <map>
#include <stdexcept>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int measuredSeconds()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("CHECK_IDLE_SECONDS", &ok);
    return ok && n > 0 ? n : 60;
}

} // namespace

int main(int argc, char **argv)
{
    try {
        LoopbackWebServer server; // before Qt starts any thread
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "xcb");
        QApplication app(argc, argv);
        const int seconds = measuredSeconds();

        QTemporaryDir dir;
        if (!dir.isValid())
            throw std::runtime_error("no temporary folder");
        TForm1 form(dir.filePath(QStringLiteral("corvane.ini")));
        form.Edit1->setText(server.urlText(QStringLiteral("/cam.gif")));
        form.SpinEdit1->setValue(10);
        form.cbEnable->setChecked(false);
        form.cbStop->setChecked(false);
        form.cbMinimize->setChecked(true);
        form.show();
        // Setting the scene; nothing below turns the loop while measuring.
        waitUntil([&] { return form.windowHandle() && form.windowHandle()->isExposed(); }, std::chrono::seconds(5));

        // The title bar's minimize button does no more than this.
        const bool trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
        form.setWindowState(form.windowState() | Qt::WindowMinimized);
        const bool inTray
            = waitUntil([&] { return form.TrayIcon->IconVisible() && form.isHidden(); }, std::chrono::seconds(5));
        form.btnStart->click();
        // Let the minimize and the icon's embedding finish before measuring.
        waitUntil([] { return false; }, std::chrono::seconds(1));

        std::vector<Clock::time_point> checks;
        QObject::connect(&form, &TForm1::checkFinished, &form, [&] { checks.push_back(Clock::now()); });

        // A thread of our own takes the samples, leaving itself out, so the
        // measurement adds no timer and no wake-up to the threads it counts.
        // Counts are kept per thread: a thread that ends takes its own
        // figures with it, and one that starts brings all of its.
        QEventLoop loop;
        std::vector<long long> perSecond;
        std::map<pid_t, ThreadSwitches> first; // at the start, or zero for a thread born later
        std::map<pid_t, ThreadSwitches> last;  // the latest sample that saw the thread
        std::map<pid_t, bool> alive;
        Clock::time_point start;
        std::thread sampler([&] {
            const pid_t self = static_cast<pid_t>(::gettid());
            start = Clock::now();
            for (const ThreadSwitches &t : threadSwitches(self))
                first[t.tid] = last[t.tid] = t;
            for (int s = 1; s <= seconds; ++s) {
                std::this_thread::sleep_until(start + std::chrono::seconds(s));
                long long delta = 0;
                for (auto &entry : alive)
                    entry.second = false;
                for (const ThreadSwitches &t : threadSwitches(self)) {
                    if (!first.count(t.tid))
                        first[t.tid] = ThreadSwitches{t.tid, t.name, 0, 0};
                    delta += t.total() - (last.count(t.tid) ? last[t.tid].total() : 0);
                    last[t.tid] = t;
                    alive[t.tid] = true;
                }
                perSecond.push_back(delta);
            }
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        loop.exec();
        sampler.join();

        // Which seconds saw a check finish; a check is over within one.
        std::vector<bool> checkSecond(perSecond.size(), false);
        int checksRun = 0;
        for (const Clock::time_point &t : checks) {
            const auto at = std::chrono::duration_cast<std::chrono::seconds>(t - start).count();
            if (t >= start && at < static_cast<long long>(perSecond.size())) {
                checkSecond[static_cast<std::size_t>(at)] = true;
                ++checksRun;
            }
        }
        long long total = 0;
        long long between = 0;
        int quietSeconds = 0;
        for (std::size_t s = 0; s < perSecond.size(); ++s) {
            total += perSecond[s];
            // A check's work spans the second it finished in, and maybe the
            // one before (the tick) and the one after (the last wake-ups).
            const bool nearCheck
                = checkSecond[s] || (s > 0 && checkSecond[s - 1]) || (s + 1 < checkSecond.size() && checkSecond[s + 1]);
            if (!nearCheck) {
                between += perSecond[s];
                ++quietSeconds;
            }
        }

        std::printf("Idle cost: checking every 10 s, window %s, %d s measured\n",
                    inTray ? "in the tray"
                           : (trayAvailable ? "minimized (the tray did not take the icon)"
                                            : "minimized (no system tray available)"),
                    seconds);
        std::printf("  platform %s\n", qPrintable(QGuiApplication::platformName()));
        std::printf("  checks run: %d\n", checksRun);
        std::printf("  wake-ups: %lld in %d s = %.1f per minute\n", total, seconds,
                    static_cast<double>(total) * 60.0 / seconds);
        std::printf("  wake-ups per check: %.1f\n", checksRun > 0 ? double(total) / checksRun : 0.0);
        std::printf("  wake-ups in the %d seconds away from any check: %lld\n", quietSeconds, between);
        std::printf("  per second:");
        for (std::size_t s = 0; s < perSecond.size(); ++s)
            std::printf(" %lld%s", perSecond[s], checkSecond[s] ? "*" : "");
        std::printf("   (* a check finished)\n");
        std::printf("  per thread, voluntary + nonvoluntary:\n");
        const pid_t gui = ::getpid();
        const std::string unnamed = first.count(gui) ? first[gui].name : std::string();
        for (const auto &[tid, end] : last) {
            const ThreadSwitches &begin = first[tid];
            std::string name = tid == gui ? "GUI thread" : end.name == unnamed ? "unnamed (network)" : end.name;
            if (!alive[tid])
                name += " (ended)";
            std::printf("    %-24s %5lld + %lld\n", name.c_str(), end.voluntary - begin.voluntary,
                        end.nonvoluntary - begin.nonvoluntary);
        }
        std::printf("  resident memory: %ld KiB\n", residentKiB());
        form.btnStart->click();
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "check_idle_benchmark: %s\n", e.what());
        return 1;
    }
}
