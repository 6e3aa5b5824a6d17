#pragma once
// Message templates: a text with {name}, {url}, {host}, {kind}, {message},
// {time}, {latency_ms} and {status} in it, filled from a notice in one pass.
// Each value is escaped for the place it lands in, so that a server's words
// can add no quote, tag, header or query of their own; a value is never
// read as a template again, and a brace that opens no known name stays as
// it is.
#include "channels/channel_notice.h"

#include <QString>

enum class TemplateEscape {
    None,    // plain text that goes into JSON afterwards as a whole
    Json,    // inside a JSON document: a string's content (numbers as such)
    Html,    // Telegram's HTML
    Percent, // a URL's path or query
    Slack,   // Slack's mrkdwn: & < > as entities
};

namespace corvane {

// The notice's values as the templates name them, unescaped.
QString templateValue(const ChannelNotice &notice, QStringView name);
// The notice's text with line ends as "\n".
QString noticeMessage(const ChannelNotice &notice);
// The monitor's name, or its host when it has none.
QString noticeMonitorName(const ChannelNotice &notice);
// The monitor's address as a link: "http://" in front when it names no scheme.
QString noticeLink(const ChannelNotice &notice);

QString escapeFor(TemplateEscape escape, const QString &value);
QString expandTemplate(const QString &text, const ChannelNotice &notice, TemplateEscape escape);

// `text` cut so that it holds at most `maxChars` UTF-16 units, ending in
// "…" when cut; a surrogate pair is never split.
QString fitText(const QString &text, qsizetype maxChars);
// The same for a limit in UTF-8 bytes.
QString fitUtf8(const QString &text, qsizetype maxBytes);

} // namespace corvane
