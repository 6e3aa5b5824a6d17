#pragma once
// OutcomeBar: a period in equal slots, each coloured by what its checks
// did; hovering over a slot tells its times and counts.
#include "history/history_summary.h"

#include <QWidget>

#include <vector>

// "1 check", "2 checks": the count of checks as the window words it.
QString checkCount(qint64 count);

class OutcomeBar : public QWidget
{
    Q_OBJECT

public:
    explicit OutcomeBar(QWidget *parent = nullptr);
    void setSlots(std::vector<Slot> parts);
    const std::vector<Slot> &parts() const { return parts_; }
    // The slot under x, or -1.
    int slotAt(int x) const;
    // What the tooltip says for a slot.
    QString describe(int slot) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    QRectF slotRect(int slot) const;

    std::vector<Slot> parts_;
};
