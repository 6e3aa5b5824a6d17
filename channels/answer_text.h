#pragma once
// A service's answer as the user may read it: bounded, freed of control
// characters, and with the channel's secret masked wherever the service
// echoed it back (as it stands, percent-encoded or JSON-escaped).
#include <QByteArray>
#include <QString>

namespace corvane {

// The longest answer shown in a test's box.
inline constexpr qsizetype kMaxAnswerShown = 2000;

QString maskSecret(QString text, const QString &secret);
// The answer's body for the box: line breaks kept, other control
// characters replaced, cut to kMaxAnswerShown, the secret masked.
QString answerExcerpt(const QByteArray &body, const QString &secret);

} // namespace corvane
