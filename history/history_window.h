#pragma once
// HistoryWindow: what the record says about one monitor's server, chosen at
// its top. Uptime over four spans, the chosen period (24 hours, 7 days or 30
// days) as a bar of slots and a response-time chart, the outages and where
// the address changed, "Export CSV…", and an overview of every monitor's
// uptime over the period. With one monitor, the choice and the overview have
// nothing to offer and are not shown.
#include "history/history.h"

#include <QWidget>

class QButtonGroup;
class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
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

    // Shows the monitor's record (read in the background).
    void selectMonitor(const QString &monitorId);
    const QString &selectedMonitor() const { return selected_; }
    // Whether the selected monitor's rows are in (and none are being read).
    bool isRecordRead() const { return record_ && record_->monitorId == selected_ && !reading_; }

    // The export's destination chooser; tests replace the dialog.
    void setFileChooser(std::function<QString(const QString &suggested)> chooser) { chooseFile_ = std::move(chooser); }

    OutcomeBar *outcomeBar() const { return bar_; }
    ResponseTimeChart *responseTimeChart() const { return chart_; }
    QTreeWidget *outageList() const { return outages_; }
    QComboBox *monitorSelector() const { return selector_; }
    QTreeWidget *overview() const { return overview_; }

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
    void readRecord();
    void fillSelector();
    void drawMonitor();
    void fillOverview(qint64 spanMs);
    void fillOverviewRow(QTreeWidgetItem *item, const QString &monitorId, qint64 spanMs);
    void fillOutages(const CheckIndex &checks, qint64 fromMs, qint64 toMs, qint64 nowMs);
    void exportPeriod();
    void exportDone(const QString &fileName, const QString &error);

    History &history_;
    QString selected_;
    std::shared_ptr<const MonitorRecord> record_;
    bool reading_ = false;
    bool readAgain_ = false;
    std::vector<History::MonitorInfo> shown_;
    QHash<QString, std::size_t> shownIndex_;
    QWidget *selectorRow_ = nullptr;
    QComboBox *selector_ = nullptr;
    QLabel *overviewCaption_ = nullptr;
    QTreeWidget *overview_ = nullptr;
    QHash<QString, QTreeWidgetItem *> overviewItems_;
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
