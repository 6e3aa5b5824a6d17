// history_window_shot OUT.png [--dark] [--period 24h|7d|30d] [--monitors]:
// draws the History window on a sample month of checks into a PNG, in the
// Fusion style with a light or a dark palette. --monitors adds five more
// monitors, so the choice of monitor and the overview show; the window then
// shows the blog, whose address changed. QT_SCALE_FACTOR=2 draws it at 200%.
#include "history/history.h"
#include "history/history_store.h"
#include "history/history_window.h"
#include "sample_record.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <functional>

namespace {

// Sets the colour roles the Fusion style draws this window with. AlternateBase and Button reuse
// the window colour, and tooltips reuse base and text, so only a few distinct colours are
// involved. Roles left unset keep the QPalette defaults.
QPalette darkPalette()
{
    QPalette palette;
    const QColor window(0x2b, 0x2d, 0x31), base(0x1e, 0x1f, 0x22), text(0xe6, 0xe6, 0xe6);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, window);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::Highlight, QColor(0x35, 0x74, 0xf0));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::PlaceholderText, QColor(0x9a, 0x9a, 0x9a));
    palette.setColor(QPalette::Mid, QColor(0x5a, 0x5c, 0x60));
    palette.setColor(QPalette::Light, QColor(0x45, 0x47, 0x4b));
    palette.setColor(QPalette::Dark, QColor(0x18, 0x19, 0x1b));
    palette.setColor(QPalette::ToolTipBase, base);
    palette.setColor(QPalette::ToolTipText, text);
    return palette;
}

// A failed check gets the refused error kind and message, no HTTP status and a latency of 10 ms,
// so failures stand apart in the chart.
CheckResult checkOf(const QString &url, qint64 timeMs, bool ok, qint64 latencyMs)
{
    CheckResult result;
    result.time = QDateTime::fromMSecsSinceEpoch(timeMs, Qt::UTC);
    result.url = url;
    result.ok = ok;
    if (!ok) {
        result.kind = std::make_error_code(std::errc::connection_refused);
        result.message = QStringLiteral("Socket Error # 10061\r\nConnection refused.");
    }
    result.httpStatus = ok ? 200 : 0;
    // Busier, so slower, in the day than at night, with a little noise.
    const double hourOfDay = static_cast<double>(timeMs % 86'400'000) / 3'600'000.0;
    const double busy = 1.0 + 0.35 * std::sin((hourOfDay - 8.0) * 3.14159 / 12.0);
    // The noise adds 0 to 8 ms and stays the same within each 5-minute step. For example, 140 ms
    // at 14:00 becomes 189 ms plus 0 to 8.
    result.latencyMs = ok ? static_cast<qint64>(static_cast<double>(latencyMs) * busy) + (timeMs / 300'000) % 9 : 10;
    return result;
}

// Five more monitors, a check every 5 minutes for 30 days: an API with a
// few short outages, a blog that moved to a new address two days ago, a web
// mail that is fine, a customer's site down for the last hour, a status page
// that fails now and then.
bool addMonitors(const QString &path, qint64 nowMs)
{
    constexpr qint64 every = 5 * 60'000;
    // Both ends of the span are included, so each monitor gets 30 × 24 × 12 + 1 = 8641 checks.
    constexpr qint64 span = 30LL * 24 * 60 * 60'000;
    HistoryStore store(path);
    const auto add = [&](const QString &id, const std::function<CheckResult(qint64 timeMs, qint64 n)> &make) {
        std::vector<PendingCheck> checks;
        qint64 n = 0;
        for (qint64 timeMs = nowMs - span; timeMs <= nowMs; timeMs += every, ++n)
            checks.push_back({id, make(timeMs, n)});
        // Checks are written in parts of at most 5000, so 8641 go in as 5000 and then 3641. The
        // first failing part returns false, and the && chain below then skips the remaining
        // monitors.
        for (std::size_t at = 0; at < checks.size(); at += 5000) {
            std::vector<PendingCheck> part(checks.begin() + static_cast<std::ptrdiff_t>(at),
                                           checks.begin()
                                               + static_cast<std::ptrdiff_t>(std::min(checks.size(), at + 5000)));
            if (!store.appendAll(std::move(part)))
                return false;
        }
        return true;
    };
    return add(QStringLiteral("api"),
               [](qint64 t, qint64 n) {
                   // Three checks in every 1500 fail, which at 5 minutes is a short outage every
                   // 125 hours, starting with the very first checks.
                   return checkOf(QStringLiteral("https://api.example.com/health"), t, n % 1500 >= 3, 140);
               })
        && add(QStringLiteral("blog"),
               [nowMs](qint64 t, qint64 n) {
                   // In the last two days the blog uses the new address, never fails and answers
                   // in 60 ms. Before that, it fails 12 checks in every 400 and answers in 320 ms.
                   const bool moved = t >= nowMs - 2LL * 24 * 60 * 60'000;
                   return checkOf(moved ? QStringLiteral("https://blog.example.org/")
                                        : QStringLiteral("http://blog.example.com/"),
                                  t, moved || n % 400 >= 12, moved ? 60 : 320);
               })
        && add(QStringLiteral("webmail"),
               [](qint64 t, qint64 n) { return checkOf(QStringLiteral("https://mail.example.net/"), t, n >= 0, 90); })
        && add(QStringLiteral("customer"),
               [nowMs](qint64 t, qint64 n) {
                   // Whether a check succeeds depends on its time alone: every check in the last
                   // hour fails.
                   return checkOf(QStringLiteral("miller.example/"), t, t < nowMs - 60 * 60'000 || n < 0, 210);
               })
        && add(QStringLiteral("status"), [](qint64 t, qint64 n) {
               // Every 97th check fails, starting with the first.
               return checkOf(QStringLiteral("https://status.example.com/"), t, n % 97 != 0, 45);
           });
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    // args[1] is the output path; the image format follows from its suffix when it is saved.
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: history_window_shot OUT.png [--dark] [--period 24h|7d|30d]\n");
        return 2;
    }
    // The style is set before the palette, so the light palette is the standard palette of Fusion
    // itself.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(args.contains(QStringLiteral("--dark")) ? darkPalette()
                                                                     : QApplication::style()->standardPalette());
    QTemporaryDir dir;
    // The temporary folder and the record in it are removed when main returns.
    const QString path = dir.filePath(QStringLiteral("corvane.history.sqlite"));
    // A moment of the day with the morning's rise in view.
    const qint64 nowMs = QDateTime(QDate(2026, 12, 16), QTime(17, 40)).toMSecsSinceEpoch();
    if (!writeSampleRecord(path, nowMs, sampleChecks, true))
        return 1;
    const bool several = args.contains(QStringLiteral("--monitors"));
    if (several && !addMonitors(path, nowMs))
        return 1;
    // The clock is pinned to nowMs, so the window's periods end where the sample record ends
    // instead of at the real time.
    History history(path, [nowMs] { return QDateTime::fromMSecsSinceEpoch(nowMs, Qt::UTC); });
    if (several) {
        // The entry with an empty id names the monitor the sample record was written for; the
        // other ids match the ones written by addMonitors.
        history.setMonitors({
            {QString(), QStringLiteral("Shop"), QStringLiteral("www.example.com/logo.gif")},
            {QStringLiteral("api"), QStringLiteral("Shop API"), QStringLiteral("https://api.example.com/health")},
            {QStringLiteral("blog"), QStringLiteral("Blog"), QStringLiteral("https://blog.example.org/")},
            {QStringLiteral("webmail"), QString(), QStringLiteral("https://mail.example.net/")},
            {QStringLiteral("customer"), QStringLiteral("Customer: Miller & Co"), QStringLiteral("miller.example/")},
            {QStringLiteral("status"), QStringLiteral("Status page"), QStringLiteral("https://status.example.com/")},
        });
    }
    // Waits for the history thread before the window is built, so the window starts from the
    // summaries already read.
    history.waitForIdle();
    HistoryWindow window(history);
    if (several) {
        window.selectMonitor(QStringLiteral("blog"));
        const QFontMetrics metrics = window.fontMetrics();
        // The size is given in font units, so the layout keeps its proportions at any font size or
        // QT_SCALE_FACTOR: 110 average characters wide and 52 lines high.
        window.resize(metrics.averageCharWidth() * 110, metrics.height() * 52);
    }
    const qsizetype at = args.indexOf(QStringLiteral("--period"));
    // A missing --period or one without a value falls back to 7d; at > 0 keeps the program name at
    // index 0 from counting as the option.
    const QString period = at > 0 && at + 1 < args.size() ? args[at + 1] : QStringLiteral("7d");
    // Any value other than 24h or 30d, including an unknown one, gives the week.
    window.setPeriod(period == QLatin1String("24h")       ? History::Period::Day
                         : period == QLatin1String("30d") ? History::Period::Month
                                                          : History::Period::Week);
    window.show();
    // Showing the window can start more reads, so this waits for them and then lets the widgets
    // take the results before the grab.
    history.waitForIdle();
    QApplication::processEvents();
    // The widget is rendered into a pixmap rather than captured from the screen; a failed save
    // makes the exit code 1.
    return window.grab().save(args[1]) ? 0 : 1;
}
