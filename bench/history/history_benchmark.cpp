// Prints what the history costs at thirty days of checks every 10 s:
// - the median (and 99th percentile) time History::append takes on the GUI
//   thread, and what the write itself takes on the history thread;
// - the time to open the History window on 259,200 checks, and to switch
//   between the three periods, each drawn to the end;
// - the size of the file, and the resident memory with the window open.
// Run it under Xvfb or with QT_QPA_PLATFORM=offscreen.
#include "history/history.h"
#include "history/history_store.h"
#include "history/history_window.h"
#include "sample_record.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextStream>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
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

CheckResult checkAt(qint64 timeMs, bool ok)
{
    CheckResult result;
    result.time = QDateTime::fromMSecsSinceEpoch(timeMs, Qt::UTC);
    result.url = QStringLiteral("www.example.com/logo.gif");
    result.ok = ok;
    if (!ok) {
        result.kind = std::make_error_code(std::errc::connection_refused);
        result.message = QStringLiteral("Socket Error # 10061\r\nConnection refused.");
    }
    result.httpStatus = ok ? 200 : 0;
    result.latencyMs = 95;
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("corvane.history.sqlite"));
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    QTextStream out(stdout);

    QElapsedTimer timer;
    timer.start();
    if (!writeSampleRecord(path, nowMs)) {
        out << "cannot write the sample record at " << path << '\n';
        return 1;
    }
    out << "sample record: " << sampleChecks << " checks written in " << qRound(msSince(timer)) << " ms\n";

    const long rssBefore = residentKiB();
    timer.restart();
    History history(path);
    history.waitForIdle();
    const double loadMs = msSince(timer);
    out << "record read into memory on the history thread: " << qRound(loadMs) << " ms (" << sampleChecks << " checks, "
        << history.summaryCount() << " monitor summaries)\n";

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
    out << "first window of the process (Qt's fonts and style, once): " << QString::number(msSince(timer), 'f', 1)
        << " ms\n";

    // Opening: the window is built, laid out and painted once, all of it on
    // the GUI thread. Opened three times; the first and the slowest count.
    std::unique_ptr<HistoryWindow> window;
    double slowestOpen = 0;
    for (int round = 0; round < 3; ++round) {
        window.reset();
        timer.restart();
        window = std::make_unique<HistoryWindow>(history);
        window->show();
        window->grab();
        const double ms = msSince(timer);
        slowestOpen = std::max(slowestOpen, ms);
        out << "open the window on " << sampleChecks << " checks: " << QString::number(ms, 'f', 1) << " ms\n";
    }

    const std::pair<History::Period, const char *> periods[] = {
        {History::Period::Week, "7 days"},   {History::Period::Month, "30 days"}, {History::Period::Day, "24 hours"},
        {History::Period::Month, "30 days"}, {History::Period::Week, "7 days"},   {History::Period::Day, "24 hours"},
    };
    double slowest = 0;
    for (const auto &[period, name] : periods) {
        timer.restart();
        window->setPeriod(period);
        window->grab();
        const double ms = msSince(timer);
        slowest = std::max(slowest, ms);
        out << "switch to " << name << ": " << QString::number(ms, 'f', 1) << " ms\n";
    }
    out << "slowest open: " << QString::number(slowestOpen, 'f', 1)
        << " ms, slowest switch: " << QString::number(slowest, 'f', 1) << " ms (limit 100 ms)\n";
    out << "resident memory with the window open: " << residentKiB() / 1024 << " MiB ("
        << (residentKiB() - rssBefore) / 1024 << " MiB more than before the record was read)\n";

    // Appending: what History::append costs the GUI thread, one check at a
    // time as the monitor hands them over, with the window open.
    constexpr int appends = 2000;
    std::vector<double> guiCosts;
    guiCosts.reserve(appends);
    for (int i = 0; i < appends; ++i) {
        const CheckResult result = checkAt(nowMs + (i + 1) * 10'000LL, i % 50 != 0);
        timer.restart();
        history.append(result);
        guiCosts.push_back(msSince(timer) * 1000.0);
        // The window redraws between checks as it would in use.
        if (i % 100 == 0)
            QCoreApplication::processEvents();
    }
    history.waitForIdle();
    out << "History::append on the GUI thread: median " << QString::number(median(guiCosts), 'f', 1)
        << " us, 99th percentile " << QString::number(percentile99(guiCosts), 'f', 1) << " us (" << appends
        << " checks)\n";

    // The write itself (one transaction, WAL, synchronous=NORMAL), as the
    // history thread does it.
    {
        HistoryStore store(path);
        std::vector<double> writeCosts;
        for (int i = 0; i < appends; ++i) {
            const CheckResult result = checkAt(nowMs + (appends + i + 1) * 10'000LL, true);
            timer.restart();
            store.append(result);
            writeCosts.push_back(msSince(timer) * 1000.0);
        }
        out << "one check written on the history thread: median " << QString::number(median(writeCosts), 'f', 1)
            << " us, 99th percentile " << QString::number(percentile99(writeCosts), 'f', 1) << " us\n";
    }

    window.reset();
    const qint64 size = QFileInfo(path).size() + QFileInfo(path + QStringLiteral("-wal")).size();
    out << "database size: " << size / 1024 / 1024 << " MiB for " << sampleChecks + 2 * appends << " checks ("
        << size / (sampleChecks + 2 * appends) << " bytes a check, the log included)\n";
    return 0;
}
