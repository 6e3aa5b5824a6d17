#pragma once
// Where the main window opens: at its old place when it fits the screen's
// available area there, otherwise moved up and left as little as needed;
// a window larger than the area is made as large as the area and scrolls
// its contents.
#include <QPoint>
#include <QRect>
#include <QSize>

struct WindowPlacement
{
    QPoint frameTopLeft;
    QSize clientSize;
};

// `frameExtra` is what the title bar and borders add to the client size.
WindowPlacement placeWindow(QSize client, QSize frameExtra, const QRect &available, QPoint wanted,
                            QSize smallestClient);
