#pragma once
// Paints a monitor's last checks as a strip of small bars, oldest on the
// left: green for a good check, red and full height for a failed one, so a
// failure reads without colour too.
#include <QStyledItemDelegate>

class CheckStripDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
