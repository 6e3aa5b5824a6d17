/*
 * Fills a template from a ChannelNotice in one left-to-right scan: each known {name} is looked up
 * with templateValue and then escaped by escapeFor for the place it lands in. The host, link and
 * message helpers derive values from the notice's raw fields. fitText and fitUtf8 then cut a
 * finished text to a limit in UTF-16 units or UTF-8 bytes, ending it with an ellipsis.
 */
#include "channels/message_template.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

#include <algorithm>
#include <array>

namespace {

// The only names expandTemplate replaces; braces around any other text are copied as they stand.
// Each entry has its own branch in templateValue.
constexpr std::array<QStringView, 8> names{u"name",    u"url",  u"host",       u"kind",
                                           u"message", u"time", u"latency_ms", u"status"};

bool isNumberName(QStringView name)
{
    // These two come from optional numbers and are empty when absent, so JSON output needs null in
    // their place.
    return name == u"latency_ms" || name == u"status";
}

QString hostOf(const QString &url)
{
    const QString link = url.contains(QStringLiteral("://")) ? url : QStringLiteral("http://") + url;
    return QUrl(link, QUrl::TolerantMode).host();
}

} // namespace

namespace corvane {

ChannelNoticeKind channelKindFor(NoticeKind kind)
{
    // Both recovery kinds share one channel kind. The return after the switch covers a value
    // outside the enum.
    switch (kind) {
    case NoticeKind::Failure:
        return ChannelNoticeKind::Failure;
    case NoticeKind::Reminder:
        return ChannelNoticeKind::Reminder;
    case NoticeKind::Recovery:
    case NoticeKind::SlowRecovery:
        return ChannelNoticeKind::Recovery;
    case NoticeKind::CertificateWarning:
        return ChannelNoticeKind::Certificate;
    case NoticeKind::SlowWarning:
        return ChannelNoticeKind::Slow;
    }
    return ChannelNoticeKind::Failure;
}

QString channelNoticeKindName(ChannelNoticeKind kind)
{
    switch (kind) {
    case ChannelNoticeKind::Failure:
        return QStringLiteral("failure");
    case ChannelNoticeKind::Reminder:
        return QStringLiteral("reminder");
    case ChannelNoticeKind::Recovery:
        return QStringLiteral("recovery");
    case ChannelNoticeKind::Certificate:
        return QStringLiteral("certificate");
    case ChannelNoticeKind::Slow:
        return QStringLiteral("slow");
    case ChannelNoticeKind::Test:
        return QStringLiteral("test");
    }
    return QString();
}

QString noticeMessage(const ChannelNotice &notice)
{
    QString text = notice.text;
    // Only CR LF pairs become LF; a lone CR stays.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

QString noticeMonitorName(const ChannelNotice &notice)
{
    return notice.monitorName.isEmpty() ? hostOf(notice.monitorUrl) : notice.monitorName;
}

QString noticeLink(const ChannelNotice &notice)
{
    QString url = notice.monitorUrl.trimmed();
    if (url.isEmpty() || url.contains(QStringLiteral("://")))
        return url;
    return QStringLiteral("http://") + url;
}

QString templateValue(const ChannelNotice &notice, QStringView name)
{
    if (name == u"name")
        return noticeMonitorName(notice);
    if (name == u"url")
        return notice.monitorUrl;
    if (name == u"host")
        return hostOf(notice.monitorUrl);
    if (name == u"kind")
        return channelNoticeKindName(notice.kind);
    if (name == u"message")
        return noticeMessage(notice);
    if (name == u"time")
        return notice.time.toUTC().toString(Qt::ISODate);
    if (name == u"latency_ms")
        return notice.latencyMs ? QString::number(*notice.latencyMs) : QString();
    if (name == u"status")
        return notice.status ? QString::number(*notice.status) : QString();
    // Any other name gives an empty string; expandTemplate checks names against the list before it
    // asks.
    return QString();
}

QString escapeFor(TemplateEscape escape, const QString &value)
{
    switch (escape) {
    case TemplateEscape::None:
        return value;
    case TemplateEscape::Json: {
        // Qt's own writer decides what a JSON string must escape; the
        // brackets and quotes around the one element are cut off again.
        const QByteArray json = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        // A compact one-element array reads ["..."]: two bytes before the string's content and two
        // after it, so sliced(2, size - 4) keeps just the escaped content. For a"b that is
        // ["a\"b"], which yields a\"b.
        return QString::fromUtf8(json.sliced(2, json.size() - 4));
    }
    case TemplateEscape::Html:
        return value.toHtmlEscaped();
    case TemplateEscape::Percent:
        // Every character except the unreserved ones is encoded, "/", "?", "&" and "=" included,
        // so a value cannot split a path or a query. The result is pure ASCII, so Latin-1 decoding
        // is exact.
        return QString::fromLatin1(QUrl::toPercentEncoding(value));
    case TemplateEscape::Slack: {
        QString text = value;
        // The ampersand goes first; done later, it would escape the "&" of the "&lt;" and "&gt;"
        // just written.
        text.replace(u'&', QStringLiteral("&amp;"));
        text.replace(u'<', QStringLiteral("&lt;"));
        text.replace(u'>', QStringLiteral("&gt;"));
        return text;
    }
    }
    return value;
}

QString expandTemplate(const QString &text, const ChannelNotice &notice, TemplateEscape escape)
{
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype open = text.indexOf(u'{', i);
        if (open < 0) {
            out += QStringView(text).sliced(i);
            break;
        }
        out += QStringView(text).sliced(i, open - i);
        const qsizetype close = text.indexOf(u'}', open + 1);
        // When no closing brace follows, the name is empty and the brace is copied as text.
        const QStringView name = close < 0 ? QStringView() : QStringView(text).sliced(open + 1, close - open - 1);
        // Only the "{" is copied, and the scan resumes right after it, so a brace further on still
        // counts: "{{name}" yields "{" followed by the name's value.
        if (close < 0 || std::find(names.begin(), names.end(), name) == names.end()) {
            out += u'{';
            i = open + 1;
            continue;
        }
        // The value is appended and never scanned again, so a server's text holding "{url}" stays
        // literal.
        const QString value = templateValue(notice, name);
        // A number that is not there would leave a JSON document broken.
        if (escape == TemplateEscape::Json && isNumberName(name) && value.isEmpty())
            out += QStringLiteral("null");
        else
            out += escapeFor(escape, value);
        i = close + 1;
    }
    return out;
}

QString fitText(const QString &text, qsizetype maxChars)
{
    if (text.size() <= maxChars)
        return text;
    if (maxChars <= 0)
        return QString();
    // One unit is kept back for the ellipsis, plus one more when the cut would fall between a
    // surrogate pair: with maxChars 5 and a high surrogate at index 3, three units are kept and
    // the result is 4 units long.
    qsizetype keep = maxChars - 1;
    if (keep > 0 && text[keep - 1].isHighSurrogate())
        --keep;
    return text.left(keep) + QChar(0x2026);
}

QString fitUtf8(const QString &text, qsizetype maxBytes)
{
    // The whole text is encoded once first, so text that already fits is returned unchanged, with
    // no ellipsis.
    if (text.toUtf8().size() <= maxBytes)
        return text;
    // "…" takes three bytes in UTF-8.
    qsizetype bytes = 3;
    qsizetype keep = 0;
    while (keep < text.size()) {
        // A high surrogate counts as a pair only when a unit follows it; one left alone at the end
        // is counted as a single unit of three bytes.
        const bool pair = text[keep].isHighSurrogate() && keep + 1 < text.size();
        const qsizetype units = pair ? 2 : 1;
        const char16_t c = text[keep].unicode();
        // Widths follow UTF-8: 1 byte below 0x80, 2 bytes below 0x800, otherwise 3, and 4 for a
        // pair. With maxBytes 10, "héllo wörld" keeps "héllo " (3 + 7 = 10 bytes), and adding "w"
        // would reach 11.
        const qsizetype size = pair ? 4 : (c < 0x80 ? 1 : (c < 0x800 ? 2 : 3));
        if (bytes + size > maxBytes)
            break;
        bytes += size;
        keep += units;
    }
    return text.left(keep) + QChar(0x2026);
}

} // namespace corvane
