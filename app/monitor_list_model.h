#pragma once
// The monitor list: one row per monitor of the set, in the set's order. A
// row changes only when its monitor reports (refresh()), so a list of
// thousands redraws one row per check, never the whole table.
#include "check/monitor_settings.h"

#include <QAbstractTableModel>
#include <QIcon>
#include <QStringList>

class MonitorRunner;
class MonitorSet;
class MonitorSummaries;

class MonitorListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { StateColumn, NameColumn, ResultColumn, UptimeColumn, StripColumn, ColumnCount };
    // How a monitor stands, as its row's mark shows it.
    enum class State { Fine, Confirming, Failing, Stopped, NotChecked };
    static constexpr int stateCount = 5;
    // The strip column's outcomes (QList<StripMark>, oldest first).
    static constexpr int StripRole = Qt::UserRole + 1;
    // State as an int, for every column.
    static constexpr int StateRole = Qt::UserRole + 2;
    // Whether the last check failed, for every column.
    static constexpr int FailedRole = Qt::UserRole + 3;

    MonitorListModel(const MonitorSet &monitors, const MonitorSummaries &summaries, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Many monitors added or removed at once (a paste, a file): the view is
    // told once at the end instead of row by row.
    void beginBulkChange();
    void endBulkChange();

    // Redraws the monitor's row.
    void refresh(const QString &id);
    QString idAt(int row) const;
    int rowOf(const QString &id) const;

    static State stateOf(const MonitorRunner &runner);
    static QString stateText(State state);
    // The name, or the host when the name is empty.
    static QString displayName(const MonitorSettings &settings);

private:
    QIcon stateMark(State state) const;

    const MonitorSet &monitors_;
    const MonitorSummaries &summaries_;
    // The rows as the view knows them: changed between the begin and end
    // calls, as the set has already changed when it tells us.
    QStringList ids_;
    bool bulk_ = false;
    // The state marks, for a light and a dark palette.
    mutable QIcon marks_[2][stateCount];
};
