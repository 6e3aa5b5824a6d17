// The "This computer" group under the monitor list: how long failed checks
// wait after a wake, the reference hosts that tell a cut-off computer, and
// how this computer stands now. Its settings are the program's and take
// effect as they are typed.
#include "app/tform1.h"

#include "check/monitor_set.h"
#include "check/this_computer_watch.h"
#include "history/history_palette.h"
#include "system/online_watcher.h"
#include "system/sleep_watcher.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

// Builds the group's widgets and layout, then makes the watch and wires it up; network_ and
// monitors_ must already exist, since the watch is built on the first and handed to the second.
void TForm1::buildThisComputerGroup()
{
    thisComputerGroup = new QGroupBox(QStringLiteral("This computer"), listPane_);
    thisComputerGroup->setObjectName(QStringLiteral("thisComputerGroup"));
    resumeGraceBox = new QSpinBox(thisComputerGroup);
    resumeGraceBox->setObjectName(QStringLiteral("resumeGraceBox"));
    resumeGraceBox->setSuffix(QStringLiteral(" s"));
    resumeGraceBox->setAlignment(Qt::AlignRight);
    resumeGraceBox->setToolTip(QStringLiteral("After a wake, failed checks count only once this time has passed: "
                                              "the network needs a moment to come back."));
    referenceHostsBox = new QLineEdit(thisComputerGroup);
    referenceHostsBox->setObjectName(QStringLiteral("referenceHostsBox"));
    referenceHostsBox->setPlaceholderText(QStringLiteral("none, e.g. 1.1.1.1:53, 9.9.9.9:53"));
    referenceHostsBox->setToolTip(QStringLiteral("Up to 5 host:port entries. When a check fails for a network "
                                                 "reason and none of them answers either, this computer is cut "
                                                 "off and the check counts as not checked."));
    thisComputerText = new QLabel(thisComputerGroup);
    thisComputerText->setObjectName(QStringLiteral("thisComputerText"));
    thisComputerText->setWordWrap(true);
    thisComputerText->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *graceRow = new QHBoxLayout;
    graceRow->addWidget(resumeGraceBox);
    graceRow->addWidget(new QLabel(QStringLiteral("before failures count after a wake"), thisComputerGroup), 1);
    auto *form = new QFormLayout(thisComputerGroup);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->addRow(QStringLiteral("Wait"), graceRow);
    form->addRow(QStringLiteral("Reference hosts:"), referenceHostsBox);
    form->addRow(thisComputerText);

    // The watch is made before the two boxes are connected: applyThisComputer dereferences
    // thisComputer_, so no edit may reach it earlier.
    thisComputer_ = new ThisComputerWatch(*network_, this);
    // The monitor set gets the watch's computer and reference check here, so every monitor added
    // later can consult them.
    monitors_->setThisComputer(thisComputer_->computer());
    monitors_->setReferenceCheck(thisComputer_->referenceCheck());
    // Both edits go to one slot, which always pushes the grace time and the host list together.
    connect(resumeGraceBox, &QSpinBox::valueChanged, this, &TForm1::applyThisComputer);
    connect(referenceHostsBox, &QLineEdit::textChanged, this, &TForm1::applyThisComputer);
    SleepWatcher *sleep = thisComputer_->sleepWatcher();
    // Each sleep transition, and losing sleep information, only repaints this group's text; the
    // watch itself reacts to these signals on its own.
    for (auto signal : {&SleepWatcher::goingToSleep, &SleepWatcher::woke, &SleepWatcher::checksMayResume})
        connect(sleep, signal, this, &TForm1::showThisComputer);
    connect(sleep, &SleepWatcher::sleepInformationLost, this, &TForm1::showThisComputer);
    OnlineWatcher *online = thisComputer_->onlineWatcher();
    for (auto signal :
         {&OnlineWatcher::wentOffline, &OnlineWatcher::cameBackOnline, &OnlineWatcher::networkInformationMissing})
        connect(online, signal, this, &TForm1::showThisComputer);
    // A clock jump changes two places: this group's lines and the uptime line of the status band,
    // which appends clockJump(), so both are redrawn.
    connect(thisComputer_, &ThisComputerWatch::clockJumped, this, [this] {
        showThisComputer();
        showStatus();
    });
}

void TForm1::applyThisComputer()
{
    // After apply() the watch's problems() may have changed, for example a host typed without a
    // port, so the text is rebuilt at once.
    thisComputer_->apply(resumeGraceBox->value(), referenceHostsBox->text());
    showThisComputer();
}

void TForm1::showThisComputer()
{
    const SleepWatcher *sleep = thisComputer_->sleepWatcher();
    const OnlineWatcher *online = thisComputer_->onlineWatcher();
    QStringList lines;
    // The sleep state picks the first line; the online watcher is consulted only when awake, so
    // offline is not reported while sleeping or waking.
    switch (sleep->state()) {
    case SleepWatcher::State::Sleeping:
        lines << QStringLiteral("Going to sleep: the checks are paused.");
        break;
    case SleepWatcher::State::WakingUp:
        lines << QStringLiteral("Just woke up: failed checks do not count yet.");
        break;
    case SleepWatcher::State::Awake:
        lines << (online->offline() ? QStringLiteral("Offline: failed checks do not count until the network is back.")
                                    : QStringLiteral("Awake and online."));
        break;
    }
    if (!sleep->hasSleepInformation())
        lines << QStringLiteral("No word of sleep from the system: a wake is told by the clocks.");
    if (!thisComputer_->clockJump().isEmpty())
        lines << thisComputer_->clockJump();
    // The plain lines are joined with spaces and escaped before any HTML is appended, so a
    // clock-jump message cannot inject markup; each problem gets its own line, escaped too, in the
    // colour slotColor gives for SlotState::AllFailed.
    QString text = lines.join(u' ').toHtmlEscaped();
    // A reference host the user typed wrong must not pass unnoticed: the
    // rule would then be off without a word.
    for (const QString &problem : thisComputer_->problems())
        text += QStringLiteral("<br><span style=\"color:%1\">%2</span>")
                    .arg(slotColor(SlotState::AllFailed, palette()).name(), problem.toHtmlEscaped());
    thisComputerText->setText(text);
}
