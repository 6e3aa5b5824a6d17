// The band below the original groups: the alert settings, and how things
// stand at a glance. Its controls come after the original ones in the tab
// order; every original control keeps its place.
#include "app/status_line.h"
#include "app/status_texts.h"
#include "app/tform1.h"

#include "history/history.h"

#include "app/monitor_list_model.h"
#include "check/monitor.h"
#include "check/monitor_set.h"
#include "check/this_computer_watch.h"
#include "tray/tray_icon.h"
#include <QPushButton>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QSpinBox>

namespace {

QLabel *caption(QWidget *parent, const QString &text, int left, int top)
{
    auto *label = new QLabel(text, parent);
    label->adjustSize();
    label->move(left, top);
    label->setFocusPolicy(Qt::NoFocus);
    return label;
}

QSpinBox *numberBox(QWidget *parent, int left, int top, int width)
{
    auto *box = new QSpinBox(parent);
    box->setGeometry(left, top, width, 21);
    box->setAlignment(Qt::AlignRight);
    return box;
}

// A status value: selectable, so a failure message can be copied, and
// whole in its tooltip when its box is too small for it.
StatusLine *statusValue(QWidget *parent, int left, int top, int width, int height)
{
    auto *line = new StatusLine(parent);
    line->setGeometry(left, top, width, height);
    return line;
}

} // namespace

void TForm1::buildStatusBand(int top)
{
    alertsGroup = new QGroupBox(QStringLiteral("Alerts "), leftPane_);
    alertsGroup->setGeometry(8, top, 453, 77);
    alertsGroup->setFocusPolicy(Qt::NoFocus);
    caption(alertsGroup, QStringLiteral("Notify after"), 8, 24);
    failuresBeforeNoticeBox = numberBox(alertsGroup, 84, 20, 56);
    caption(alertsGroup, QStringLiteral("failed checks in a row"), 146, 24);
    caption(alertsGroup, QStringLiteral("Remind every"), 8, 50);
    remindEveryHoursBox = numberBox(alertsGroup, 84, 46, 56);
    remindEveryHoursBox->setSpecialValueText(QStringLiteral("never"));
    caption(alertsGroup, QStringLiteral("hours while it fails"), 146, 50);
    noticeOnRecoveryBox = new QCheckBox(QStringLiteral("Notify when it is back"), alertsGroup);
    noticeOnRecoveryBox->setGeometry(266, 22, 180, 17);
    caption(alertsGroup, QStringLiteral("Certificate warning"), 266, 50);
    certificateWarningDaysBox = numberBox(alertsGroup, 366, 46, 44);
    caption(alertsGroup, QStringLiteral("days"), 414, 50);

    statusGroup = new QGroupBox(QStringLiteral("Status "), leftPane_);
    statusGroup->setGeometry(8, top + 84, 453, 127);
    statusGroup->setFocusPolicy(Qt::NoFocus);
    caption(statusGroup, QStringLiteral("Last check:"), 8, 20);
    lastCheckText = statusValue(statusGroup, 104, 20, 341, 40);
    caption(statusGroup, QStringLiteral("Failures in a row:"), 8, 62);
    failuresInRowText = statusValue(statusGroup, 104, 62, 220, 14);
    caption(statusGroup, QStringLiteral("Uptime, 24 hours:"), 8, 76);
    uptimeText = statusValue(statusGroup, 104, 76, 220, 14);
    caption(statusGroup, QStringLiteral("Last mail notice:"), 8, 90);
    lastMailText = statusValue(statusGroup, 104, 90, 341, 14);
    caption(statusGroup, QStringLiteral("Certificate:"), 8, 104);
    certificateText = statusValue(statusGroup, 104, 104, 341, 14);
    historyButton = new QPushButton(QStringLiteral("History..."), statusGroup);
    historyButton->setGeometry(360, 60, 85, 25);
}

void TForm1::showStatus()
{
    const MonitorRunner *runner = listModel_ ? selectedRunner() : nullptr;
    const Monitor *monitor = runner ? &runner->monitor() : nullptr;
    std::optional<Uptime> uptime = monitor ? monitor->uptime() : std::nullopt;
    // The record knows more than this session's checks once it has loaded.
    if (history_ && history_->isLoaded() && runner) {
        const RecordUptime day = history_->uptimeOver(historyId(runner->id()), History::spanMs(History::Period::Day));
        if (const std::optional<double> percent = day.percent())
            uptime = Uptime{*percent / 100.0, static_cast<int>(day.checks)};
    }
    const std::optional<CheckResult> last = monitor ? monitor->lastResult() : std::nullopt;
    const int failures = monitor ? monitor->failuresInRow() : 0;
    lastCheckText->setFullText(::lastCheckText(last));
    failuresInRowText->setFullText(::failuresInRowText(failures));
    QString uptimeLine = ::uptimeText(uptime);
    if (!historyProblem_.isEmpty())
        uptimeLine += QStringLiteral("  (") + historyProblem_ + u')';
    // Every date and uptime is suspect once the clock jumped: say why.
    if (thisComputer_ && !thisComputer_->clockJump().isEmpty())
        uptimeLine += QStringLiteral("  (") + thisComputer_->clockJump() + u')';
    uptimeText->setFullText(uptimeLine);
    lastMailText->setFullText(::lastMailText(lastMail_));
    certificateText->setFullText(::certificateText(monitor ? monitor->certificateNotice() : QString()));
    if (monitors_->size() == 1)
        TrayIcon->setHint(trayHintText(last, failures, uptime));
    showTray();
}

void TForm1::showTray()
{
    bool failed = false;
    int up = 0;
    QStringList failing;
    // Monitors whose last check did not count are neither up nor failing;
    // the tooltip says why, once for them all.
    int notChecked = 0;
    QString notCheckedWhy;
    for (qsizetype i = 0; i < monitors_->size(); ++i) {
        const MonitorRunner *runner = monitors_->at(static_cast<int>(i));
        const std::optional<CheckResult> &last = runner->monitor().lastResult();
        if (!last)
            continue;
        if (last->ok) {
            ++up;
        } else if (last->notChecked) {
            ++notChecked;
            notCheckedWhy = corvane::notCheckedText(*last->notChecked);
        } else {
            failed = true;
            failing << MonitorListModel::displayName(runner->settings());
        }
    }
    // One monitor keeps the tooltip it always had (showStatus()).
    if (monitors_->size() > 1)
        TrayIcon->setHint(trayHintText(up, static_cast<int>(monitors_->size()), failing,
                                       notChecked == 0 ? QString()
                                           : notChecked == 1
                                           ? notCheckedWhy
                                           : QStringLiteral("%1 (%2 monitors)").arg(notCheckedWhy).arg(notChecked)));
    // The picture changes only with the outcome: a tray redraws it on each set.
    if (trayShowsFailure_ != failed) {
        trayShowsFailure_ = failed;
        TrayIcon->setIcon(QIcon(failed ? QStringLiteral(":/corvane_failed.png") : QStringLiteral(":/corvane.png")));
    }
}
