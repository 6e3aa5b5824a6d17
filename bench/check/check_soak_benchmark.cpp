// Soak of the check cycle: 10,000 checks through the real window, one after
// another as fast as they complete, against a local web server. The checks
// take turns: a success (200 with a small GIF), a 404, a success, a refused
// connection. Prints open file descriptors and resident memory after 100
// checks and after the last, and the checks per second.
// Goal: descriptors constant, resident memory at most 1 MiB higher.
//
// CHECK_SOAK_CHECKS changes the number of checks (a multiple of 4, at
// least 200), for a quick look. QT_QPA_PLATFORM defaults to offscreen.
#include "bench/check/loopback_web_server.h"
#include "bench/check/process_figures.h"

#include "app/tform1.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <vector>

namespace {

constexpr int kBaselineChecks = 100;

int checkCount()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("CHECK_SOAK_CHECKS", &ok);
    return ok && n >= 2 * kBaselineChecks && n % 4 == 0 ? n : 10000;
}

struct Sample
{
    int checks = 0;
    int descriptors = 0;
    long rssKiB = 0;
    long long heapBytes = 0;
    double seconds = 0;
};

struct Target
{
    QString url;
    bool shouldFail;
};

} // namespace

int main(int argc, char **argv)
{
    try {
        LoopbackWebServer server; // before Qt starts any thread
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        const int total = checkCount();

        QTemporaryDir dir;
        if (!dir.isValid())
            throw std::runtime_error("no temporary folder");
        TForm1 form(dir.filePath(QStringLiteral("corvane.ini")));
        form.cbEnable->setChecked(false);
        form.cbStop->setChecked(false);
        form.show();

        // Every fourth check goes elsewhere and is refused, so the kept
        // connection is dropped and made anew as well.
        const std::vector<Target> targets = {
            {server.urlText(QStringLiteral("/cam.gif")), false},
            {server.urlText(QStringLiteral("/missing.gif")), true},
            {server.urlText(QStringLiteral("/cam.gif")), false},
            {QStringLiteral("127.0.0.1:%1/cam.gif").arg(refusingPort()), true},
        };

        int done = 0;
        int failures = 0;
        int unexpected = 0;
        std::vector<Sample> samples;
        QElapsedTimer clock;
        QEventLoop loop;
        auto next = [&] {
            // The flag tells this check's outcome apart from the last one's.
            form.Panel2->hide();
            form.Edit1->setText(targets[static_cast<std::size_t>(done) % targets.size()].url);
            form.Button1->click(); // "Test": the same handler as a tick
        };
        QObject::connect(&form, &TForm1::checkFinished, &form, [&] {
            const bool failed = !form.Panel2->isHidden();
            failures += failed;
            unexpected += failed != targets[static_cast<std::size_t>(done) % targets.size()].shouldFail;
            ++done;
            if (done == kBaselineChecks || done % 1000 == 0 || done == total)
                samples.push_back({done, openDescriptorCount(), residentKiB(), heapInUse(),
                                   static_cast<double>(clock.elapsed()) / 1000.0});
            if (done == total)
                loop.quit();
            else
                QMetaObject::invokeMethod(&form, next, Qt::QueuedConnection);
        });
        clock.start();
        QMetaObject::invokeMethod(&form, next, Qt::QueuedConnection);
        loop.exec();

        QStringList leftovers = QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
        leftovers.removeAll(QStringLiteral("corvane.ini"));
        const Sample &first = samples.front();
        const Sample &last = samples.back();
        std::printf("Soak: %d checks through the window's check (200, 404, 200, refused, ...)\n", total);
        std::printf("  %8s %8s %10s %12s\n", "checks", "open fds", "RSS KiB", "heap bytes");
        for (const Sample &s : samples)
            std::printf("  %8d %8d %10ld %12lld\n", s.checks, s.descriptors, s.rssKiB, s.heapBytes);
        std::printf("  open fds after %d: %d, after %d: %d, difference %+d (goal: 0)\n", first.checks,
                    first.descriptors, last.checks, last.descriptors, last.descriptors - first.descriptors);
        std::printf("  RSS after %d: %ld KiB, after %d: %ld KiB, difference %+ld KiB (goal: at most +1024)\n",
                    first.checks, first.rssKiB, last.checks, last.rssKiB, last.rssKiB - first.rssKiB);
        std::printf("  heap in use after %d: %lld bytes, after %d: %lld bytes, difference %+lld bytes\n", first.checks,
                    first.heapBytes, last.checks, last.heapBytes, last.heapBytes - first.heapBytes);
        std::printf("  %.0f checks per second (%d checks in %.1f s)\n", total / last.seconds, total, last.seconds);
        std::printf("  failures %d (expected %d), unexpected outcomes %d, scratch files left: %s\n", failures,
                    total / 2, unexpected,
                    leftovers.isEmpty() ? "none" : qPrintable(leftovers.join(QStringLiteral(", "))));
        return unexpected == 0 && leftovers.isEmpty() ? 0 : 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "check_soak_benchmark: %s\n", e.what());
        return 1;
    }
}
