// The Alerts band's row of conditions: the "Conditions…" button, which opens
// the selected monitor's box, and what its conditions are at a glance. OK
// in the box puts them into the monitor as any edit of its settings goes
// in; the close saves them with the rest.
#include "app/conditions_dialog.h"
#include "app/conditions_texts.h"
#include "app/monitor_list_model.h"
#include "app/notify_button.h"
#include "app/status_line.h"
#include "app/tform1.h"
#include "check/monitor_set.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

namespace {
constexpr int buttonWidth = 85;
constexpr int buttonHeight = 25;
constexpr int gap = 8;
constexpr int notifyWidth = 150;

qsizetype countGiven(const QStringList &texts)
{
    return std::count_if(texts.begin(), texts.end(), [](const QString &text) { return !text.trimmed().isEmpty(); });
}
} // namespace

void TForm1::buildConditionsRow(int top)
{
    conditionsButton = new QPushButton(ConditionsTexts::button(), alertsGroup);
    conditionsButton->setObjectName(QStringLiteral("conditionsButton"));
    conditionsButton->setGeometry(8, top, buttonWidth, buttonHeight);
    // The channels the monitor notifies share the row, at its right end.
    notifyButton = new NotifyButton(alertsGroup);
    const int notifyLeft = alertsGroup->width() - gap - notifyWidth;
    notifyButton->setGeometry(notifyLeft, top, notifyWidth, buttonHeight);
    conditionsText = new StatusLine(alertsGroup);
    const int left = 8 + buttonWidth + gap;
    conditionsText->setGeometry(left, top + 5, notifyLeft - left - gap, 14);
    connect(conditionsButton, &QPushButton::clicked, this, &TForm1::conditionsClick);
}

void TForm1::showConditionsSummary()
{
    if (!conditionsText || !listModel_)
        return;
    const MonitorRunner *runner = selectedRunner();
    // A condition the program cannot read says so here too: it is why the
    // monitor does not start.
    conditionsText->setFullText(!runner->conditionsError().isEmpty()
                                    ? runner->conditionsError()
                                    : ConditionsTexts::summary(countGiven(runner->settings().conditions),
                                                               countGiven(runner->settings().degraded)));
}

ConditionsDialog *TForm1::conditionsDialog() const
{
    return conditionsDialog_;
}

void TForm1::conditionsClick()
{
    if (conditionsDialog_) {
        conditionsDialog_->raise();
        conditionsDialog_->activateWindow();
        return;
    }
    // The boxes' edits so far belong to the monitor, as for "Test".
    storeSelectedMonitor();
    const MonitorRunner *runner = selectedRunner();
    const QString id = runner->id();
    const MonitorSettings &settings = runner->settings();
    auto *dialog = new ConditionsDialog(
        MonitorListModel::displayName(settings), settings.conditions, settings.degraded, *network_,
        monitors_->probeLimits(), [this] { return Edit1->text(); }, this);
    // Closed, it goes: a "Try it" check still under way is abandoned with it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The box belongs to the monitor selected when it opened: the window
    // waits while it is open, so the selection and the URL box stay put.
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QDialog::accepted, this,
            [this, id, dialog] { storeConditions(id, dialog->conditions(), dialog->degraded()); });
    conditionsDialog_ = dialog;
    dialog->show();
}

void TForm1::storeConditions(const QString &id, const QStringList &conditions, const QStringList &degraded)
{
    MonitorRunner *runner = monitors_->find(id);
    if (!runner)
        return;
    MonitorSettings settings = runner->settings();
    settings.conditions = conditions;
    settings.degraded = degraded;
    runner->setSettings(settings);
    listModel_->refresh(id);
    showConditionsSummary();
}
