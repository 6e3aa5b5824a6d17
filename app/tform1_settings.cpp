// The window's second settings table: which control shows each setting.
// The load puts the settings into the controls in this order (a check box
// whose state changes runs its click handler); the save reads them back.
#include "app/spin_edit.h"
#include "app/tform1.h"
#include "settings/settings_store.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QSpinBox>

#include <variant>

namespace {

template <typename Value, typename Control> struct Binding
{
    Value StoredSettings::*member;
    Control *TForm1::*control;
};
using ControlBinding = std::variant<Binding<QString, QLineEdit>, Binding<bool, QCheckBox>, Binding<int, SpinEdit>,
                                    Binding<int, QSpinBox>>;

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
};

void put(QLineEdit *box, const QString &text)
{
    box->setText(text);
}
void put(QCheckBox *box, bool ticked)
{
    box->setChecked(ticked);
}
template <typename Spin> void put(Spin *box, int value)
{
    box->setValue(value);
}

QString take(const QLineEdit *box)
{
    return box->text();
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
    StoredSettings values;
    const void *wanted = &(values.*member);
    SettingRow found{};
    forEachSetting(values, [&](const SettingRow &row, const auto &value) {
        if (static_cast<const void *>(&value) == wanted)
            found = row;
    });
    return found;
}

} // namespace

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

void TForm1::loadSettings()
{
    settingsStore_ = std::make_unique<SettingsStore>(settingsPath_);
    const StoredSettings values = settingsStore_->load();
    // Settings that have no control are written back as they were read.
    loaded_ = values;
    for (const ControlBinding &binding : controlTable)
        std::visit([&](const auto &b) { put(this->*b.control, values.*b.member); }, binding);
    if (values.password.isEmpty()) {
        // The store answers later; a password typed meanwhile wins.
        settingsStore_->loadPassword(this, [this](const QString &password) {
            if (Password->text().isEmpty())
                Password->setText(password);
        });
    }
}

StoredSettings TForm1::settingsFromControls() const
{
    StoredSettings values = loaded_;
    for (const ControlBinding &binding : controlTable)
        std::visit([&](const auto &b) { values.*b.member = take(this->*b.control); }, binding);
    return values;
}
