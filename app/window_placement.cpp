#include "app/window_placement.h"

#include <algorithm>

WindowPlacement placeWindow(QSize client, QSize frameExtra, const QRect &available, QPoint wanted, QSize smallestClient)
{
    const QSize fitting = client.boundedTo(available.size() - frameExtra).expandedTo(smallestClient);
    const QSize frame = fitting + frameExtra;
    // Never past the area's top left corner: the title bar must stay in reach.
    const int left = std::max(available.left(), std::min(wanted.x(), available.right() + 1 - frame.width()));
    const int top = std::max(available.top(), std::min(wanted.y(), available.bottom() + 1 - frame.height()));
    return {QPoint(left, top), fitting};
}
