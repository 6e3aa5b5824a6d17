#pragma once
#include "net/failure_messages.h"

#include <QString>

namespace corvane {

// The text of a failure notice, shown in the balloon and sent by mail:
// a fixed sentence, CR LF, and the failure's message in parentheses.
inline QString failureTextFor(const QString &message)
{
    return FailureMessages::checkFailed() + QStringLiteral("\r\n(") + message + QLatin1Char(')');
}

} // namespace corvane
