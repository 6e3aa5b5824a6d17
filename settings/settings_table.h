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
// New settings go at the end: an older program keeps the keys it does not
// know, and an older file gives the new settings their defaults. The list of
// further monitors ("Monitors") is written after all of them
// (settings_file.h).
#include <QString>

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
    X(Monitor, Notify, notify, Text, QStringLiteral("all"), 0, 0)

enum class SettingScope { Program, Monitor };

enum class SettingKind { Text, Secret, Integer, Clamped, Boolean };

template <SettingKind> struct SettingValue;
template <> struct SettingValue<SettingKind::Text>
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
