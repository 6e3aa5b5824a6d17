/*
 * Draws a period as equal coloured slots and explains one on hover. setSlots replaces the slots
 * and repaints, and paintEvent colours each slot by its state through slotColor. A tooltip event
 * maps the pointer's x through slotAt to a slot, and describe builds that slot's text. slotAt and
 * slotRect divide the width the same way, so the hovered rectangle matches the painted one.
 */
#include "history/outcome_bar.h"

#include "history/history_palette.h"

#include <QDateTime>
#include <QHelpEvent>
#include <QLocale>
#include <QPainter>
#include <QToolTip>

QString checkCount(qint64 count)
{
    // The count goes through the locale so that large numbers are grouped; one check has its own
    // singular wording.
    return count == 1 ? OutcomeBar::tr("1 check") : OutcomeBar::tr("%1 checks").arg(QLocale().toString(count));
}

OutcomeBar::OutcomeBar(QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMouseTracking(true);
}

void OutcomeBar::setSlots(std::vector<Slot> parts)
{
    parts_ = std::move(parts);
    update();
}

int OutcomeBar::slotAt(int x) const
{
    if (parts_.empty() || x < 0 || x >= width())
        return -1;
    // Scales x by slots per width in 64-bit integers and truncates: with 30 slots over 300 pixels,
    // x = 155 falls in slot 15.
    return static_cast<int>(static_cast<qint64>(x) * static_cast<qint64>(parts_.size()) / width());
}

QString OutcomeBar::describe(int slot) const
{
    if (slot < 0 || static_cast<std::size_t>(slot) >= parts_.size())
        return {};
    const Slot &part = parts_[static_cast<std::size_t>(slot)];
    const QLocale locale;
    const QDateTime from = QDateTime::fromMSecsSinceEpoch(part.fromMs);
    const QDateTime to = QDateTime::fromMSecsSinceEpoch(part.toMs);
    // The end shows only its time when it falls on the start's date, otherwise its date as well.
    const QString toText = from.date() == to.date() ? locale.toString(to.time(), QLocale::ShortFormat)
                                                    : locale.toString(to, QLocale::ShortFormat);
    const QString when = locale.toString(from, QLocale::ShortFormat) + QStringLiteral(" – ") + toText;
    QString what;
    switch (part.state()) {
    case SlotState::NoChecks:
        what = tr("No checks");
        break;
    case SlotState::NotChecked:
        what = tr("%n not checked: this computer was asleep or offline", nullptr, part.notChecked);
        break;
    case SlotState::AllFine:
        what = checkCount(part.checks) + tr(", all fine");
        break;
    case SlotState::Slow:
        what = checkCount(part.checks) + tr(", %n slow", nullptr, part.slow);
        break;
    case SlotState::SomeFailed:
    case SlotState::AllFailed:
        what = checkCount(part.checks) + tr(", %1 failed").arg(part.failed);
        break;
    }
    // A slot with real checks also mentions those not checked; a slot that has only not-checked
    // ones said so in its state line already.
    if (part.checks > 0 && part.notChecked > 0)
        what += tr(", %n not checked", nullptr, part.notChecked);
    return when + QLatin1Char('\n') + what;
}

QSize OutcomeBar::sizeHint() const
{
    return {fontMetrics().averageCharWidth() * 60, fontMetrics().height() * 2};
}

QSize OutcomeBar::minimumSizeHint() const
{
    return {fontMetrics().averageCharWidth() * 20, fontMetrics().height() * 2};
}

QRectF OutcomeBar::slotRect(int slot) const
{
    const double step = static_cast<double>(width()) / static_cast<double>(parts_.size());
    // A hairline between slots while there is room for it.
    const double gap = step >= 4.0 ? 1.0 : 0.0;
    return {slot * step, 0.0, step - gap, static_cast<double>(height())};
}

void OutcomeBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < static_cast<int>(parts_.size()); ++i) {
        painter.setBrush(slotColor(parts_[static_cast<std::size_t>(i)].state(), palette()));
        painter.drawRect(slotRect(i));
    }
}

bool OutcomeBar::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        const int slot = slotAt(help->pos().x());
        // Passing the slot's rectangle keeps the tooltip only while the pointer stays within that
        // slot.
        if (slot >= 0)
            QToolTip::showText(help->globalPos(), describe(slot), this, slotRect(slot).toAlignedRect());
        else
            QToolTip::hideText();
        // The event is taken either way, so outside the slots any tooltip is hidden rather than
        // the widget's default one shown.
        return true;
    }
    return QWidget::event(event);
}
