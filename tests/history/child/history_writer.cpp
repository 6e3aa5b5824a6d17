// history_writer FILE COUNT: appends COUNT checks to the record FILE, one
// by one, and after each one prints how many were written (a line "written
// N") or what stopped it (a line "fault KIND DETAIL"). COUNT 0 writes until
// killed.
//
// history_writer FILE migrate STEP [FIRST_ID]: opens a record of the first
// layout, which migrates it; at the migration's step STEP (1 to 4) prints
// "migrating STEP" and waits to be killed. STEP 0 lets the migration end and
// prints "migrated".
//
// history_writer FILE exit: hands one check and one notice not delivered to
// a History, prints "handed" once the history thread has tried to write
// them, and ends the program, as Corvane does at exit.
#include "history/history.h"
#include "history/history_store.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc >= 4 && std::strcmp(argv[2], "migrate") == 0) {
        HistoryStore store(QString::fromLocal8Bit(argv[1]));
        if (argc >= 5)
            store.setFirstMonitorId(QString::fromLocal8Bit(argv[4]));
        const long stopAt = std::strtol(argv[3], nullptr, 10);
        store.setMigrationStepHook([stopAt](HistoryStore::MigrationStep step) {
            if (static_cast<long>(step) != stopAt)
                return;
            std::printf("migrating %ld\n", stopAt);
            std::fflush(stdout);
            for (;;)
                QThread::sleep(1);
        });
        CheckResult result;
        result.time = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000, Qt::UTC);
        result.url = QStringLiteral("www.example.com/image.gif");
        result.ok = true;
        if (!store.append(QStringLiteral("later"), result)) {
            std::printf("fault %d %s\n", static_cast<int>(store.fault()), qPrintable(store.faultDetail()));
            return 1;
        }
        std::printf("migrated\n");
        return 0;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: history_writer FILE COUNT\n");
        return 2;
    }
    if (std::strcmp(argv[2], "exit") == 0) {
        History history(QString::fromLocal8Bit(argv[1]));
        CheckResult result;
        result.time = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000, Qt::UTC);
        result.url = QStringLiteral("www.example.com/image.gif");
        result.ok = true;
        history.append(result);
        history.appendNotices({{result.time.toMSecsSinceEpoch(), result.url, NoticeChannel::mail(),
                                NoticeOutcome::notDelivered(), QStringLiteral("Server down")}});
        history.waitForIdle();
        std::printf("handed\n");
        std::fflush(stdout);
        return 0;
    }
    HistoryStore store(QString::fromLocal8Bit(argv[1]), std::chrono::milliseconds(100));
    const long count = std::strtol(argv[2], nullptr, 10);
    const QDateTime start = QDateTime::currentDateTimeUtc();
    for (long n = 1; count == 0 || n <= count; ++n) {
        CheckResult result;
        result.time = start.addMSecs(n * 10);
        result.url = QStringLiteral("www.example.com/image.gif");
        result.ok = n % 7 != 0;
        if (!result.ok) {
            result.kind = std::make_error_code(std::errc::connection_refused);
            result.message = QStringLiteral("Connection refused");
        }
        result.httpStatus = result.ok ? 200 : 0;
        result.latencyMs = n % 1000;
        if (!store.append(result)) {
            std::printf("fault %d %s\n", static_cast<int>(store.fault()), qPrintable(store.faultDetail()));
            std::fflush(stdout);
            return 1;
        }
        std::printf("written %ld\n", n);
        std::fflush(stdout);
    }
    return 0;
}
