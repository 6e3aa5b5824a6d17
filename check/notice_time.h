#pragma once
// A moment as a notice names it: the local time with its offset from UTC,
// "2026-10-25 02:30:00 +01:00". Without the offset the hour after the end of
// daylight saving happens twice and a reader cannot tell which is meant.
#include <QDateTime>
#include <QString>
#include <QTimeZone>

namespace corvane {

QString noticeTime(const QDateTime &at, const QTimeZone &zone = QTimeZone::systemTimeZone());

} // namespace corvane
