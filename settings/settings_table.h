#pragma once
// Every setting of the settings file, one row each, in the order the load
// reads them and the save writes them. The rows make StoredSettings and
// drive the load, the save, the defaults and the test printer; the window's
// second table (tform1_settings.cpp) binds each setting to its control.
//
// A row: X(scope, key in the file, member of StoredSettings, kind, default, lowest, highest)
// Scope
//   Program  one for the whole program: only in the section "Corvane"
//   Monitor  one per monitor: the first monitor's in "Corvane", each
//            further monitor's in its own section "Monitor <id>"
// Kind
//   Text     a text, written as it stands
//   Secret   a text that the credential store keeps: read from the file
//            when someone put it there by hand, never written to it
//   Integer  a whole number within its range; a stored value outside it
//            reads as the default, as an unreadable one does (0 or -1 may
//            mean "off" or "keep nothing" to the user who wrote it, and must
//            not quietly turn into the nearest bound), and the next save
//            writes the default back
//   Clamped  a whole number that its control clamps into the range: a
//            stored value outside it is kept as stored for the control
//   Boolean  written as 1 or 0
//   OptionalText  a text written only when it is not empty: an empty one
//            removes its key, so thirty unused condition keys do not
//            fill every monitor's section
// New settings go at the end: an older program keeps the keys it does not
// know, and an older file gives the new settings their defaults. The list of
// further monitors ("Monitors") is written after all of them
// (settings_file.h).
#include <QString>

// A monitor's conditions (what counts as up) and its conditions for slow,
// one condition string each (check/conditions/condition_parser.h).
#define CORVANE_CONDITION_SETTINGS(X)                                                                                  \
    X(Monitor, Condition1, condition1, OptionalText, QString(), 0, 0)                                                  \
    X(Monitor, Condition2, condition2, OptionalText, QString(), 0, 0)                                                  \
    X(Monitor, Condition3, condition3, OptionalText, QString(), 0, 0)                                                  \
    X(Monitor, Condition4, condition4, OptionalText, QString(), 0, 0)                                                  \
    X(Monitor, Condition5, condition5, OptionalText, QString(), 0, 0)                                                  \
    X(Monitor, Condition6, condition6, OptionalText, QString(), 0, 0)                                                  \
    X(Monitor, Condition7, condition7, OptionalText, QString(), 0, 0)                                                  \
    X(Monitor, Condition8, condition8, OptionalText, QString(), 0, 0)                                                  \
    X(Monitor, Condition9, condition9, OptionalText, QString(), 0, 0)                                                  \
    X(Monitor, Condition10, condition10, OptionalText, QString(), 0, 0)                                                \
    X(Monitor, Condition11, condition11, OptionalText, QString(), 0, 0)                                                \
    X(Monitor, Condition12, condition12, OptionalText, QString(), 0, 0)                                                \
    X(Monitor, Condition13, condition13, OptionalText, QString(), 0, 0)                                                \
    X(Monitor, Condition14, condition14, OptionalText, QString(), 0, 0)                                                \
    X(Monitor, Condition15, condition15, OptionalText, QString(), 0, 0)                                                \
    X(Monitor, Condition16, condition16, OptionalText, QString(), 0, 0)                                                \
    X(Monitor, Condition17, condition17, OptionalText, QString(), 0, 0)                                                \
    X(Monitor, Condition18, condition18, OptionalText, QString(), 0, 0)                                                \
    X(Monitor, Condition19, condition19, OptionalText, QString(), 0, 0)                                                \
    X(Monitor, Condition20, condition20, OptionalText, QString(), 0, 0)                                                \
    X(Monitor, Degraded1, degraded1, OptionalText, QString(), 0, 0)                                                    \
    X(Monitor, Degraded2, degraded2, OptionalText, QString(), 0, 0)                                                    \
    X(Monitor, Degraded3, degraded3, OptionalText, QString(), 0, 0)                                                    \
    X(Monitor, Degraded4, degraded4, OptionalText, QString(), 0, 0)                                                    \
    X(Monitor, Degraded5, degraded5, OptionalText, QString(), 0, 0)                                                    \
    X(Monitor, Degraded6, degraded6, OptionalText, QString(), 0, 0)                                                    \
    X(Monitor, Degraded7, degraded7, OptionalText, QString(), 0, 0)                                                    \
    X(Monitor, Degraded8, degraded8, OptionalText, QString(), 0, 0)                                                    \
    X(Monitor, Degraded9, degraded9, OptionalText, QString(), 0, 0)                                                    \
    X(Monitor, Degraded10, degraded10, OptionalText, QString(), 0, 0)

#define CORVANE_SETTINGS(X)                                                                                            \
    X(Monitor, URL, url, Text, QStringLiteral("localhost:80"), 0, 0)                                                   \
    X(Program, To, mailTo, Text, QString(), 0, 0)                                                                      \
    X(Program, SMTP, smtpServer, Text, QString(), 0, 0)                                                                \
    X(Program, From, mailFrom, Text, QString(), 0, 0)                                                                  \
    X(Program, Subject, subject, Text, QStringLiteral("Mail from Corvane"), 0, 0)                                      \
    X(Program, Auth, authentication, Boolean, false, 0, 1)                                                             \
    X(Program, UserName, userName, Text, QString(), 0, 0)                                                              \
    X(Program, Password, password, Secret, QString(), 0, 0)                                                            \
    X(Monitor, Interval, interval, Clamped, 600, 10, 3600)                                                             \
    X(Program, Minimize, minimizeToTray, Boolean, false, 0, 1)                                                         \
    X(Program, StartMin, startMinimized, Boolean, false, 0, 1)                                                         \
    X(Program, Enable, enableMail, Boolean, true, 0, 1)                                                                \
    X(Monitor, Stop, stopOnError, Boolean, true, 0, 1)                                                                 \
    X(Monitor, FailuresBeforeNotice, failuresBeforeNotice, Integer, 1, 1, 20)                                          \
    X(Monitor, NoticeOnRecovery, noticeOnRecovery, Boolean, false, 0, 1)                                               \
    X(Monitor, RemindEveryHours, remindEveryHours, Integer, 0, 0, 168)                                                 \
    X(Monitor, CertificateWarningDays, certificateWarningDays, Integer, 14, 0, 365)                                    \
    X(Program, HistoryDays, historyDays, Integer, 400, 1, 3650)                                                        \
    X(Monitor, NotifyEveryCheck, notifyEveryCheck, Boolean, true, 0, 1)                                                \
    X(Monitor, Name, name, Text, QString(), 0, 0)                                                                      \
    X(Monitor, Checking, checking, Boolean, false, 0, 1)                                                               \
    X(Program, ResumeGraceSeconds, resumeGraceSeconds, Integer, 30, 0, 600)                                            \
    X(Program, ReferenceHosts, referenceHosts, Text, QString(), 0, 0)                                                  \
    X(Monitor, Local, local, Boolean, false, 0, 1)                                                                     \
    X(Program, MetricsAddress, metricsAddress, Text, QString(), 0, 0)                                                  \
    X(Program, MetricsLabels, metricsLabels, Text, QString(), 0, 0)                                                    \
    X(Program, MetricsUser, metricsUser, Text, QString(), 0, 0)                                                        \
    X(Monitor, Notify, notify, Text, QStringLiteral("all"), 0, 0)                                                      \
    CORVANE_CONDITION_SETTINGS(X)

enum class SettingScope { Program, Monitor };

enum class SettingKind { Text, Secret, Integer, Clamped, Boolean, OptionalText };

template <SettingKind> struct SettingValue;
template <> struct SettingValue<SettingKind::Text>
{
    using Type = QString;
};
template <> struct SettingValue<SettingKind::OptionalText>
{
    using Type = QString;
};
template <> struct SettingValue<SettingKind::Secret>
{
    using Type = QString;
};
template <> struct SettingValue<SettingKind::Integer>
{
    using Type = int;
};
template <> struct SettingValue<SettingKind::Clamped>
{
    using Type = int;
};
template <> struct SettingValue<SettingKind::Boolean>
{
    using Type = bool;
};
