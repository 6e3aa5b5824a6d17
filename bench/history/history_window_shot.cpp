// history_window_shot OUT.png [--dark] [--period 24h|7d|30d]: draws the
// History window on a sample month of checks into a PNG, in the Fusion
// style with a light or a dark palette. QT_SCALE_FACTOR=2 draws it at 200%.
#include "history/history.h"
#include "history/history_window.h"
#include "sample_record.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>

#include <cstdio>

namespace {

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

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: history_window_shot OUT.png [--dark] [--period 24h|7d|30d]\n");
        return 2;
    }
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(args.contains(QStringLiteral("--dark")) ? darkPalette()
                                                                     : QApplication::style()->standardPalette());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("corvane.history.sqlite"));
    // A moment of the day with the morning's rise in view.
    const qint64 nowMs = QDateTime(QDate(2026, 12, 16), QTime(17, 40)).toMSecsSinceEpoch();
    if (!writeSampleRecord(path, nowMs, sampleChecks, true))
        return 1;
    History history(path, [nowMs] { return QDateTime::fromMSecsSinceEpoch(nowMs, Qt::UTC); });
    history.waitForIdle();
    HistoryWindow window(history);
    const qsizetype at = args.indexOf(QStringLiteral("--period"));
    const QString period = at > 0 && at + 1 < args.size() ? args[at + 1] : QStringLiteral("7d");
    window.setPeriod(period == QLatin1String("24h")       ? History::Period::Day
                         : period == QLatin1String("30d") ? History::Period::Month
                                                          : History::Period::Week);
    window.show();
    QApplication::processEvents();
    return window.grab().save(args[1]) ? 0 : 1;
}
