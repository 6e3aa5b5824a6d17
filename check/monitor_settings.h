#pragma once
// MonitorSettings: what the user chose for one monitor, as a value. The
// program's own settings (mail, tray, history) are not here.
#include "check/alert_policy.h"

#include <QString>
#include <QStringList>

#include <chrono>

struct MonitorSettings
{
    // Fixed for the monitor's life; see monitor_ids.h.
    QString id;
    // What the list shows; empty shows the host.
    QString name;
    // The URL text as typed; the check puts "http://" in front unless it
    // names "https://".
    QString url;
    // From one check to the next. A running cycle keeps the interval it
    // started with; a change takes effect at the next start.
    std::chrono::milliseconds interval{600000};
    // A failure notice stops this monitor's checking.
    bool stopOnError = true;
    // When failures become notices. Its stopOnError and interval are not
    // read: the runner sets them from the fields above at each check.
    AlertSettings alerts;
    // Days before a certificate's expiry from which a check warns; 0 never.
    int certificateWarningDays = 14;
    // Was checking at the last close, so starts checking at the next start.
    bool checking = false;
    // A server on this computer's own network: its failures alarm even when
    // the reference hosts say the internet is out of reach.
    bool local = false;
    // What counts as up (Condition1...), each a condition string, and what
    // makes a successful check slow (Degraded1...). Entry i is key i + 1;
    // an empty entry is a key left empty. No conditions: any 2xx is up.
    QStringList conditions;
    QStringList degraded;
    // The channels its notices go to: "all" the enabled ones, empty none,
    // otherwise their ids between commas.
    QString notify = QStringLiteral("all");
};
