#pragma once
// HistoryWindow: what the record says about the server. RecordUptime over four
// spans, the chosen period (24 hours, 7 days or 30 days) as a bar of slots
// and a response-time chart, the outages, and "Export CSV…".
#include "history/history.h"

#include <QWidget>

class QButtonGroup;
class QLabel;
class QPushButton;
class QTreeWidget;
class OutcomeBar;
class ResponseTimeChart;

class HistoryWindow : public QWidget
{
    Q_OBJECT

public:
    explicit HistoryWindow(History &history, QWidget *parent = nullptr);

    History::Period period() const { return period_; }
    void setPeriod(History::Period period);
    // Draws what the record holds now; the window does it by itself when
    // the record changes while it shows.
    void refresh();

    // The export's destination chooser; tests replace the dialog.
    void setFileChooser(std::function<QString(const QString &suggested)> chooser) { chooseFile_ = std::move(chooser); }

    OutcomeBar *outcomeBar() const { return bar_; }
    ResponseTimeChart *responseTimeChart() const { return chart_; }
    QTreeWidget *outageList() const { return outages_; }

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct Tile
    {
        QLabel *value;
        QLabel *detail;
    };
    Tile addTile(class QGridLayout *grid, int column, const QString &caption, const QString &name);
    void showUptime(const Tile &tile, const RecordUptime &uptime, const QString &detail);
    void markChosenPeriod();
    void refreshSoon();
    void exportPeriod();
    void exportDone(const QString &fileName, const QString &error);

    History &history_;
    History::Period period_ = History::Period::Day;
    QButtonGroup *periods_ = nullptr;
    QPushButton *export_ = nullptr;
    Tile day_{}, week_{}, month_{}, whole_{};
    QLabel *problem_ = nullptr;
    QLabel *status_ = nullptr;
    QLabel *barCaption_ = nullptr;
    OutcomeBar *bar_ = nullptr;
    QWidget *legend_ = nullptr;
    ResponseTimeChart *chart_ = nullptr;
    QTreeWidget *outages_ = nullptr;
    bool refreshPending_ = false;
    std::function<QString(const QString &)> chooseFile_;
};
