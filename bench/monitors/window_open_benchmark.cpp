// How long the window takes to open with many monitors, and what it holds
// in memory: a settings file of N monitors (none checking, addresses on a
// closed loopback port) is loaded by the real window, offscreen, and the
// time runs from the window's construction to the list's first paint.
//
// Usage: window_open_benchmark [<monitors>]   (default: 1000)
// monitors_benchmark runs it beside itself and prints its line.
#include "app/tform1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

long residentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return 0;
}

void writeSettings(const QString &path, int monitors)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write the settings file");
    QTextStream out(&file);
    out << "[Corvane]\nURL=127.0.0.1:9/c0\nInterval=60\nStop=0\nName=Monitor 0\nMonitors=";
    for (int i = 1; i < monitors; ++i)
        out << (i > 1 ? "," : "") << "m" << i;
    out << "\n";
    for (int i = 1; i < monitors; ++i)
        out << "\n[Monitor m" << i << "]\nName=Monitor " << i << "\nURL=127.0.0.1:9/c" << i
            << "\nInterval=60\nStop=0\n";
}

// Sees the list's first paint.
class PaintSeen : public QObject
{
public:
    bool seen = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            seen = true;
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int monitors = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    QTemporaryDir dir;
    const QString settings = dir.filePath(QStringLiteral("corvane.ini"));
    try {
        writeSettings(settings, monitors);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    const long before = residentKiB();
    QElapsedTimer timer;
    timer.start();
    auto *window = new TForm1(settings);
    PaintSeen paint;
    window->monitorList->viewport()->installEventFilter(&paint);
    window->show();
    while (!paint.seen && timer.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const qint64 openMs = timer.elapsed();
    const long after = residentKiB();
    std::printf("%d rows: window open in %lld ms (goal: under 300 ms), %.1f MiB more memory\n", monitors,
                static_cast<long long>(openMs), static_cast<double>(after - before) / 1024.0);
    std::fflush(stdout);
    // Closing would save the file and ask nothing: leave it unsaved.
    std::_Exit(0);
}
