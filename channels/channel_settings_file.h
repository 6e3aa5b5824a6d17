#pragma once
// The channels in the settings file: "Channels" in "Corvane" lists their
// ids in order, and each channel is a section "Channel <id>" (ids as for
// monitors):
//
//   [Corvane]
//   Channels=phone,ops
//   [Channel phone]
//   Kind=ntfy
//   Name=My phone
//   Topic=corvane-7f3a
//   Enabled=1
//
// Header lines, body and message templates may hold line breaks: in the
// file a line break is written "\n" and a backslash "\\". A channel's
// secret is never written here (channel_secret_store.h).
#include "channels/channel_settings.h"

#include <QList>
#include <QString>
#include <QStringList>

struct ChannelList
{
    // At most this many channels are read; a longer list keeps the rest
    // unread (and a save writes only the channels it holds).
    static constexpr qsizetype maxChannels = 100;

    QList<ChannelSettings> channels;
    // Why listed channels were skipped, one line each (also on stderr).
    QStringList skipped;
};

namespace corvane {

QString channelSection(const QString &id);

// Every listed channel that can be read; a listed id that is no id, comes
// twice, has no section or names no known kind is skipped with a line on
// stderr. A missing or unreadable file gives none. Writes nothing.
ChannelList loadChannels(const QString &path);

// Writes the list and every channel's section, and removes the sections
// of channels the file listed and `channels` no longer holds; the rest of
// the file stays as it is. Returns an empty string, or "Unable to write to
// <path>." when nothing was written.
QString saveChannels(const QString &path, const QList<ChannelSettings> &channels);

// The file's form of a text that may hold line breaks, and back.
QString escapeLines(const QString &text);
QString unescapeLines(const QString &text);

} // namespace corvane
