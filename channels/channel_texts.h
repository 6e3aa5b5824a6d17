/*
 * Each function builds one finished sentence with QString::arg from only the variable parts the
 * caller passes, and keeps no state. Where a count changes the grammar (dropped notices, channel
 * count), the function picks the wording itself so callers never build plurals.
 */
#pragma once
// The texts of the channels that the user reads: in the Channels window, in
// a test's answer box, in the status band and on stderr. Written once, here.
#include <QString>

#include <chrono>

namespace corvane::ChannelTexts {

inline QString testTitle()
{
    return QStringLiteral("Corvane Test");
}

inline QString testMessage()
{
    return QStringLiteral("This is a test notice from Corvane. If you can read it, the channel works.");
}

// Heads the first notice sent after the queue had to drop some.
inline QString droppedBefore(int count)
{
    // A count of exactly 1 gets the singular sentence; any other count, including 0, takes the
    // plural form with the number filled into %1.
    return count == 1 ? QStringLiteral("(1 earlier notice was dropped: the channel's queue was full.)")
                      : QStringLiteral("(%1 earlier notices were dropped: the channel's queue was full.)").arg(count);
}

inline QString noAddress()
{
    return QStringLiteral("The channel has no address (URL).");
}

inline QString badAddress(const QString &url)
{
    // The address is put between the quotes as given, so the user sees exactly what was typed.
    return QStringLiteral("The channel's address \"%1\" is no http:// or https:// address.").arg(url);
}

inline QString missing(const QString &what)
{
    return QStringLiteral("The channel needs %1.").arg(what);
}

inline QString badHeader(const QString &line)
{
    return QStringLiteral("The header line \"%1\" is not of the form \"Name: value\".").arg(line);
}

inline QString badMethod(const QString &method)
{
    return QStringLiteral("\"%1\" is no HTTP method.").arg(method);
}

inline QString badPriority(const QString &priority, int lowest, int highest)
{
    // Chained arg calls fill %1, %2 and %3 in turn: ("x", 1, 5) gives "The priority "x" is not a
    // whole number from 1 to 5."
    return QStringLiteral("The priority \"%1\" is not a whole number from %2 to %3.")
        .arg(priority)
        .arg(lowest)
        .arg(highest);
}

inline QString controlCharacter(const QString &what)
{
    return QStringLiteral("The %1 holds a control character.").arg(what);
}

inline QString timedOut(std::chrono::milliseconds limit)
{
    // duration<double> turns the milliseconds into seconds with a fraction, and arg(double) prints
    // it in its shortest form: 1500 ms reads "1.5", 30000 ms reads "30".
    return QStringLiteral("No answer within %1 seconds.").arg(std::chrono::duration<double>(limit).count());
}

// A delivery's outcome as the status band and the list show it.
inline QString delivered(int status)
{
    return QStringLiteral("Delivered (HTTP %1)").arg(status);
}

inline QString refused(int status, const QString &reason)
{
    // An empty reason drops the trailing space as well: (404, "") gives "Refused: HTTP 404", and
    // (404, "Not Found") gives "Refused: HTTP 404 Not Found".
    return reason.isEmpty() ? QStringLiteral("Refused: HTTP %1").arg(status)
                            : QStringLiteral("Refused: HTTP %1 %2").arg(status).arg(reason);
}

inline QString notDelivered(const QString &why)
{
    return QStringLiteral("Not delivered: %1").arg(why);
}

inline QString willRetry(const QString &why, int seconds)
{
    return QStringLiteral("%1; trying again in %2 s").arg(why).arg(seconds);
}

inline QString notYetUsed()
{
    return QStringLiteral("Not used yet");
}

inline QString disabled()
{
    return QStringLiteral("Disabled");
}

inline QString statusBand(const QString &channel, const QString &outcome)
{
    // The two-argument arg fills both places in one pass, so a "%2" inside the channel's name
    // stays literal instead of taking the outcome.
    return QStringLiteral("Channel \"%1\": %2").arg(channel, outcome);
}

inline QString channelCount(int count)
{
    // Zero gets a phrase without a number, so the count never reads "0 channels".
    if (count == 0)
        return QStringLiteral("none set up");
    return count == 1 ? QStringLiteral("1 channel") : QStringLiteral("%1 channels").arg(count);
}

inline QString notDeliveredAtExit(const QString &channel, const QString &title)
{
    // The title fills %1 and the channel %2, the order the sentence names them, which is the
    // reverse of the parameter order.
    return QStringLiteral("the notice \"%1\" was not delivered to the channel \"%2\" before the program ended.")
        .arg(title, channel);
}

inline QString testAnswer(const QString &channel, const QString &outcome, const QString &answer)
{
    QString text = QStringLiteral("Test notice to \"%1\": %2").arg(channel, outcome);
    // The service's answer follows a blank line only when there is one; otherwise the text ends
    // with the outcome.
    if (!answer.isEmpty())
        text += QStringLiteral("\n\nThe service answered:\n") + answer;
    return text;
}

inline QString skippedChannel(const QString &what)
{
    // The argument completes a sentence that begins with "the channel list", so it should read on
    // from those words.
    return QStringLiteral("the channel list %1; it is skipped.").arg(what);
}

inline QString secretStoreFailed(const QString &channel, const QString &error)
{
    return QStringLiteral("The secret of the channel \"%1\" could not be kept in the credential store: %2")
        .arg(channel, error);
}

// Where a secret stood in a service's answer.
inline QString maskedSecret()
{
    return QStringLiteral("••••••");
}

} // namespace corvane::ChannelTexts
