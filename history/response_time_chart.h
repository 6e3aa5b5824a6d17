#pragma once
// ResponseTimeChart: the response times of a period, reduced to one column
// of pixels each (the range from the fastest to the slowest check, and the
// mean as a line), with a time axis and a millisecond axis. Columns with
// failed checks get a mark along the bottom.
#include "history/check_index.h"
#include "history/history_summary.h"

#include <QWidget>

class ResponseTimeChart : public QWidget
{
    Q_OBJECT

public:
    explicit ResponseTimeChart(QWidget *parent = nullptr);
    // The checks in [fromMs, toMs) of `index`, which must outlive the chart
    // or be set again; call again after it changed.
    void setData(const CheckIndex *index, qint64 fromMs, qint64 toMs);
    // Times the monitor's address changed, drawn as marks across the chart.
    void setAddressChanges(std::vector<qint64> timesMs)
    {
        addressChanges_ = std::move(timesMs);
        update();
    }
    const std::vector<qint64> &addressChanges() const { return addressChanges_; }
    // The value range drawn (0 to this, in ms), after the last paint.
    int scaleMaxMs() const { return scaleMaxMs_; }
    // How many columns the last paint reduced the checks to.
    int columnCount() const { return static_cast<int>(columns_.size()); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRect plotRect() const;
    void reduce(int columns);

    const CheckIndex *index_ = nullptr;
    qint64 fromMs_ = 0;
    qint64 toMs_ = 0;
    bool stale_ = true;
    std::vector<LatencyColumn> columns_;
    int scaleMaxMs_ = 0;
    std::vector<qint64> addressChanges_;
};
