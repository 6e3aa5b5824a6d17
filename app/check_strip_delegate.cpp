/*
 * Draws each monitor cell as a row of bars for its recent check marks, which come from the model's
 * StripRole. The bars are right-aligned, so slots without history stay on the left as flat
 * baseline marks. sizeHint asks for a width that gives each slot about four pixels. paint draws
 * the ordinary cell first, then the bars over it, inside a three-pixel inset.
 */
#include "app/check_strip_delegate.h"

#include "app/monitor_list_model.h"
#include "app/monitor_summaries.h"
#include "history/history_palette.h"

#include <QPainter>

void CheckStripDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Selection and the failing row's tint first, as for any cell.
    QStyledItemDelegate::paint(painter, option, index);
    const QList<StripMark> recent = index.data(MonitorListModel::StripRole).value<QList<StripMark>>();
    // The inset is three pixels on every side, so a cell six pixels wide or less gets only the
    // base painting.
    const QRect area = option.rect.adjusted(3, 3, -3, -3);
    if (area.width() <= 0 || area.height() <= 0)
        return;
    const int slotCount = MonitorSummaries::stripLength;
    // For example, a 120-pixel area with 40 slots gives a step of 3.0 and bars 2.0 wide, leaving a
    // one-pixel gap between them; below a two-pixel step, bars stay one pixel wide and touch.
    const qreal step = static_cast<qreal>(area.width()) / slotCount;
    const qreal barWidth = std::max<qreal>(1.0, step - 1.0);
    const QColor good = slotColor(SlotState::AllFine, option.palette);
    const QColor bad = slotColor(SlotState::AllFailed, option.palette);
    const QColor none = slotColor(SlotState::NoChecks, option.palette);
    const QColor notChecked = slotColor(SlotState::NotChecked, option.palette);
    const QColor slow = slotColor(SlotState::Slow, option.palette);
    // save/restore keeps the NoPen setting from leaking into the other cells painted with the same
    // painter.
    painter->save();
    painter->setPen(Qt::NoPen);
    // Right-aligned: the newest check is always at the right end.
    const qsizetype empty = slotCount - recent.size();
    // When recent holds more marks than there are slots, empty is negative, so the index i - empty
    // skips the oldest surplus and only the newest slotCount marks are drawn.
    for (int i = 0; i < slotCount; ++i) {
        const qreal left = area.left() + i * step;
        if (i < empty) {
            // A slot without history is a two-pixel line along the bottom edge.
            painter->fillRect(QRectF(left, area.bottom() - 1.0, barWidth, 2.0), none);
            continue;
        }
        // Four heights, so the outcome does not hang on colour alone.
        const StripMark mark = recent.at(i - empty);
        // In a 20-pixel-high area: good is 12, slow 16, not checked 6, and any other mark fills
        // all 20.
        const qreal height = mark == StripMark::Good ? area.height() * 0.6
            : mark == StripMark::Slow                ? area.height() * 0.8
            : mark == StripMark::NotChecked          ? area.height() * 0.3
                                                     : area.height();
        const QColor &colour = mark == StripMark::Good ? good
            : mark == StripMark::Slow                  ? slow
            : mark == StripMark::NotChecked            ? notChecked
                                                       : bad;
        // Bars grow upward from the area's bottom edge.
        painter->fillRect(QRectF(left, area.top() + area.height() - height, barWidth, height), colour);
    }
    painter->restore();
}

QSize CheckStripDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // Four pixels per slot, plus 6 for the three-pixel inset on each side; the height stays as the
    // base delegate gives it.
    size.setWidth(MonitorSummaries::stripLength * 4 + 6);
    return size;
}
