/*
 * Builds the history window for one chosen monitor and keeps it current as the History model
 * changes. The constructor lays out every widget. Redrawing always runs refresh: fillSelector
 * first, because it can change selected_ and decides which parts show, then drawMonitor, then
 * fillOverview. The selected monitor's checks arrive in the background through readRecord, and
 * drawMonitor uses record_ only while its monitorId matches selected_. Until then it draws an
 * empty index. Bursts of change signals and the minute timer pass through refreshSoon, which
 * merges them into one deferred refresh. Export picks a file through chooseFile_, hands the work
 * to History, and waits for exportFinished.
 */
#include "history/history_window.h"

#include "history/history_messages.h"
#include "history/history_palette.h"
#include "history/outcome_bar.h"
#include "history/response_time_chart.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// A little square of a slot's colour, for the legend; it follows the palette.
class Swatch : public QWidget
{
public:
    Swatch(SlotState state, QWidget *parent)
        : QWidget(parent)
        , state_(state)
    {
        // The side is two thirds of the font's line height, so the square grows with the text: an
        // 18 px line gives a 12 px square.
        const int side = fontMetrics().height() * 2 / 3;
        setFixedSize(side, side);
    }

protected:
    // The colour is looked up from the current palette on every paint and never cached, so a
    // palette change shows at the next repaint.
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), slotColor(state_, palette())); }

private:
    SlotState state_;
};

// Without checks, percent() is empty and a dash is shown instead of a number.
QString percentText(const RecordUptime &uptime)
{
    const auto percent = uptime.percent();
    if (!percent)
        return QStringLiteral("–");
    // Two decimals: 99.99 % and 99.90 % are different promises. Never round
    // up to 100 while a check failed.
    double shown = std::floor(*percent * 100.0) / 100.0;
    // The fixed format with two decimals keeps trailing zeros, so 99.9 shows as "99.90 %", with
    // the locale's decimal separator.
    return QLocale().toString(shown, 'f', 2) + QStringLiteral(" %");
}

// The duration is cut to whole seconds, and only the two largest units are shown: 90061000 ms is
// 90061 s, which is 1 d, 1 h, 1 min and 1 s, and it shows as "1 d 1 h". Anything under a second
// shows as "0 s".
QString durationText(qint64 ms)
{
    qint64 seconds = ms / 1000;
    const qint64 days = seconds / 86400;
    seconds %= 86400;
    const qint64 hours = seconds / 3600;
    seconds %= 3600;
    const qint64 minutes = seconds / 60;
    seconds %= 60;
    if (days > 0)
        return HistoryWindow::tr("%1 d %2 h").arg(days).arg(hours);
    if (hours > 0)
        return HistoryWindow::tr("%1 h %2 min").arg(hours).arg(minutes);
    if (minutes > 0)
        return HistoryWindow::tr("%1 min %2 s").arg(minutes).arg(seconds);
    return HistoryWindow::tr("%1 s").arg(seconds);
}

QString timeText(qint64 ms)
{
    // The time is shown in local time, in the locale's short date and time format.
    return QLocale().toString(QDateTime::fromMSecsSinceEpoch(ms), QLocale::ShortFormat);
}

// Slots per period: a quarter of an hour, two hours, eight hours.
int slotCount(History::Period period)
{
    // 96 × 15 min = 24 h, 84 × 2 h = 7 d and 90 × 8 h = 30 d. These counts must agree with the
    // slot lengths named in periodCaption.
    switch (period) {
    case History::Period::Day:
        return 96;
    case History::Period::Week:
        return 84;
    case History::Period::Month:
        return 90;
    }
    // This is reached only for a value outside the three enumerators.
    return 96;
}

QString periodName(History::Period period)
{
    switch (period) {
    case History::Period::Day:
        return HistoryWindow::tr("24 hours");
    case History::Period::Week:
        return HistoryWindow::tr("7 days");
    case History::Period::Month:
        return HistoryWindow::tr("30 days");
    }
    return {};
}

QString periodCaption(History::Period period)
{
    switch (period) {
    case History::Period::Day:
        // The slot length in each caption follows from slotCount and the period's span. Changing
        // one without the other makes the caption wrong.
        return HistoryWindow::tr("Checks of the last 24 hours, a slot for every 15 minutes");
    case History::Period::Week:
        return HistoryWindow::tr("Checks of the last 7 days, a slot for every 2 hours");
    case History::Period::Month:
        return HistoryWindow::tr("Checks of the last 30 days, a slot for every 8 hours");
    }
    return {};
}

// The record is read a day beyond the longest period, so an outage that began
// before the period still has its start.
constexpr qint64 readBackMs = 31LL * 24 * 60 * 60 * 1000;

// A monitor as the user knows it: its name, or the host it checks.
QString monitorTitle(const History::MonitorInfo &monitor)
{
    // A name of only whitespace counts as none, but a real name is returned as entered, untrimmed.
    if (!monitor.name.trimmed().isEmpty())
        return monitor.name;
    // fromUserInput also turns a bare host such as "example.org" into a URL with a host. When no
    // host comes out, the raw address is shown, or a placeholder if it is empty.
    QString host = QUrl::fromUserInput(monitor.address).host();
    if (!host.isEmpty())
        return host;
    return monitor.address.isEmpty() ? HistoryWindow::tr("(no address)") : monitor.address;
}

// Overview rows sort by number where the column holds one.
class OverviewItem : public QTreeWidgetItem
{
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    // Rows are compared by their Qt::UserRole values as numbers when both carry one in the sort
    // column. The name and address columns carry none and fall back to the text comparison. An
    // item outside any tree compares by column 0.
    bool operator<(const QTreeWidgetItem &other) const override
    {
        const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        const QVariant mine = data(column, Qt::UserRole);
        const QVariant theirs = other.data(column, Qt::UserRole);
        if (mine.isValid() && theirs.isValid())
            return mine.toDouble() < theirs.toDouble();
        return QTreeWidgetItem::operator<(other);
    }
};

// The values are column indexes, so their order must match the header labels set on the overview.
enum OverviewColumn { NameColumn, AddressColumn, UptimeColumn, ChecksColumn, FailuresColumn };

QLabel *sectionCaption(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

} // namespace

// selected_ starts as History's first monitor. fillSelector corrects it later if that id is not
// among the listed monitors. No record is read here; showEvent starts the first read.
HistoryWindow::HistoryWindow(History &history, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , history_(history)
{
    setWindowTitle(tr("Corvane History"));
    setObjectName(QStringLiteral("HistoryWindow"));
    selected_ = history_.firstMonitorId();
    auto *layout = new QVBoxLayout(this);

    // Which monitor: hidden while there is only one.
    selectorRow_ = new QWidget(this);
    auto *selectorLayout = new QHBoxLayout(selectorRow_);
    selectorLayout->setContentsMargins(0, 0, 0, 0);
    auto *selectorLabel = new QLabel(tr("Monitor:"), selectorRow_);
    selector_ = new QComboBox(selectorRow_);
    selector_->setObjectName(QStringLiteral("monitorSelector"));
    selector_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    selector_->setMinimumContentsLength(30);
    selectorLabel->setBuddy(selector_);
    selectorLayout->addWidget(selectorLabel);
    selectorLayout->addWidget(selector_);
    selectorLayout->addStretch();
    // activated fires only for the user's choice. So fillSelector's setCurrentIndex does not call
    // back into selectMonitor.
    connect(selector_, &QComboBox::activated, this,
            [this](int index) { selectMonitor(selector_->itemData(index).toString()); });
    layout->addWidget(selectorRow_);

    // The period and the export.
    auto *top = new QHBoxLayout;
    periods_ = new QButtonGroup(this);
    // Each button's id is the Period value as an int. setPeriod casts the id back, and
    // markChosenPeriod finds the button by the same id.
    const std::pair<History::Period, QString> choices[] = {
        {History::Period::Day, tr("24 hours")},
        {History::Period::Week, tr("7 days")},
        {History::Period::Month, tr("30 days")},
    };
    for (const auto &[period, caption] : choices) {
        auto *button = new QPushButton(caption, this);
        button->setCheckable(true);
        button->setChecked(period == period_);
        periods_->addButton(button, static_cast<int>(period));
        top->addWidget(button);
    }
    connect(periods_, &QButtonGroup::idClicked, this, [this](int id) { setPeriod(static_cast<History::Period>(id)); });
    markChosenPeriod();
    top->addStretch();
    export_ = new QPushButton(tr("Export CSV…"), this);
    export_->setObjectName(QStringLiteral("exportCsv"));
    connect(export_, &QPushButton::clicked, this, &HistoryWindow::exportPeriod);
    top->addWidget(export_);
    layout->addLayout(top);

    // RecordUptime.
    auto *tiles = new QGridLayout;
    // The value label takes the given object name. Its frame gets name + "Tile" and the detail
    // label gets name + "Detail".
    day_ = addTile(tiles, 0, tr("Last 24 hours"), QStringLiteral("uptimeDay"));
    week_ = addTile(tiles, 1, tr("Last 7 days"), QStringLiteral("uptimeWeek"));
    month_ = addTile(tiles, 2, tr("Last 30 days"), QStringLiteral("uptimeMonth"));
    whole_ = addTile(tiles, 3, tr("Whole record"), QStringLiteral("uptimeWhole"));
    layout->addLayout(tiles);

    problem_ = new QLabel(this);
    problem_->setObjectName(QStringLiteral("historyProblem"));
    problem_->setWordWrap(true);
    problem_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // This stays hidden until drawMonitor finds a non-empty History::problem().
    problem_->setVisible(false);
    layout->addWidget(problem_);

    // The bar and its legend.
    barCaption_ = sectionCaption(QString(), this);
    layout->addWidget(barCaption_);
    bar_ = new OutcomeBar(this);
    layout->addWidget(bar_);
    legend_ = new QWidget(this);
    auto *legend = new QHBoxLayout(legend_);
    legend->setContentsMargins(0, 0, 0, 0);
    const std::pair<SlotState, QString> keys[] = {
        {SlotState::AllFine, tr("All fine")},     {SlotState::SomeFailed, tr("Some failed")},
        {SlotState::AllFailed, tr("All failed")}, {SlotState::NotChecked, tr("Not checked")},
        {SlotState::NoChecks, tr("No checks")},
    };
    for (const auto &[state, caption] : keys) {
        legend->addWidget(new Swatch(state, legend_));
        legend->addWidget(new QLabel(caption, legend_));
        // Two average character widths separate one legend entry from the next.
        legend->addSpacing(fontMetrics().averageCharWidth() * 2);
    }
    legend->addStretch();
    layout->addWidget(legend_);

    layout->addSpacing(fontMetrics().height() / 2);
    layout->addWidget(sectionCaption(tr("Response time (fastest to slowest, and the mean line)"), this));
    chart_ = new ResponseTimeChart(this);
    // The stretch factors 3, 2 and 2 share any extra height between the chart, the outage list and
    // the overview in that ratio.
    layout->addWidget(chart_, 3);

    layout->addWidget(sectionCaption(tr("Outages and notices not delivered"), this));
    outages_ = new QTreeWidget(this);
    outages_->setObjectName(QStringLiteral("outages"));
    outages_->setRootIsDecorated(false);
    outages_->setUniformRowHeights(true);
    outages_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    outages_->setHeaderLabels({tr("Start"), tr("End"), tr("Duration"), tr("First failure message")});
    outages_->header()->setStretchLastSection(true);
    outages_->setMinimumHeight(fontMetrics().height() * 6);
    layout->addWidget(outages_, 2);

    // Every monitor over the chosen period: hidden while there is only one.
    overviewCaption_ = sectionCaption(QString(), this);
    layout->addWidget(overviewCaption_);
    overview_ = new QTreeWidget(this);
    overview_->setObjectName(QStringLiteral("overview"));
    overview_->setRootIsDecorated(false);
    overview_->setUniformRowHeights(true);
    overview_->setHeaderLabels({tr("Name"), tr("Address"), tr("Uptime"), tr("Checks"), tr("Failures")});
    overview_->header()->setStretchLastSection(false);
    overview_->header()->setSectionResizeMode(AddressColumn, QHeaderView::Stretch);
    overview_->setSortingEnabled(true);
    // Sorting starts with no sort column, so rows keep the order fillOverview adds them in until
    // the user clicks a header.
    overview_->sortByColumn(-1, Qt::AscendingOrder);
    overview_->setMinimumHeight(fontMetrics().height() * 6);
    // A click can raise both itemClicked and itemActivated. The second call is cheap, because
    // selectMonitor returns at once for a monitor already read or being read.
    connect(overview_, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem *item) {
        if (item)
            selectMonitor(item->data(NameColumn, Qt::UserRole + 1).toString());
    });
    connect(overview_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item) {
        if (item)
            selectMonitor(item->data(NameColumn, Qt::UserRole + 1).toString());
    });
    layout->addWidget(overview_, 2);

    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("exportStatus"));
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(status_);

    // With many monitors checks come many a second: a check of another
    // monitor redraws its overview row, not the window.
    connect(&history_, &History::summaryChanged, this, [this](const QString &monitorId) {
        if (!isVisible())
            return;
        // An id that is not listed means the set of monitors changed, so the whole window is
        // rebuilt through a deferred refresh.
        if (!shownIndex_.contains(monitorId)) {
            refreshSoon();
            return;
        }
        // The selected monitor is redrawn now with the record it has and again when the new read
        // arrives.
        if (monitorId == selected_) {
            readRecord();
            drawMonitor();
        }
        // No row exists while the overview is hidden, for example with a single monitor, so
        // nothing is done then.
        if (QTreeWidgetItem *item = overviewItems_.value(monitorId))
            fillOverviewRow(item, monitorId, History::spanMs(period_));
    });
    connect(&history_, &History::problemChanged, this, &HistoryWindow::refreshSoon);
    connect(&history_, &History::exportFinished, this, &HistoryWindow::exportDone);
    // The spans end now: even without checks the slots move on.
    auto *minute = new QTimer(this);
    // Without this timer the slots would stop moving while no checks arrive. refreshSoon skips it
    // while the window is hidden.
    connect(minute, &QTimer::timeout, this, &HistoryWindow::refreshSoon);
    minute->start(std::chrono::minutes(1));

    // This is the default chooser; setFileChooser can replace it.
    chooseFile_ = [this](const QString &suggested) {
        return QFileDialog::getSaveFileName(this, tr("Export CSV"), suggested, tr("CSV files (*.csv)"));
    };
    const QFontMetrics metrics = fontMetrics();
    resize(metrics.averageCharWidth() * 110, metrics.height() * 42);
    // While the window is still hidden, fillOverview returns early here. The overview is filled by
    // the refresh in showEvent.
    refresh();
}

// The record is not read again: readRecord fetches 31 days back, which covers every period, so
// redrawing is enough.
void HistoryWindow::setPeriod(History::Period period)
{
    period_ = period;
    markChosenPeriod();
    refresh();
}

void HistoryWindow::markChosenPeriod()
{
    // The group is exclusive by default, so checking this button unchecks the one chosen before.
    // This matters when setPeriod is called from code and not by a click.
    if (QAbstractButton *button = periods_->button(static_cast<int>(period_)))
        button->setChecked(true);
    // A pressed button looks much like the others in some dark palettes;
    // bold type tells the chosen period in any.
    for (QAbstractButton *button : periods_->buttons()) {
        QFont font = button->font();
        font.setBold(button->isChecked());
        button->setFont(font);
    }
}

void HistoryWindow::refresh()
{
    // The flag is cleared first, so a refreshSoon during this refresh schedules one more instead
    // of being lost.
    refreshPending_ = false;
    fillSelector();
    drawMonitor();
    fillOverview(History::spanMs(period_));
}

void HistoryWindow::drawMonitor()
{
    // All spans use History's clock and not the system clock, so the tiles, slots and outages
    // agree on "now".
    const qint64 nowMs = history_.now().toMSecsSinceEpoch();
    const QLocale locale;

    // The uptime tiles come from History's running summary and not from the record read in the
    // background, so they are filled before that read finishes.
    const MonitorSummary &summary = history_.summary(selected_);
    const auto spanUptime = [&](History::Period period) { return summary.uptimeOver(History::spanMs(period), nowMs); };
    const auto checksText = [](const RecordUptime &uptime) { return checkCount(uptime.checks); };
    const RecordUptime day = spanUptime(History::Period::Day);
    const RecordUptime week = spanUptime(History::Period::Week);
    const RecordUptime month = spanUptime(History::Period::Month);
    const RecordUptime whole = summary.whole();
    showUptime(day_, day, checksText(day));
    showUptime(week_, week, checksText(week));
    showUptime(month_, month, checksText(month));
    // The whole-record tile shows the date of the first check when one is known (firstMs > 0), and
    // the check count otherwise.
    showUptime(
        whole_, whole,
        summary.firstMs() > 0
            ? tr("since %1")
                  .arg(locale.toString(QDateTime::fromMSecsSinceEpoch(summary.firstMs()).date(), QLocale::ShortFormat))
            : checksText(whole));

    problem_->setText(history_.problem());
    problem_->setVisible(!history_.problem().isEmpty());

    // The period ends a moment after now so a check stamped now is in it.
    const qint64 toMs = nowMs + 1;
    const qint64 fromMs = toMs - History::spanMs(period_);
    // The empty index is static, so the address handed to the chart stays valid after this call.
    // It stands in while the record is missing or belongs to another monitor, so the window never
    // draws another monitor's checks.
    static const CheckIndex none;
    const bool read = record_ && record_->monitorId == selected_;
    const CheckIndex &checks = read ? record_->checks : none;
    barCaption_->setText(periodCaption(period_));
    bar_->setSlots(slotsOf(checks, fromMs, toMs, slotCount(period_)));
    chart_->setData(&checks, fromMs, toMs);
    std::vector<qint64> changes;
    if (read) {
        for (const AddressChange &change : record_->addressChanges)
            changes.push_back(change.timeMs);
    }
    // The times of address changes in the record become markers on the chart; the list is empty
    // while no matching record is in.
    chart_->setAddressChanges(std::move(changes));
    fillOutages(checks, fromMs, toMs, nowMs);
}

void HistoryWindow::fillOutages(const CheckIndex &checks, qint64 fromMs, qint64 toMs, qint64 nowMs)
{
    // Newest first: the one that matters is the last. A notice that never
    // reached its channel, and a change of address, sit among the outages
    // by their time, where the user looks for what went wrong and when.
    struct Row
    {
        qint64 timeMs;
        QTreeWidgetItem *item;
    };
    // Notices, address changes and outages are gathered with their times so that one sort can mix
    // them.
    std::vector<Row> rows;
    const auto oneLine = [](QString text) {
        // "\r\n" is replaced before '\n', so each Windows line break becomes one space. The other
        // order would leave a stray '\r' behind.
        return text.replace(QLatin1String("\r\n"), QLatin1String(" ")).replace(QLatin1Char('\n'), QLatin1Char(' '));
    };
    const bool read = record_ && record_->monitorId == selected_;
    if (read) {
        for (const NoticeRecord &undelivered : record_->notices) {
            // The same half-open bounds as the slots, so an entry at exactly toMs is left out.
            if (undelivered.timeMs < fromMs || undelivered.timeMs >= toMs)
                continue;
            auto *row = new QTreeWidgetItem({timeText(undelivered.timeMs), HistoryText::notDelivered(),
                                             undelivered.channel, oneLine(undelivered.text)});
            // The tooltip keeps the full text with its line breaks, after the URL on its own line
            // when there is one.
            row->setToolTip(3,
                            undelivered.url.isEmpty() ? undelivered.text
                                                      : undelivered.url + QLatin1Char('\n') + undelivered.text);
            rows.push_back({undelivered.timeMs, row});
        }
        for (const AddressChange &change : record_->addressChanges) {
            if (change.timeMs < fromMs || change.timeMs >= toMs)
                continue;
            auto *row
                = new QTreeWidgetItem({timeText(change.timeMs), HistoryText::addressChanged(), QString(), change.url});
            row->setToolTip(3, change.url);
            rows.push_back({change.timeMs, row});
        }
    }
    for (const Outage &outage : outagesOf(checks, fromMs, toMs, nowMs)) {
        QString end = outage.ongoing ? tr("going on") : timeText(outage.endMs);
        QString duration = durationText(outage.durationMs());
        // When the record stops inside the outage, its end time is only the last failed check. The
        // duration becomes a lower bound, such as "at least 12 min 3 s".
        if (outage.endUnknown) {
            end = tr("%1 (no checks after)").arg(timeText(outage.endMs));
            duration = tr("at least %1").arg(duration);
        }
        auto *row = new QTreeWidgetItem({timeText(outage.startMs), end, duration, oneLine(outage.firstMessage)});
        row->setToolTip(3, outage.firstMessage);
        rows.push_back({outage.startMs, row});
    }
    // A notice at an outage's start goes above it: it came of that outage.
    std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) { return a.timeMs > b.timeMs; });
    outages_->setUpdatesEnabled(false);
    // clear() deletes the previous items. Updates are off so the list repaints once and not for
    // every row.
    outages_->clear();
    QList<QTreeWidgetItem *> items;
    items.reserve(static_cast<qsizetype>(rows.size()));
    for (const Row &row : rows)
        items.append(row.item);
    outages_->addTopLevelItems(items);
    if (items.isEmpty()) {
        auto *empty = new QTreeWidgetItem({tr("No outages in this period")});
        // The placeholder row has no flags, so it cannot be selected. It spans all columns.
        empty->setFlags(Qt::NoItemFlags);
        outages_->addTopLevelItem(empty);
        outages_->setFirstColumnSpanned(0, QModelIndex(), true);
    }
    // Only the first three columns are fitted to their contents; the message column stretches.
    for (int column = 0; column < 3; ++column)
        outages_->resizeColumnToContents(column);
    outages_->setUpdatesEnabled(true);
}

void HistoryWindow::fillSelector()
{
    std::vector<History::MonitorInfo> monitors = history_.monitors();
    // fillOverview tests overview_->isVisible(), so these visibility changes must happen before it
    // runs. That is why refresh calls fillSelector first.
    const bool several = monitors.size() > 1;
    selectorRow_->setVisible(several);
    overviewCaption_->setVisible(several);
    overview_->setVisible(several);
    // MonitorInfo lists are compared as a whole. The combo box and index are rebuilt only when the
    // list changed, so an unchanged list keeps the combo's state.
    if (monitors != shown_) {
        shown_ = std::move(monitors);
        shownIndex_.clear();
        // shownIndex_ maps each id to its position in shown_. fillOverviewRow and the
        // summaryChanged handler look ids up there.
        for (std::size_t i = 0; i < shown_.size(); ++i)
            shownIndex_.insert(shown_[i].id, i);
        selector_->clear();
        for (const History::MonitorInfo &monitor : shown_)
            selector_->addItem(monitorTitle(monitor), monitor.id);
        // If the selected monitor is gone, the first one is selected instead. The record is read
        // only while the window is visible, because showEvent reads anyway. With no monitors,
        // selected_ is kept.
        if (selector_->findData(selected_) < 0 && !shown_.empty()) {
            selected_ = shown_.front().id;
            if (isVisible())
                readRecord();
        }
    }
    // findData returns -1 for an unknown id, which leaves the combo box with no current item.
    selector_->setCurrentIndex(selector_->findData(selected_));
}

void HistoryWindow::fillOverview(qint64 spanMs)
{
    // The overview is hidden with a single monitor, and so is every child of a window not yet
    // shown. Its rows are filled by the refresh that showEvent runs.
    if (!overview_->isVisible())
        return;
    overviewCaption_->setText(tr("Every monitor over the last %1").arg(periodName(period_)));
    overview_->setUpdatesEnabled(false);
    const bool sorted = overview_->isSortingEnabled();
    // A sorting tree would move rows on every setText and setData. Sorting is turned off while the
    // texts change and restored afterwards.
    overview_->setSortingEnabled(false);
    // Rows are kept and only their texts set, so a selection or a scroll
    // position survives the refreshes of a large list.
    const bool rebuild = overview_->topLevelItemCount() != static_cast<int>(shown_.size())
        || std::any_of(shown_.begin(), shown_.end(), [this](const auto &m) { return !overviewItems_.contains(m.id); });
    if (rebuild) {
        overview_->clear();
        overviewItems_.clear();
        QList<QTreeWidgetItem *> items;
        for (const History::MonitorInfo &monitor : shown_) {
            auto *item = new OverviewItem;
            item->setData(NameColumn, Qt::UserRole + 1, monitor.id);
            for (const int column : {UptimeColumn, ChecksColumn, FailuresColumn})
                item->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
            overviewItems_.insert(monitor.id, item);
            items.append(item);
        }
        overview_->addTopLevelItems(items);
    }
    for (auto it = overviewItems_.cbegin(); it != overviewItems_.cend(); ++it)
        fillOverviewRow(it.value(), it.key(), spanMs);
    overview_->setSortingEnabled(sorted);
    // Column widths are fitted only after a rebuild, so widths the user set survive the periodic
    // updates.
    if (rebuild) {
        for (const int column : {NameColumn, UptimeColumn, ChecksColumn, FailuresColumn})
            overview_->resizeColumnToContents(column);
    }
    overview_->setUpdatesEnabled(true);
}

void HistoryWindow::fillOverviewRow(QTreeWidgetItem *item, const QString &monitorId, qint64 spanMs)
{
    const auto at = shownIndex_.constFind(monitorId);
    // An id that is not in the current list gets no row update.
    if (at == shownIndex_.cend())
        return;
    const History::MonitorInfo *monitor = &shown_[*at];
    const MonitorSummary &summary = history_.summary(monitorId);
    const RecordUptime uptime = summary.uptimeOver(spanMs, history_.now().toMSecsSinceEpoch());
    // When the configured address is empty, the address stored in the monitor's summary is used
    // instead.
    const QString address = monitor->address.isEmpty() ? summary.address() : monitor->address;
    const QLocale locale;
    const qint64 failures = uptime.checks - uptime.ok;
    // The title is built from a MonitorInfo that carries this fallback address. A monitor with
    // neither a name nor a configured address is then titled by the host of its recorded address.
    item->setText(NameColumn, monitorTitle({monitorId, monitor->name, address}));
    item->setText(AddressColumn, address);
    item->setText(UptimeColumn, percentText(uptime));
    // A span without checks gets the sort key -1, so it sorts below a real 0.00 %.
    item->setData(UptimeColumn, Qt::UserRole, uptime.percent().value_or(-1.0));
    item->setText(ChecksColumn, locale.toString(uptime.checks));
    item->setData(ChecksColumn, Qt::UserRole, static_cast<double>(uptime.checks));
    item->setText(FailuresColumn, locale.toString(failures));
    item->setData(FailuresColumn, Qt::UserRole, static_cast<double>(failures));
    const bool chosen = monitorId == selected_;
    // The font is set only when the bold state changes, so routine refreshes leave the item
    // untouched.
    if (item->font(NameColumn).bold() != chosen) {
        QFont font = item->font(NameColumn);
        font.setBold(chosen);
        item->setFont(NameColumn, font);
    }
}

void HistoryWindow::selectMonitor(const QString &monitorId)
{
    // The call returns early only when this monitor is already selected and its record is in or
    // being read. A window that has never read anything still goes on.
    if (monitorId == selected_ && (record_ || reading_))
        return;
    // The previous id is kept so that its row loses the bold font below.
    const QString before = std::exchange(selected_, monitorId);
    fillSelector();
    if (isVisible())
        readRecord();
    // This draws at once. record_ still holds the previous monitor's record, so the bar and chart
    // show empty until the new read completes.
    drawMonitor();
    for (const QString &id : {before, selected_}) {
        if (QTreeWidgetItem *item = overviewItems_.value(id))
            fillOverviewRow(item, id, History::spanMs(period_));
    }
}

void HistoryWindow::readRecord()
{
    // One reading at a time; a change meanwhile asks for one more.
    if (reading_) {
        // readAgain_ makes the callback start one more read. For example: monitor A is being read
        // and B gets selected. A's result is dropped at arrival, and B's read starts.
        readAgain_ = true;
        return;
    }
    reading_ = true;
    // The read reaches readBackMs (31 days) back from History's now, a day beyond the longest
    // period.
    const qint64 fromMs = history_.now().toMSecsSinceEpoch() - readBackMs;
    history_.readRecord(selected_, fromMs, this, [this](std::shared_ptr<const MonitorRecord> record) {
        reading_ = false;
        // A result for a monitor that is no longer selected is dropped and record_ stays as it
        // was.
        if (record->monitorId == selected_)
            record_ = std::move(record);
        // reading_ was cleared above, so this call starts a real read instead of only setting the
        // flag again.
        if (std::exchange(readAgain_, false))
            readRecord();
        // The window is redrawn even for a dropped result. isRecordRead stays false while a
        // follow-up read is pending.
        drawMonitor();
    });
}

// Each tile is a framed column in grid row 0, and all four get equal stretch. The returned labels
// are what showUptime fills.
HistoryWindow::Tile HistoryWindow::addTile(QGridLayout *grid, int column, const QString &caption, const QString &name)
{
    auto *frame = new QFrame(this);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setObjectName(name + QStringLiteral("Tile"));
    auto *box = new QVBoxLayout(frame);
    auto *title = new QLabel(caption, frame);
    auto *value = new QLabel(frame);
    value->setObjectName(name);
    QFont big = value->font();
    // The value is drawn in bold at 1.6 times the label's normal point size.
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    value->setFont(big);
    auto *detail = new QLabel(frame);
    detail->setObjectName(name + QStringLiteral("Detail"));
    // The placeholder text colour makes the detail line dimmer than the value, in any palette.
    detail->setForegroundRole(QPalette::PlaceholderText);
    box->addWidget(title);
    box->addWidget(value);
    box->addWidget(detail);
    grid->addWidget(frame, 0, column);
    grid->setColumnStretch(column, 1);
    return {value, detail};
}

void HistoryWindow::showUptime(const Tile &tile, const RecordUptime &uptime, const QString &detail)
{
    tile.value->setText(percentText(uptime));
    tile.detail->setText(detail);
}

void HistoryWindow::refreshSoon()
{
    // A burst of changes is drawn once, and a hidden window not at all.
    if (refreshPending_ || !isVisible())
        return;
    refreshPending_ = true;
    // A zero-delay single shot runs after the current events, so many summaryChanged signals in
    // one pass lead to a single refresh.
    QTimer::singleShot(0, this, &HistoryWindow::refresh);
}

void HistoryWindow::showEvent(QShowEvent *event)
{
    // A hidden window skips reads and refreshes, so both are done when it shows. The read comes
    // first so that drawMonitor knows it is pending.
    readRecord();
    refresh();
    QWidget::showEvent(event);
}

void HistoryWindow::changeEvent(QEvent *event)
{
    // The legend swatches and the bar take their colours from the palette, so a palette change
    // triggers a repaint.
    if (event->type() == QEvent::PaletteChange)
        update();
    QWidget::changeEvent(event);
}

void HistoryWindow::exportPeriod()
{
    // The bounds are computed again here, the same way as in drawMonitor, so the file covers the
    // period as of the moment of export.
    const qint64 toMs = history_.now().toMSecsSinceEpoch() + 1;
    const qint64 fromMs = toMs - History::spanMs(period_);
    // The span is turned into whole days by integer division, which truncates.
    const QString days = QString::number(History::spanMs(period_) / (24LL * 60 * 60 * 1000));
    // With several monitors the name says whose checks the file holds.
    QString whose;
    if (shown_.size() > 1) {
        const auto monitor = std::find_if(shown_.begin(), shown_.end(),
                                          [&](const History::MonitorInfo &m) { return m.id == selected_; });
        if (monitor != shown_.end()) {
            whose = monitorTitle(*monitor);
            // Each run of other characters becomes one underscore: "My Server: 1" becomes
            // "My_Server_1". The result is then cut to 60 characters and given a trailing dash.
            whose.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]+")), QStringLiteral("_"));
            whose = whose.left(60) + QLatin1Char('-');
        }
    }
    // With several monitors this gives a name such as corvane-history-My_Server_1-7d-<local
    // date>.csv in the Documents folder. With a single monitor, the monitor part is left out.
    const QString suggested
        = QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
              .filePath(QStringLiteral("corvane-history-%1%2d-%3.csv")
                            .arg(whose, days, history_.now().toLocalTime().toString(QStringLiteral("yyyy-MM-dd"))));
    const QString fileName = chooseFile_(suggested);
    // The chooser returns an empty name when the user cancels, and nothing is exported then.
    if (fileName.isEmpty())
        return;
    // The button stays disabled until exportDone runs on History's exportFinished, so only one
    // export runs at a time.
    export_->setEnabled(false);
    status_->setText(tr("Exporting to %1…").arg(QDir::toNativeSeparators(fileName)));
    history_.exportCsv(fileName, selected_, fromMs, toMs);
}

void HistoryWindow::exportDone(const QString &fileName, const QString &error)
{
    export_->setEnabled(true);
    const QString shown = QDir::toNativeSeparators(fileName);
    // An empty error means success. Otherwise History's error text is shown after the file name.
    status_->setText(error.isEmpty() ? tr("Exported to %1.").arg(shown)
                                     : tr("Could not export to %1: %2").arg(shown, error));
}
