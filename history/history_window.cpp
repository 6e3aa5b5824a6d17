#include "history/history_window.h"

#include "history/history_messages.h"
#include "history/history_palette.h"
#include "history/outcome_bar.h"
#include "history/response_time_chart.h"

#include <QButtonGroup>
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
#include <QStandardPaths>
#include <QTimer>
#include <QTreeWidget>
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
        const int side = fontMetrics().height() * 2 / 3;
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), slotColor(state_, palette())); }

private:
    SlotState state_;
};

QString percentText(const RecordUptime &uptime)
{
    const auto percent = uptime.percent();
    if (!percent)
        return QStringLiteral("–");
    // Two decimals: 99.99 % and 99.90 % are different promises. Never round
    // up to 100 while a check failed.
    double shown = std::floor(*percent * 100.0) / 100.0;
    return QLocale().toString(shown, 'f', 2) + QStringLiteral(" %");
}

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
    return QLocale().toString(QDateTime::fromMSecsSinceEpoch(ms), QLocale::ShortFormat);
}

// Slots per period: a quarter of an hour, two hours, eight hours.
int slotCount(History::Period period)
{
    switch (period) {
    case History::Period::Day:
        return 96;
    case History::Period::Week:
        return 84;
    case History::Period::Month:
        return 90;
    }
    return 96;
}

QString periodCaption(History::Period period)
{
    switch (period) {
    case History::Period::Day:
        return HistoryWindow::tr("Checks of the last 24 hours, a slot for every 15 minutes");
    case History::Period::Week:
        return HistoryWindow::tr("Checks of the last 7 days, a slot for every 2 hours");
    case History::Period::Month:
        return HistoryWindow::tr("Checks of the last 30 days, a slot for every 8 hours");
    }
    return {};
}

QLabel *sectionCaption(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

} // namespace

HistoryWindow::HistoryWindow(History &history, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , history_(history)
{
    setWindowTitle(tr("Corvane History"));
    setObjectName(QStringLiteral("HistoryWindow"));
    auto *layout = new QVBoxLayout(this);

    // The period and the export.
    auto *top = new QHBoxLayout;
    periods_ = new QButtonGroup(this);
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
    day_ = addTile(tiles, 0, tr("Last 24 hours"), QStringLiteral("uptimeDay"));
    week_ = addTile(tiles, 1, tr("Last 7 days"), QStringLiteral("uptimeWeek"));
    month_ = addTile(tiles, 2, tr("Last 30 days"), QStringLiteral("uptimeMonth"));
    whole_ = addTile(tiles, 3, tr("Whole record"), QStringLiteral("uptimeWhole"));
    layout->addLayout(tiles);

    problem_ = new QLabel(this);
    problem_->setObjectName(QStringLiteral("historyProblem"));
    problem_->setWordWrap(true);
    problem_->setTextInteractionFlags(Qt::TextSelectableByMouse);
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
        {SlotState::AllFine, tr("All fine")},
        {SlotState::SomeFailed, tr("Some failed")},
        {SlotState::AllFailed, tr("All failed")},
        {SlotState::NoChecks, tr("No checks")},
    };
    for (const auto &[state, caption] : keys) {
        legend->addWidget(new Swatch(state, legend_));
        legend->addWidget(new QLabel(caption, legend_));
        legend->addSpacing(fontMetrics().averageCharWidth() * 2);
    }
    legend->addStretch();
    layout->addWidget(legend_);

    layout->addSpacing(fontMetrics().height() / 2);
    layout->addWidget(sectionCaption(tr("Response time (fastest to slowest, and the mean line)"), this));
    chart_ = new ResponseTimeChart(this);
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

    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("exportStatus"));
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(status_);

    connect(&history_, &History::changed, this, &HistoryWindow::refreshSoon);
    connect(&history_, &History::problemChanged, this, &HistoryWindow::refreshSoon);
    connect(&history_, &History::exportFinished, this, &HistoryWindow::exportDone);
    // The spans end now: even without checks the slots move on.
    auto *minute = new QTimer(this);
    connect(minute, &QTimer::timeout, this, &HistoryWindow::refreshSoon);
    minute->start(std::chrono::minutes(1));

    chooseFile_ = [this](const QString &suggested) {
        return QFileDialog::getSaveFileName(this, tr("Export CSV"), suggested, tr("CSV files (*.csv)"));
    };
    const QFontMetrics metrics = fontMetrics();
    resize(metrics.averageCharWidth() * 110, metrics.height() * 42);
    refresh();
}

void HistoryWindow::setPeriod(History::Period period)
{
    period_ = period;
    markChosenPeriod();
    refresh();
}

void HistoryWindow::markChosenPeriod()
{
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
    refreshPending_ = false;
    const qint64 nowMs = history_.now().toMSecsSinceEpoch();
    const QLocale locale;

    const auto spanUptime = [&](History::Period period) { return history_.uptimeOver(History::spanMs(period)); };
    const auto checksText = [](const RecordUptime &uptime) { return checkCount(uptime.checks); };
    const RecordUptime day = spanUptime(History::Period::Day);
    const RecordUptime week = spanUptime(History::Period::Week);
    const RecordUptime month = spanUptime(History::Period::Month);
    const RecordUptime whole = history_.wholeRecord();
    showUptime(day_, day, checksText(day));
    showUptime(week_, week, checksText(week));
    showUptime(month_, month, checksText(month));
    showUptime(whole_, whole,
               history_.firstCheckMs() > 0
                   ? tr("since %1")
                         .arg(locale.toString(QDateTime::fromMSecsSinceEpoch(history_.firstCheckMs()).date(),
                                              QLocale::ShortFormat))
                   : checksText(whole));

    problem_->setText(history_.problem());
    problem_->setVisible(!history_.problem().isEmpty());

    // The period ends a moment after now so a check stamped now is in it.
    const qint64 toMs = nowMs + 1;
    const qint64 fromMs = toMs - History::spanMs(period_);
    barCaption_->setText(periodCaption(period_));
    bar_->setSlots(slotsOf(history_.recent(), fromMs, toMs, slotCount(period_)));
    chart_->setData(&history_.recent(), fromMs, toMs);

    // Newest first: the one that matters is the last. A notice that never
    // reached its channel sits among the outages, where the user looks
    // for what went wrong and when.
    const std::vector<Outage> found = outagesOf(history_.recent(), fromMs, toMs, nowMs);
    const std::vector<NoticeRecord> &notices = history_.recentNotices();
    auto notice = std::lower_bound(notices.begin(), notices.end(), toMs,
                                   [](const NoticeRecord &kept, qint64 timeMs) { return kept.timeMs < timeMs; });
    const auto noticeRow = [](const NoticeRecord &undelivered) {
        QString text = undelivered.text;
        text.replace(QLatin1String("\r\n"), QLatin1String(" ")).replace(QLatin1Char('\n'), QLatin1Char(' '));
        auto *row = new QTreeWidgetItem(
            {timeText(undelivered.timeMs), HistoryText::notDelivered(), undelivered.channel, text});
        row->setToolTip(
            3, undelivered.url.isEmpty() ? undelivered.text : undelivered.url + QLatin1Char('\n') + undelivered.text);
        return row;
    };
    outages_->setUpdatesEnabled(false);
    outages_->clear();
    QList<QTreeWidgetItem *> rows;
    rows.reserve(static_cast<qsizetype>(found.size()));
    for (auto it = found.rbegin(); it != found.rend(); ++it) {
        const Outage &outage = *it;
        for (; notice != notices.begin() && std::prev(notice)->timeMs >= outage.startMs; --notice) {
            if (std::prev(notice)->timeMs >= fromMs)
                rows.append(noticeRow(*std::prev(notice)));
        }
        QString end = outage.ongoing ? tr("going on") : timeText(outage.endMs);
        QString duration = durationText(outage.durationMs());
        if (outage.endUnknown) {
            end = tr("%1 (no checks after)").arg(timeText(outage.endMs));
            duration = tr("at least %1").arg(duration);
        }
        QString message = outage.firstMessage;
        message.replace(QLatin1String("\r\n"), QLatin1String(" ")).replace(QLatin1Char('\n'), QLatin1Char(' '));
        auto *row = new QTreeWidgetItem({timeText(outage.startMs), end, duration, message});
        row->setToolTip(3, outage.firstMessage);
        rows.append(row);
    }
    for (; notice != notices.begin() && std::prev(notice)->timeMs >= fromMs; --notice)
        rows.append(noticeRow(*std::prev(notice)));
    outages_->addTopLevelItems(rows);
    if (rows.isEmpty()) {
        auto *none = new QTreeWidgetItem({tr("No outages in this period")});
        none->setFlags(Qt::NoItemFlags);
        outages_->addTopLevelItem(none);
        outages_->setFirstColumnSpanned(0, QModelIndex(), true);
    }
    for (int column = 0; column < 3; ++column)
        outages_->resizeColumnToContents(column);
    outages_->setUpdatesEnabled(true);
}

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
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    value->setFont(big);
    auto *detail = new QLabel(frame);
    detail->setObjectName(name + QStringLiteral("Detail"));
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
    QTimer::singleShot(0, this, &HistoryWindow::refresh);
}

void HistoryWindow::showEvent(QShowEvent *event)
{
    refresh();
    QWidget::showEvent(event);
}

void HistoryWindow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        update();
    QWidget::changeEvent(event);
}

void HistoryWindow::exportPeriod()
{
    const qint64 toMs = history_.now().toMSecsSinceEpoch() + 1;
    const qint64 fromMs = toMs - History::spanMs(period_);
    const QString days = QString::number(History::spanMs(period_) / (24LL * 60 * 60 * 1000));
    const QString suggested
        = QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
              .filePath(QStringLiteral("corvane-history-%1d-%2.csv")
                            .arg(days, history_.now().toLocalTime().toString(QStringLiteral("yyyy-MM-dd"))));
    const QString fileName = chooseFile_(suggested);
    if (fileName.isEmpty())
        return;
    export_->setEnabled(false);
    status_->setText(tr("Exporting to %1…").arg(QDir::toNativeSeparators(fileName)));
    history_.exportCsv(fileName, fromMs, toMs);
}

void HistoryWindow::exportDone(const QString &fileName, const QString &error)
{
    export_->setEnabled(true);
    const QString shown = QDir::toNativeSeparators(fileName);
    status_->setText(error.isEmpty() ? tr("Exported to %1.").arg(shown)
                                     : tr("Could not export to %1: %2").arg(shown, error));
}
