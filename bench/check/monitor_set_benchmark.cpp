// The engine of many monitors without a window: N monitors (1,000 by
// default, MONITOR_SET_COUNT changes it) at 60 s against a local web server
// that answers 200, for a few intervals (MONITOR_SET_ROUNDS, default 5).
// The timers run on a pinned clock that jumps from one due tick to the
// next, so the checks run back to back and an interval costs no waiting;
// what is measured is the work, not the wall time. Prints resident memory
// per monitor, CPU time per check (the whole process, and the GUI thread
// alone), the most checks under way at once, and the longest single pass
// of the timer table on the GUI thread.
// Goals of the many-monitor work: CPU per check at most 60 µs, RSS at most
// 100 MiB with 1,000 monitors, no pass over 16 ms.
#include "bench/check/loopback_web_server.h"
#include "bench/check/process_figures.h"

#include "check/monitor_set.h"
#include "net/network_thread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <stdexcept>

namespace {

int fromEnvironment(const char *name, int fallback)
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue(name, &ok);
    return ok && n > 0 ? n : fallback;
}

double cpuMicroseconds(clockid_t clock)
{
    timespec now = {};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

} // namespace

int main(int argc, char **argv)
{
    try {
        LoopbackWebServer server; // before Qt starts any thread
        QCoreApplication app(argc, argv);
        const int count = fromEnvironment("MONITOR_SET_COUNT", 1000);
        const int rounds = fromEnvironment("MONITOR_SET_ROUNDS", 5);
        QTemporaryDir dir;
        if (!dir.isValid())
            throw std::runtime_error("no temporary folder");

        NetworkThread network;
        MonitorSet set(network, dir.filePath(QStringLiteral("corvane.ini")), QCoreApplication::applicationFilePath());
        auto now = std::chrono::steady_clock::now();
        set.setClock([&now] { return now; });
        int finished = 0;
        int failed = 0;
        QObject::connect(&set, &MonitorSet::checkFinished, &set, [&](const QString &, const CheckResult &result) {
            ++finished;
            failed += result.ok ? 0 : 1;
        });

        const long rssBefore = residentKiB();
        for (int i = 0; i < count; ++i) {
            MonitorSettings settings;
            settings.id = set.freshId();
            settings.url = server.urlText(QStringLiteral("/%1.gif").arg(settings.id));
            settings.interval = std::chrono::seconds(60);
            settings.stopOnError = false;
            set.add(settings);
        }
        const long rssAdded = residentKiB();
        set.startAll();

        // The first round opens every monitor's connection; it is not counted.
        // A pass's wall time counts what the GUI thread could not do
        // meanwhile; its CPU time leaves out the other processes' turns.
        double longestPassCpuUs = 0;
        const auto runTo = [&](std::chrono::steady_clock::time_point until, qint64 &longestPass) {
            for (auto due = set.scheduler().nextDue(); due && *due <= until; due = set.scheduler().nextDue()) {
                now = *due;
                QElapsedTimer pass;
                pass.start();
                const double passCpu = cpuMicroseconds(CLOCK_THREAD_CPUTIME_ID);
                set.scheduler().processDue();
                longestPass = std::max(longestPass, pass.nsecsElapsed());
                longestPassCpuUs = std::max(longestPassCpuUs, cpuMicroseconds(CLOCK_THREAD_CPUTIME_ID) - passCpu);
                QCoreApplication::processEvents(QEventLoop::AllEvents);
            }
            while (set.checksUnderWay() > 0 || set.checksWaiting() > 0)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        };
        qint64 longestPass = 0;
        runTo(now + std::chrono::seconds(60), longestPass);
        const int warmChecks = finished;

        longestPass = 0;
        longestPassCpuUs = 0;
        const double processStart = cpuMicroseconds(CLOCK_PROCESS_CPUTIME_ID);
        const double guiStart = cpuMicroseconds(CLOCK_THREAD_CPUTIME_ID);
        runTo(now + std::chrono::seconds(60) * rounds, longestPass);
        const double processUs = cpuMicroseconds(CLOCK_PROCESS_CPUTIME_ID) - processStart;
        const double guiUs = cpuMicroseconds(CLOCK_THREAD_CPUTIME_ID) - guiStart;
        const int measured = finished - warmChecks;

        std::printf("MonitorSet: %d monitors at 60 s, %d intervals measured, %d checks (%d failed)\n", count, rounds,
                    measured, failed);
        std::printf("  RSS: %ld KiB before the monitors, %ld KiB with them: %.1f KiB per monitor (goal: 100 MiB in "
                    "all at 1,000)\n",
                    rssBefore, rssAdded, static_cast<double>(rssAdded - rssBefore) / count);
        std::printf("  RSS after the checks: %ld KiB\n", residentKiB());
        std::printf("  CPU per check: %.1f µs for the process, %.1f µs on the GUI thread (goal: at most 60 µs)\n",
                    processUs / std::max(measured, 1), guiUs / std::max(measured, 1));
        std::printf("  most checks under way at once: %d (cap %d)\n", set.gate().mostUnderWay(), set.gate().capacity());
        std::printf("  longest pass of the timer table: %.3f ms, %.3f ms of it on the CPU (goal: under 16 ms)\n",
                    static_cast<double>(longestPass) / 1e6, longestPassCpuUs / 1e3);
        network.shutdown();
        set.abandonChecks();
        return failed == 0 ? 0 : 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "monitor_set_benchmark: %s\n", e.what());
        return 1;
    }
}
