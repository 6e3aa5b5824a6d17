#pragma once
#include <QString>

// The text of a failure notice, shown in the balloon and sent by mail:
// a fixed sentence, CR LF, and the failure's message in parentheses.
inline QString failureTextFor(const QString &message)
{
    return QStringLiteral("Corvane has been unable to retrieve the image from the specified url.\r\n(") + message
        + QLatin1Char(')');
}
