/*
 * Presents a MonitorSet as a table with one row per monitor, in the set's order. ids_ mirrors that
 * order and is kept in step by the set's added, removed and moved signals. Every cell is looked up
 * on request from the MonitorRunner and MonitorSummaries, so nothing else is copied. Between
 * beginBulkChange and endBulkChange, added and removed rows only update ids_, and one model reset
 * tells the view at the end. State marks are drawn lazily and cached per state and palette kind in
 * marks_.
 */
#include "app/monitor_list_model.h"

#include "app/monitor_summaries.h"
#include "app/status_texts.h"
#include "check/monitor_set.h"
#include "check/probe_address.h"
#include "history/history_palette.h"
#include "settings/monitor_ids.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

using corvane::monitorIdKey;
using corvane::probeAddressFor;
using corvane::splitProbeAddress;

namespace {

// Stopped has no slot colour and uses the palette's Mid grey.
QColor stateColor(MonitorListModel::State state, const QPalette &palette)
{
    switch (state) {
    case MonitorListModel::State::Fine:
        return slotColor(SlotState::AllFine, palette);
    case MonitorListModel::State::Confirming:
        return slotColor(SlotState::SomeFailed, palette);
    case MonitorListModel::State::Failing:
        return slotColor(SlotState::AllFailed, palette);
    case MonitorListModel::State::NotChecked:
        return slotColor(SlotState::NotChecked, palette);
    case MonitorListModel::State::Stopped:
        break;
    }
    return palette.color(QPalette::Mid);
}

// A round mark, or a square one for a stopped monitor, so the state does not
// hang on colour alone.
QIcon drawStateMark(MonitorListModel::State state, const QPalette &palette)
{
    // The pixmap is 12 logical pixels scaled by the device pixel ratio, so the mark stays sharp:
    // at ratio 2 it is 24×24 device pixels. Without a running application the ratio is taken as 1.
    const qreal scale = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(QSize(12, 12) * scale);
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette.color(QPalette::WindowText), 1));
    painter.setBrush(stateColor(state, palette));
    if (state == MonitorListModel::State::Stopped) {
        // Half-pixel coordinates centre the 1-pixel pen on pixel centres, so the antialiased
        // outline is crisp rather than smeared over two pixels.
        painter.drawRect(QRectF(2.5, 2.5, 7, 7));
    } else if (state == MonitorListModel::State::NotChecked) {
        // A ring: neither up nor down.
        painter.setPen(QPen(stateColor(state, palette), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QRectF(2, 2, 8, 8));
    } else
        painter.drawEllipse(QRectF(1.5, 1.5, 9, 9));
    return QIcon(pixmap);
}

QString resultText(const MonitorRunner &runner)
{
    // Why it cannot start matters more than how it last went.
    if (!runner.conditionsError().isEmpty())
        return runner.conditionsError();
    // The conditions error takes precedence: a monitor whose conditions cannot be read shows that
    // even if it has an earlier result.
    const std::optional<CheckResult> &last = runner.monitor().lastResult();
    if (!last)
        return QStringLiteral("No check yet");
    // The first line only: the message's further lines are in the status band.
    return lastCheckText(last).section(QLatin1Char('\n'), 0, 0);
}

QString uptimeCell(const std::optional<Uptime> &uptime)
{
    if (!uptime)
        return QStringLiteral("-");
    // share is a fraction. Example: 0.9876 gives "98.8 %". No uptime known shows "-".
    return QStringLiteral("%1 %").arg(uptime->share * 100, 0, 'f', 1);
}

} // namespace

MonitorListModel::MonitorListModel(const MonitorSet &monitors, const MonitorSummaries &summaries, QObject *parent)
    : QAbstractTableModel(parent)
    , monitors_(monitors)
    , summaries_(summaries)
    , ids_(monitors.ids())
{
    // In a bulk change the id is inserted silently, and the reset in endBulkChange tells the view
    // instead.
    connect(&monitors, &MonitorSet::added, this, [this](const QString &id, int index) {
        if (bulk_) {
            ids_.insert(index, id);
            return;
        }
        beginInsertRows(QModelIndex(), index, index);
        ids_.insert(index, id);
        endInsertRows();
    });
    connect(&monitors, &MonitorSet::removed, this, [this](const QString &, int index) {
        if (bulk_) {
            ids_.removeAt(index);
            return;
        }
        beginRemoveRows(QModelIndex(), index, index);
        ids_.removeAt(index);
        endRemoveRows();
    });
    connect(&monitors, &MonitorSet::moved, this, [this](const QString &, int from, int to) {
        // Qt counts the destination before the row is taken out, while QList::move counts it
        // after. Moving down therefore needs one more. Example: from 1 to 3 passes destination 4.
        beginMoveRows(QModelIndex(), from, from, QModelIndex(), to > from ? to + 1 : to);
        ids_.move(from, to);
        endMoveRows();
    });
    // Starting or stopping changes the state mark, so the whole row is redrawn.
    connect(&monitors, &MonitorSet::checkingChanged, this, [this](const QString &id, bool) { refresh(id); });
}

int MonitorListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(ids_.size());
}

int MonitorListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant MonitorListModel::data(const QModelIndex &index, int role) const
{
    // ids_ can briefly hold an id the set no longer finds, so a missing runner yields an empty
    // value.
    if (!index.isValid() || index.row() >= ids_.size())
        return {};
    const MonitorRunner *runner = monitors_.find(ids_.at(index.row()));
    if (!runner)
        return {};
    const State state = stateOf(*runner);
    const std::optional<CheckResult> &last = runner->monitor().lastResult();
    const bool failed = last && last->failed();
    // These roles are answered before the column switch, so the bold font and the tint apply to
    // every cell of a failed or slow row.
    switch (role) {
    case StateRole:
        return static_cast<int>(state);
    case FailedRole:
        return failed;
    case Qt::FontRole:
        if (failed) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return {};
    case Qt::BackgroundRole:
        if (failed) {
            const QPalette palette = QApplication::palette();
            QColor tint = slotColor(SlotState::AllFailed, palette);
            // Dark palettes get a stronger wash (alpha 70) than light ones (45) to stay visible.
            tint.setAlpha(isDarkPalette(palette) ? 70 : 45);
            return tint;
        }
        // Checked after the failure branch, so a failed check is tinted as failed even if it is
        // also marked slow.
        if (last && last->ok && last->slow) {
            // Amber: up, but slow. A light wash under the text keeps it
            // readable on either palette.
            const QPalette palette = QApplication::palette();
            QColor tint = slotColor(SlotState::Slow, palette);
            tint.setAlpha(isDarkPalette(palette) ? 70 : 60);
            return tint;
        }
        return {};
    default:
        break;
    }
    switch (index.column()) {
    case StateColumn:
        if (role == Qt::DecorationRole)
            return stateMark(state);
        if (role == Qt::ToolTipRole || role == Qt::AccessibleTextRole)
            return stateText(state);
        return {};
    case NameColumn:
        if (role == Qt::DisplayRole)
            return displayName(runner->settings());
        if (role == Qt::ToolTipRole)
            return probeAddressFor(runner->settings().url);
        return {};
    case ResultColumn:
        if (role == Qt::DisplayRole)
            return resultText(*runner);
        if (role == Qt::ToolTipRole && !runner->conditionsError().isEmpty())
            return runner->conditionsError();
        if (role == Qt::ToolTipRole && last)
            return lastCheckText(last);
        return {};
    case UptimeColumn:
        if (role == Qt::DisplayRole)
            return uptimeCell(summaries_.summary(runner->id()).uptime);
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        if (role == Qt::ToolTipRole)
            return uptimeText(summaries_.summary(runner->id()).uptime);
        return {};
    case StripColumn:
        if (role == StripRole)
            return QVariant::fromValue(summaries_.summary(runner->id()).recent);
        return {};
    default:
        return {};
    }
}

QVariant MonitorListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case StateColumn:
        return QString();
    case NameColumn:
        return QStringLiteral("Name");
    case ResultColumn:
        return QStringLiteral("Last check");
    case UptimeColumn:
        return QStringLiteral("24 h");
    case StripColumn:
        return QStringLiteral("Last %1 checks").arg(MonitorSummaries::stripLength);
    default:
        return {};
    }
}

// Drawn once per state and kind of palette: a list of thousands asks for a
// mark on every repaint.
QIcon MonitorListModel::stateMark(State state) const
{
    const QPalette palette = QApplication::palette();
    // Index 1 holds the marks for dark palettes and 0 for light ones. A null icon means that mark
    // has not been drawn yet.
    QIcon &mark = marks_[isDarkPalette(palette) ? 1 : 0][static_cast<int>(state)];
    if (mark.isNull())
        mark = drawStateMark(state, palette);
    return mark;
}

void MonitorListModel::beginBulkChange()
{
    // Calls do not nest: a second begin is ignored, and the first endBulkChange ends the change
    // and resets the model.
    if (bulk_)
        return;
    bulk_ = true;
    beginResetModel();
}

void MonitorListModel::endBulkChange()
{
    if (!bulk_)
        return;
    bulk_ = false;
    endResetModel();
}

void MonitorListModel::refresh(const QString &id)
{
    const int row = rowOf(id);
    // A negative row, for an id the set does not hold, emits nothing.
    if (row >= 0)
        Q_EMIT dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

QString MonitorListModel::idAt(int row) const
{
    return row >= 0 && row < ids_.size() ? ids_.at(row) : QString();
}

int MonitorListModel::rowOf(const QString &id) const
{
    // The set keeps the same order; its look-up is by key.
    return monitors_.indexOf(id);
}

MonitorListModel::State MonitorListModel::stateOf(const MonitorRunner &runner)
{
    // The order matters. A stopped monitor is Stopped whatever its last result, and no result yet
    // counts as Fine. Example: with failuresBeforeNotice 3, two failures in a row give Confirming
    // and three give Failing.
    if (!runner.checking())
        return State::Stopped;
    const std::optional<CheckResult> &last = runner.monitor().lastResult();
    if (!last || last->ok)
        return State::Fine;
    if (last->notChecked)
        return State::NotChecked;
    return runner.monitor().failuresInRow() >= runner.settings().alerts.failuresBeforeNotice ? State::Failing
                                                                                             : State::Confirming;
}

QString MonitorListModel::stateText(State state)
{
    switch (state) {
    case State::Fine:
        return QStringLiteral("Checking, fine");
    case State::Confirming:
        return QStringLiteral("Failed, waiting to confirm");
    case State::Failing:
        return QStringLiteral("Failing");
    case State::NotChecked:
        return QStringLiteral("Not checked");
    case State::Stopped:
        break;
    }
    return QStringLiteral("Stopped");
}

QString MonitorListModel::displayName(const MonitorSettings &settings)
{
    // A name of only spaces counts as none. The host of the probe address is used instead, and the
    // raw URL when no host can be split out.
    if (!settings.name.trimmed().isEmpty())
        return settings.name;
    const QString host = splitProbeAddress(probeAddressFor(settings.url)).host;
    return host.isEmpty() ? settings.url : host;
}
