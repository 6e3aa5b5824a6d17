/*
 * Gives the trimmed url, or the kind's default when that is blank.
 */
#include "channels/channel_settings.h"

QString ChannelSettings::effectiveUrl() const
{
    const QString typed = url.trimmed();
    return typed.isEmpty() ? corvane::defaultChannelUrl(kind) : typed;
}
