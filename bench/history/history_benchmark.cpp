// Prints what the history costs with many monitors (by default 1,000
// monitors checked every 60 s for 3 days, 4.3 million checks; --monitors,
// --days and --interval change that, --days 30 gives the full month):
// - the time to read every monitor's summary at start, and the memory the
//   summaries take (against what a month of checks in memory would);
// - the time to open the History window with every monitor in its overview,
//   and to switch from one monitor to another, each read and drawn;
// - the same window on one monitor's month of checks every 60 s, and the
//   former worst case, a month every 10 s;
// - what History::append costs the GUI thread, and a check written on the
//   history thread alone and in batches as checks come close together;
// - the size of the file.
// Run it under Xvfb or with QT_QPA_PLATFORM=offscreen.
#include "history/history.h"
#include "history/history_store.h"
#include "history/history_window.h"
#include "history/outcome_bar.h"
#include "history/response_time_chart.h"
#include "sample_record.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

double percentile99(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() * 99 / 100];
}

long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toLong();
    }
    return -1;
}

double msSince(const QElapsedTimer &timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// CPU time of the whole process (both threads), in ms: on a machine shared
// with other work the wall time says more about the others than about us.
double cpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

QString ms(double value)
{
    return QString::number(value, 'f', 1) + QStringLiteral(" ms");
}

CheckResult checkOf(int monitor, qint64 timeMs, bool ok)
{
    CheckResult result;
    result.time = QDateTime::fromMSecsSinceEpoch(timeMs, Qt::UTC);
    result.url = QStringLiteral("site%1.example.com/").arg(monitor);
    result.ok = ok;
    if (!ok) {
        result.kind = std::make_error_code(std::errc::connection_refused);
        result.message = QStringLiteral("Socket Error # 10061\r\nConnection refused.");
    }
    result.httpStatus = ok ? 200 : 0;
    result.latencyMs = 95;
    return result;
}

QString idOf(int monitor)
{
    return monitor == 0 ? QString() : QStringLiteral("m%1").arg(monitor);
}

int argument(const QStringList &args, const QString &name, int fallback)
{
    const qsizetype at = args.indexOf(name);
    return at > 0 && at + 1 < args.size() ? args[at + 1].toInt() : fallback;
}

// Shows the window on the monitor and waits until its rows are read and its
// chart and bar drawn; the milliseconds that took. (Painting the whole
// window into an image, as a screenshot does, is timed apart.)
double showMonitor(History &history, HistoryWindow &window, const QString &id, double *cpu = nullptr)
{
    QElapsedTimer timer;
    timer.start();
    const double cpuBefore = cpuMs();
    window.selectMonitor(id);
    window.show();
    while (!window.isRecordRead()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QThread::usleep(100);
    }
    // What the switch changes on the screen: the chart and the bar.
    window.responseTimeChart()->grab();
    window.outcomeBar()->grab();
    Q_UNUSED(history);
    if (cpu)
        *cpu = cpuMs() - cpuBefore;
    return msSince(timer);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int monitors = std::max(2, argument(args, QStringLiteral("--monitors"), 1000));
    const int days = std::max(1, argument(args, QStringLiteral("--days"), 3));
    const int interval = std::max(1, argument(args, QStringLiteral("--interval"), 60));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("corvane.history.sqlite"));
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    QTextStream out(stdout);

    QElapsedTimer timer;
    timer.start();
    if (!writeMonitorsRecord(path, nowMs, monitors, days, interval)) {
        out << "cannot write the sample record at " << path << '\n';
        return 1;
    }
    const qint64 rows = qint64(monitors) * (qint64(days) * 86400 / interval);
    out << "record: " << monitors << " monitors every " << interval << " s for " << days << " days, " << rows
        << " checks, written in " << qRound(msSince(timer)) << " ms\n";

    // Start: every summary read from the file on the history thread.
    const long rssBefore = residentKiB();
    timer.restart();
    const double loadCpuBefore = cpuMs();
    History history(path);
    std::vector<History::MonitorInfo> list;
    for (int m = 0; m < monitors; ++m)
        list.push_back({idOf(m), m % 3 == 0 ? QStringLiteral("Site %1").arg(m) : QString(),
                        QStringLiteral("site%1.example.com/").arg(m)});
    history.setMonitors(list);
    history.waitForIdle();
    const double loadMs = msSince(timer);
    const double loadCpu = cpuMs() - loadCpuBefore;
    const long rssLoaded = residentKiB();
    out << "summaries of " << history.summaryCount() << " monitors read at start: " << qRound(loadMs) << " ms, CPU "
        << qRound(loadCpu) << " ms (wall time: " << QString::number(static_cast<double>(rows) / loadMs / 1000.0, 'f', 2)
        << " million checks a second)\n";
    const qint64 monthRows = qint64(monitors) * 30 * 86400 / interval;
    out << "memory for the summaries: " << (rssLoaded - rssBefore) / 1024 << " MiB ("
        << (rssLoaded - rssBefore) / std::max(1, monitors) << " KiB a monitor); a month of checks held in memory "
        << "would take " << monthRows * 16 / 1024 / 1024 << " MiB\n";

    // The History window opens from a running program: the main window has
    // already paid Qt's one-time costs (fonts, style). A stand-in pays them
    // here, and what that costs is printed apart.
    timer.restart();
    {
        QWidget mainWindow;
        auto *layout = new QVBoxLayout(&mainWindow);
        layout->addWidget(new QLabel(QStringLiteral("Corvane"), &mainWindow));
        layout->addWidget(new QPushButton(QStringLiteral("Start"), &mainWindow));
        mainWindow.show();
        mainWindow.grab();
    }
    out << "first window of the process (Qt's fonts and style, once): " << ms(msSince(timer)) << '\n';

    {
        timer.restart();
        HistoryWindow window(history);
        const double built = msSince(timer);
        const double shown = showMonitor(history, window, idOf(monitors / 2));
        out << "open the window with " << monitors << " monitors in its overview: " << ms(built + shown)
            << " (built in " << ms(built) << ", then read and drawn)\n";
        double slowest = 0;
        double slowestCpu = 0;
        for (const int m : {1, monitors - 1, monitors / 3, 0, monitors / 2}) {
            double cpu = 0;
            const double switched = showMonitor(history, window, idOf(m), &cpu);
            slowest = std::max(slowest, switched);
            slowestCpu = std::max(slowestCpu, cpu);
            out << "switch to monitor " << m << " (" << days << " days of checks): " << ms(switched) << " (CPU "
                << ms(cpu) << ")\n";
        }
        timer.restart();
        window.setPeriod(History::Period::Month);
        window.grab();
        out << "switch the period (overview of " << window.overview()->topLevelItemCount()
            << " monitors redrawn): " << ms(msSince(timer)) << '\n';
        out << "slowest switch of monitor: " << ms(slowest) << ", CPU " << ms(slowestCpu) << " (limit 100 ms)\n";
        timer.restart();
        window.grab();
        out << "the whole window painted into an image (a screenshot): " << ms(msSince(timer)) << '\n';
        out << "resident memory with the window open: " << residentKiB() / 1024 << " MiB\n";

        // Appending: what History::append costs the GUI thread, a round of
        // every monitor, with the window open.
        std::vector<double> guiCosts;
        for (int m = 0; m < monitors; ++m) {
            const CheckResult result = checkOf(m, nowMs + 1000 + m, m % 50 != 0);
            timer.restart();
            history.append(idOf(m), result);
            guiCosts.push_back(msSince(timer) * 1000.0);
            if (m % 100 == 0)
                QCoreApplication::processEvents();
        }
        history.waitForIdle();
        out << "History::append on the GUI thread: median " << QString::number(median(guiCosts), 'f', 1)
            << " us, 99th percentile " << QString::number(percentile99(guiCosts), 'f', 1) << " us (" << monitors
            << " checks)\n";
    }

    // The write itself, as the history thread does it: one transaction per
    // check, and the checks of a quarter second together (1,000 monitors at
    // 60 s hand over about four in that time; at 10 s, 25).
    for (const int batch : {1, 4, 25}) {
        HistoryStore store(path);
        constexpr int checks = 2000;
        const double cpuBefore = cpuMs();
        timer.restart();
        for (int i = 0; i < checks; i += batch) {
            std::vector<PendingCheck> pending;
            for (int j = 0; j < batch; ++j)
                pending.push_back(
                    {idOf((i + j) % monitors), checkOf((i + j) % monitors, nowMs + 100'000 + i + j, true)});
            store.appendAll(std::move(pending));
        }
        out << "checks written " << batch
            << " to a transaction: " << QString::number(msSince(timer) * 1000.0 / checks, 'f', 1) << " us a check, CPU "
            << QString::number((cpuMs() - cpuBefore) * 1000.0 / checks, 'f', 1) << " us\n";
    }

    // A month of checks: two monitors checked every 60 s (and every 10 s,
    // the former worst case) for 30 days; the window opens on one and
    // switches to the other and back, each read and drawn.
    for (const int every : {60, 10}) {
        QTemporaryDir monthDir;
        const QString monthPath = monthDir.filePath(QStringLiteral("month.history.sqlite"));
        if (!writeMonitorsRecord(monthPath, nowMs, 2, 30, every))
            return 1;
        History month(monthPath);
        month.waitForIdle();
        const int checks = 30 * 86400 / every;
        timer.restart();
        {
            QObject context;
            month.readRecord(QString(), nowMs - 31LL * 86'400'000, &context, [](auto) {});
            month.waitForIdle();
        }
        out << "a month at " << every << " s (" << checks
            << " checks) read on the history thread: " << ms(msSince(timer)) << '\n';
        timer.restart();
        const double cpuBefore = cpuMs();
        HistoryWindow window(month);
        const double opened = msSince(timer) + showMonitor(month, window, QString());
        out << "open the window on it, read and drawn: " << ms(opened) << ", CPU " << ms(cpuMs() - cpuBefore) << '\n';
        double slowest = 0;
        double slowestCpu = 0;
        for (const int m : {1, 0, 1, 0}) {
            double cpu = 0;
            slowest = std::max(slowest, showMonitor(month, window, idOf(m), &cpu));
            slowestCpu = std::max(slowestCpu, cpu);
        }
        out << "switch to the other monitor's month at " << every << " s, read and drawn: slowest of 4 " << ms(slowest)
            << ", CPU " << ms(slowestCpu) << " (limit 100 ms)\n";
    }

    const qint64 size = QFileInfo(path).size() + QFileInfo(path + QStringLiteral("-wal")).size();
    out << "database size: " << size / 1024 / 1024 << " MiB for " << rows << " checks ("
        << size / std::max<qint64>(1, rows) << " bytes a check, the log included)\n";
    return 0;
}
