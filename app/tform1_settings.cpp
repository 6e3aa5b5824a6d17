// The window's second settings table: which control shows each setting.
// The load puts the settings into the controls in this order (a check box
// whose state changes runs its click handler); the save reads them back.
// The program's settings are loaded once; a monitor's settings show the
// selected monitor and go back into it at each edit.
#include "app/notify_button.h"
#include "app/spin_edit.h"
#include "app/tform1.h"
#include "check/monitor_set.h"
#include "settings/settings_store.h"

#include "app/monitor_list_model.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

#include <variant>

namespace {

// Pairs a StoredSettings field with the form's control member. Value and Control together pick the
// put and take overloads used for that row.
template <typename Value, typename Control> struct Binding
{
    Value StoredSettings::*member;
    Control *TForm1::*control;
};
using ControlBinding = std::variant<Binding<QString, QLineEdit>, Binding<bool, QCheckBox>, Binding<int, SpinEdit>,
                                    Binding<int, QSpinBox>, Binding<QString, NotifyButton>>;

// The load and the save both walk this table top to bottom. Whether an entry is a program or a
// monitor setting comes from the settings table through rowOf, not from anything written here.
const ControlBinding controlTable[] = {
    Binding<QString, QLineEdit>{&StoredSettings::url, &TForm1::Edit1},
    Binding<QString, QLineEdit>{&StoredSettings::mailTo, &TForm1::MailTo},
    Binding<QString, QLineEdit>{&StoredSettings::smtpServer, &TForm1::Server},
    Binding<QString, QLineEdit>{&StoredSettings::mailFrom, &TForm1::MailFrom},
    Binding<QString, QLineEdit>{&StoredSettings::subject, &TForm1::Subject},
    Binding<bool, QCheckBox>{&StoredSettings::authentication, &TForm1::Authentication},
    Binding<QString, QLineEdit>{&StoredSettings::userName, &TForm1::UserName},
    Binding<QString, QLineEdit>{&StoredSettings::password, &TForm1::Password},
    Binding<int, SpinEdit>{&StoredSettings::interval, &TForm1::SpinEdit1},
    Binding<bool, QCheckBox>{&StoredSettings::minimizeToTray, &TForm1::cbMinimize},
    Binding<bool, QCheckBox>{&StoredSettings::startMinimized, &TForm1::cbStart},
    Binding<bool, QCheckBox>{&StoredSettings::enableMail, &TForm1::cbEnable},
    Binding<bool, QCheckBox>{&StoredSettings::stopOnError, &TForm1::cbStop},
    Binding<int, QSpinBox>{&StoredSettings::failuresBeforeNotice, &TForm1::failuresBeforeNoticeBox},
    Binding<bool, QCheckBox>{&StoredSettings::noticeOnRecovery, &TForm1::noticeOnRecoveryBox},
    Binding<int, QSpinBox>{&StoredSettings::remindEveryHours, &TForm1::remindEveryHoursBox},
    Binding<int, QSpinBox>{&StoredSettings::certificateWarningDays, &TForm1::certificateWarningDaysBox},
    Binding<bool, QCheckBox>{&StoredSettings::notifyEveryCheck, &TForm1::notifyEveryCheckBox},
    Binding<QString, QLineEdit>{&StoredSettings::name, &TForm1::nameBox},
    Binding<bool, QCheckBox>{&StoredSettings::local, &TForm1::localBox},
    Binding<QString, NotifyButton>{&StoredSettings::notify, &TForm1::notifyButton},
    Binding<int, QSpinBox>{&StoredSettings::resumeGraceSeconds, &TForm1::resumeGraceBox},
    Binding<QString, QLineEdit>{&StoredSettings::referenceHosts, &TForm1::referenceHostsBox},
};

// Overload resolution on the control type picks the writer; the template serves both SpinEdit and
// QSpinBox, since each has setValue.
void put(QLineEdit *box, const QString &text)
{
    box->setText(text);
}
void put(NotifyButton *button, const QString &notify)
{
    button->setNotify(notify);
}
void put(QCheckBox *box, bool ticked)
{
    box->setChecked(ticked);
}
template <typename Spin> void put(Spin *box, int value)
{
    box->setValue(value);
}

// These readers mirror the put overloads, so a value read back has the same type as the field it
// goes into.
QString take(const QLineEdit *box)
{
    return box->text();
}
QString take(const NotifyButton *button)
{
    return button->notify();
}
bool take(const QCheckBox *box)
{
    return box->isChecked();
}
template <typename Spin> int take(const Spin *box)
{
    return box->value();
}

// The table row of `member`.
template <typename Value> SettingRow rowOf(Value StoredSettings::*member)
{
    // Finds the field's row by comparing addresses: it walks every setting of a default
    // StoredSettings and keeps the row whose value sits at the member's address. A member not
    // found gives a value-initialized SettingRow. Each call walks the whole table, once per
    // binding on every load, show and store.
    StoredSettings values;
    const void *wanted = &(values.*member);
    SettingRow found{};
    forEachSetting(values, [&](const SettingRow &row, const auto &value) {
        if (static_cast<const void *>(&value) == wanted)
            found = row;
    });
    return found;
}

template <typename B> bool inScope(const B &binding, SettingScope scope)
{
    return rowOf(binding.member).scope == scope;
}

} // namespace

// Only bindings with a spin box get a range, set from the row's lowest and highest values; if
// constexpr drops the other kinds at compile time.
void TForm1::applySettingRanges()
{
    for (const ControlBinding &binding : controlTable) {
        std::visit(
            [this](const auto &b) {
                using B = std::decay_t<decltype(b)>;
                if constexpr (std::is_same_v<B, Binding<int, SpinEdit>> || std::is_same_v<B, Binding<int, QSpinBox>>) {
                    const SettingRow row = rowOf(b.member);
                    (this->*b.control)->setRange(row.lowest, row.highest);
                }
            },
            binding);
    }
}

// Reads the whole file, fills the program-scope controls and loads the monitors into the set, then
// selects row 0. Selecting that row fills the monitor-scope controls through showSelectedMonitor.
// front() requires the loaded list to hold at least one monitor.
void TForm1::loadSettings()
{
    settingsStore_ = std::make_unique<SettingsStore>(settingsPath_);
    loaded_ = settingsStore_->loadAll();
    const StoredSettings values = storedSettings(loaded_.program, loaded_.monitors.front());
    for (const ControlBinding &binding : controlTable) {
        std::visit(
            [&](const auto &b) {
                if (inScope(b, SettingScope::Program))
                    put(this->*b.control, values.*b.member);
            },
            binding);
    }
    // The stored password is asked for only when the file gave none.
    if (values.password.isEmpty()) {
        // The store answers later; a password typed meanwhile wins.
        settingsStore_->loadPassword(this, [this](const QString &password) {
            if (Password->text().isEmpty())
                Password->setText(password);
        });
    }

    // Ids of the file's monitors, read or not, are never given out again.
    QStringList used;
    for (const MonitorSettings &monitor : std::as_const(loaded_.monitors))
        used << monitor.id;
    for (const QString &id : loaded_.unreadMonitors.split(u','))
        used << id.trimmed();
    // The ids are marked before any monitor is added, so the freshIds call below cannot hand one
    // of them out.
    monitors_->markIdsUsed(used);
    listModel_->beginBulkChange();
    for (qsizetype i = 0; i < loaded_.monitors.size(); ++i) {
        MonitorSettings monitor = loaded_.monitors[i];
        // The first monitor's section names no id; it gets one for this run.
        if (i == 0)
            monitor.id = freshIds(1).constFirst();
        monitors_->add(monitor);
    }
    listModel_->endBulkChange();
    if (loaded_.unreadMonitorCount > 0) {
        unreadMonitorsText->setText(
            QStringLiteral("The settings file lists %1 more monitors than the %2 Corvane reads; they stay in the "
                           "file unread.")
                .arg(loaded_.unreadMonitorCount)
                .arg(SettingsFileContents::maxMonitors));
        unreadMonitorsText->show();
    }
    selectRows({0});
}

// Fills only the monitor-scope controls from the selected monitor, then refreshes the interval
// display and the conditions summary. A default ProgramSettings is enough, because program-scope
// rows are skipped.
void TForm1::showSelectedMonitor()
{
    const MonitorRunner *runner = selectedRunner();
    const StoredSettings values = storedSettings(ProgramSettings{}, runner->settings());
    // While this is set, storeSelectedMonitor returns at once, so controls that are only half
    // filled are never written back into the monitor.
    showingMonitor_ = true;
    for (const ControlBinding &binding : controlTable) {
        std::visit(
            [&](const auto &b) {
                if (inScope(b, SettingScope::Monitor))
                    put(this->*b.control, values.*b.member);
            },
            binding);
    }
    showingMonitor_ = false;
    SpinEdit1Change();
    showConditionsSummary();
}

// Writes the monitor-scope controls back into the selected monitor, starting from its current
// settings so that fields without a control keep their values. The id and the checking state come
// from before, not from the controls. Nothing happens while the controls are being filled or
// before the list model exists.
void TForm1::storeSelectedMonitor()
{
    if (showingMonitor_ || !listModel_)
        return;
    MonitorRunner *runner = selectedRunner();
    const MonitorSettings &before = runner->settings();
    StoredSettings values = storedSettings(ProgramSettings{}, before);
    for (const ControlBinding &binding : controlTable) {
        std::visit(
            [&](const auto &b) {
                if (inScope(b, SettingScope::Monitor))
                    values.*b.member = take(this->*b.control);
            },
            binding);
    }
    MonitorSettings after = firstMonitor(values);
    after.id = before.id;
    after.checking = before.checking;
    runner->setSettings(after);
    listModel_->refresh(after.id);
}

// Starts from the loaded contents so that parts not rebuilt here are carried over unchanged.
// Program-scope values are read from the controls, and the monitors are taken from the set in list
// order. Monitor-scope controls are not read here, because storeSelectedMonitor has already put
// them into the runner.
SettingsFileContents TForm1::settingsFromControls() const
{
    SettingsFileContents contents = loaded_;
    StoredSettings values = storedSettings(loaded_.program, MonitorSettings{});
    for (const ControlBinding &binding : controlTable) {
        std::visit(
            [&](const auto &b) {
                if (inScope(b, SettingScope::Program))
                    values.*b.member = take(this->*b.control);
            },
            binding);
    }
    contents.program = programSettings(values);
    contents.monitors.clear();
    contents.monitors.reserve(monitors_->size());
    for (qsizetype i = 0; i < monitors_->size(); ++i) {
        const MonitorRunner *runner = monitors_->at(static_cast<int>(i));
        MonitorSettings monitor = runner->settings();
        // The state as it is, not as it was read: a monitor that is on stays
        // on across a restart.
        monitor.checking = runner->checking();
        contents.monitors << monitor;
    }
    return contents;
}
