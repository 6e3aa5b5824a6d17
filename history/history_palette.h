#pragma once
// The colours the history draws with, chosen for the palette in use so the
// outcomes read on a light and on a dark window alike.
#include "history/history_summary.h"

#include <QColor>
#include <QPalette>

inline bool isDarkPalette(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightness() < 128;
}

inline QColor slotColor(SlotState state, const QPalette &palette)
{
    const bool dark = isDarkPalette(palette);
    switch (state) {
    case SlotState::AllFine:
        return dark ? QColor(0x3f, 0xb9, 0x50) : QColor(0x1a, 0x7f, 0x37);
    case SlotState::Slow:
        // Amber: up, but slow; brighter than the partly failed slot.
        return dark ? QColor(0xff, 0xb3, 0x00) : QColor(0xf5, 0x9e, 0x0b);
    case SlotState::SomeFailed:
        return dark ? QColor(0xd2, 0x99, 0x22) : QColor(0xbf, 0x87, 0x00);
    case SlotState::AllFailed:
        return dark ? QColor(0xf8, 0x51, 0x49) : QColor(0xcf, 0x22, 0x2e);
    case SlotState::NotChecked:
        // A solid grey: checks ran, unlike the faint "no checks".
        return dark ? QColor(0x8b, 0x94, 0x9e) : QColor(0x8c, 0x95, 0x9f);
    case SlotState::NoChecks:
        break;
    }
    QColor none = palette.color(QPalette::Mid);
    none.setAlpha(110);
    return none;
}

inline QColor latencyColor(const QPalette &palette)
{
    return isDarkPalette(palette) ? QColor(0x58, 0xa6, 0xff) : QColor(0x09, 0x69, 0xda);
}
