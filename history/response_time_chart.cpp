/*
 * Draws a period's response times as one column per device pixel. setData records the index and
 * the period and marks the reduction stale. paintEvent then calls reduce, which asks
 * latencyColumnsOf for new columns only when the data or the column count changed, and picks a
 * rounded scale. Painting lays out the millisecond grid, the time ticks and the address-change
 * lines. For each column it then draws a failure, slow or not-checked mark, the band from fastest
 * to slowest, and a point on the mean line. The index pointer is not owned.
 */
#include "history/response_time_chart.h"

#include "history/history_palette.h"

#include <QDateTime>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

constexpr qint64 hourMs = 60LL * 60 * 1000;
constexpr qint64 dayMs = 24 * hourMs;

// The smallest of 1, 2 or 5 times a power of ten that is at least `value`.
int niceCeiling(double value)
{
    // Anything up to 10 ms, no data at all included, scales to 10, which also keeps the axis from
    // dividing by zero.
    if (value <= 10)
        return 10;
    // 347 gives a power of 100, and of 100, 200 and 500 the first at least 347 is 500; 1000 gives
    // 1000 itself.
    const double power = std::pow(10.0, std::floor(std::log10(value)));
    for (const double step : {1.0, 2.0, 5.0, 10.0}) {
        if (step * power >= value)
            return static_cast<int>(step * power);
    }
    return static_cast<int>(10 * power);
}

// Time ticks at local hours or midnights, about six across the period.
std::vector<qint64> timeTicks(qint64 fromMs, qint64 toMs)
{
    const qint64 span = toMs - fromMs;
    // Up to a day, ticks come every 3 hours; up to a week, daily; over that, every 5 days.
    const qint64 step = span <= dayMs ? 3 * hourMs : span <= 7 * dayMs ? dayMs : 5 * dayMs;
    QDateTime tick = QDateTime::fromMSecsSinceEpoch(fromMs);
    if (step < dayMs) {
        const int hours = static_cast<int>(step / hourMs);
        // The first tick is the start in local time floored to a multiple of the step's hours, or
        // that day's midnight: from 13:20 with 3-hour steps it is 12:00, which the loop skips as
        // before the start, so 15:00 comes first.
        tick.setTime(QTime(tick.time().hour() / hours * hours, 0));
    } else {
        tick.setTime(QTime(0, 0));
    }
    std::vector<qint64> ticks;
    while (tick.toMSecsSinceEpoch() <= toMs) {
        if (tick.toMSecsSinceEpoch() >= fromMs)
            ticks.push_back(tick.toMSecsSinceEpoch());
        // Stepped in local time, so daylight saving keeps ticks on the hour.
        tick = step < dayMs ? tick.addSecs(step / 1000) : tick.addDays(step / dayMs);
    }
    return ticks;
}

QString tickLabel(qint64 timeMs, qint64 span)
{
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(timeMs);
    const QLocale locale;
    if (span <= dayMs)
        return locale.toString(time.time(), QStringLiteral("HH:mm"));
    // Over a week the weekday is dropped in favour of day and month.
    return locale.toString(time.date(), span <= 7 * dayMs ? QStringLiteral("ddd d") : QStringLiteral("d MMM"));
}

} // namespace

ResponseTimeChart::ResponseTimeChart(QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void ResponseTimeChart::setData(const CheckIndex *index, qint64 fromMs, qint64 toMs)
{
    index_ = index;
    fromMs_ = fromMs;
    toMs_ = toMs;
    stale_ = true;
    update();
}

QSize ResponseTimeChart::sizeHint() const
{
    return {fontMetrics().averageCharWidth() * 80, fontMetrics().height() * 12};
}

QSize ResponseTimeChart::minimumSizeHint() const
{
    return {fontMetrics().averageCharWidth() * 30, fontMetrics().height() * 7};
}

QRect ResponseTimeChart::plotRect() const
{
    const QFontMetrics metrics = fontMetrics();
    // The left margin fits the widest expected axis label plus a character's gap. The bottom one
    // leaves a line and a half for time labels, and the right one half a time label so a label
    // centred on the edge fits.
    const int left = metrics.horizontalAdvance(QStringLiteral("00000 ms")) + metrics.averageCharWidth();
    const int top = metrics.height() / 2;
    const int bottom = metrics.height() + metrics.height() / 2;
    const int right = metrics.horizontalAdvance(QStringLiteral("00:00")) / 2;
    return rect().adjusted(left, top, -right, -bottom);
}

void ResponseTimeChart::reduce(int columns)
{
    // Columns are recomputed only after setData or when the plot's width in columns changed.
    if (!stale_ && columnCount() == columns)
        return;
    stale_ = false;
    columns_ = index_ ? latencyColumnsOf(*index_, fromMs_, toMs_, columns) : std::vector<LatencyColumn>();
    int highest = 0;
    // Only columns with successful checks set the scale, so failures do not stretch the axis.
    for (const LatencyColumn &column : columns_)
        highest = std::max(highest, column.ok > 0 ? column.maxMs : 0);
    scaleMaxMs_ = niceCeiling(highest);
}

void ResponseTimeChart::paintEvent(QPaintEvent *)
{
    const QRect plot = plotRect();
    if (plot.width() < 2 || plot.height() < 2)
        return;
    // One column per device pixel: at 200% the chart has twice the detail.
    const double ratio = devicePixelRatioF();
    // At a ratio of 2, a plot 300 logical pixels wide asks for 600 columns.
    const int columns = std::max(1, static_cast<int>(std::lround(plot.width() * ratio)));
    reduce(columns);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QPalette pal = palette();
    const QFontMetrics metrics = fontMetrics();
    QColor grid = pal.color(QPalette::WindowText);
    grid.setAlpha(40);
    const QColor text = pal.color(QPalette::WindowText);

    // The millisecond axis: five lines, 0 at the bottom.
    const auto yOf = [&](double ms) { return plot.bottom() - ms / scaleMaxMs_ * plot.height(); };
    // A scale of 500 gives lines at 0, 125, 250, 375 and 500 ms.
    for (int i = 0; i <= 4; ++i) {
        const int value = scaleMaxMs_ * i / 4;
        const int y = static_cast<int>(std::lround(yOf(value)));
        painter.setPen(grid);
        painter.drawLine(plot.left(), y, plot.right(), y);
        painter.setPen(text);
        const QString label = QLocale().toString(value) + QStringLiteral(" ms");
        const QRect box(0, y - metrics.height() / 2, plot.left() - metrics.averageCharWidth(), metrics.height());
        painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter, label);
    }

    // The time axis.
    const qint64 span = toMs_ - fromMs_;
    const auto xOf = [&](qint64 timeMs) {
        return plot.left() + static_cast<double>(timeMs - fromMs_) / static_cast<double>(span) * plot.width();
    };
    for (const qint64 tick : timeTicks(fromMs_, toMs_)) {
        const int x = static_cast<int>(std::lround(xOf(tick)));
        painter.setPen(grid);
        painter.drawLine(x, plot.top(), x, plot.bottom());
        painter.setPen(text);
        const QString label = tickLabel(tick, span);
        const int width = metrics.horizontalAdvance(label);
        // Labels are centred on their tick but kept inside the widget, so the first and last are
        // not cut off.
        const int left = std::clamp(x - width / 2, 0, std::max(0, this->width() - width));
        painter.drawText(QRect(left, plot.bottom() + metrics.height() / 4, width, metrics.height()), Qt::AlignCenter,
                         label);
    }
    painter.setPen(grid);
    painter.drawLine(plot.bottomLeft(), plot.bottomRight());

    // Where the monitor began to check another address: the times before
    // and after are of different servers.
    QPen change(pal.color(QPalette::Highlight));
    change.setStyle(Qt::DashLine);
    change.setWidth(2);
    painter.setPen(change);
    for (const qint64 timeMs : addressChanges_) {
        // A change outside the period is not drawn.
        if (timeMs < fromMs_ || timeMs >= toMs_)
            continue;
        const int x = static_cast<int>(std::lround(xOf(timeMs)));
        painter.drawLine(x, plot.top(), x, plot.bottom());
    }

    const bool any = std::any_of(columns_.begin(), columns_.end(),
                                 [](const LatencyColumn &c) { return c.ok + c.failed + c.notChecked > 0; });
    // The axes are drawn even for an empty period, with the placeholder text over the plot.
    if (!any) {
        painter.setPen(pal.color(QPalette::PlaceholderText));
        painter.drawText(plot, Qt::AlignCenter, tr("No checks in this period"));
        return;
    }

    // One column per device pixel, placed in logical coordinates.
    const double columnWidth = 1.0 / ratio;
    const auto columnX = [&](int i) { return plot.left() + i * columnWidth; };
    const QColor accent = latencyColor(pal);
    QColor band = accent;
    band.setAlpha(90);
    const QColor failure = slotColor(SlotState::AllFailed, pal);
    const QColor notChecked = slotColor(SlotState::NotChecked, pal);
    const QColor slow = slotColor(SlotState::Slow, pal);
    QColor slowBand = slow;
    slowBand.setAlpha(140);
    const int markHeight = std::max(3, metrics.height() / 3);
    QPainterPath mean;
    bool drawing = false;
    for (int i = 0; i < columns; ++i) {
        const LatencyColumn &column = columns_[static_cast<std::size_t>(i)];
        // A column gets one mark at most, by precedence: failed over slow over not checked.
        if (column.failed > 0)
            // Two pixels wide at least: a 30 s outage in a month is a
            // fraction of a column and must still be seen.
            painter.fillRect(QRectF(columnX(i), plot.bottom() - markHeight + 1, std::max(columnWidth, 2.0), markHeight),
                             failure);
        else if (column.slow > 0)
            painter.fillRect(QRectF(columnX(i), plot.bottom() - markHeight + 1, std::max(columnWidth, 2.0), markHeight),
                             slow);
        else if (column.notChecked > 0)
            painter.fillRect(QRectF(columnX(i), plot.bottom() - markHeight + 1, std::max(columnWidth, 2.0), markHeight),
                             notChecked);
        // A column without successful checks breaks the mean line, so the next such column starts
        // a new segment instead of bridging the gap.
        if (column.ok == 0) {
            drawing = false;
            continue;
        }
        const double top = yOf(column.maxMs);
        const double bottom = yOf(column.minMs);
        // The band is at least one column tall, so a column whose fastest and slowest check are
        // equal still shows.
        painter.fillRect(QRectF(columnX(i), top, columnWidth, std::max(columnWidth, bottom - top)),
                         column.slow > 0 ? slowBand : band);
        const QPointF point(columnX(i) + columnWidth / 2, yOf(column.meanMs));
        if (drawing)
            mean.lineTo(point);
        else
            mean.moveTo(point);
        drawing = true;
    }
    // Antialiasing stays off for the pixel-aligned columns and grid, and is turned on only for the
    // mean line.
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(accent, 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(mean);
}
