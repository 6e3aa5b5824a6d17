#pragma once
// The texts of the status band and of the tray icon's tooltip, made from what
// the monitor reports. Times are shown in the user's local time.
#include "check/check_result.h"
#include "check/recent_checks.h"
#include "mail/mail_outcome.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

// "04:31:07  OK in 12 ms", or "04:31:07  failed after 120 ms" with the
// failure's message on the lines below; "No check yet." before the first.
QString lastCheckText(const std::optional<CheckResult> &last);
QString failuresInRowText(int failures);
// "99.3 % of 143 checks", or "No check in the last 24 hours."
QString uptimeText(const std::optional<Uptime> &uptime);
// "Sent at 04:31:09", "Not sent at 04:31:09: <why>", "No mail notice yet.";
// a login that went in the clear is said after it.
QString lastMailText(const std::optional<MailOutcome> &last);

// The last certificate warning, or "No warning." while there is none.
QString certificateText(const QString &warning);

// Two or three lines for the tray icon's tooltip.
QString trayHintText(const std::optional<CheckResult> &last, int failuresInRow, const std::optional<Uptime> &uptime);

// The tray icon's tooltip with several monitors: "Corvane: <n> of <m> up",
// then the failing monitors' names, at most five, the rest counted.
// `notChecked`, when not empty, is a line on the monitors whose last check
// did not count ("Not checked: this computer is offline").
QString trayHintText(int up, int total, const QStringList &failing, const QString &notChecked = {});
