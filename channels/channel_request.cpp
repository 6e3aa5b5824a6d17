/*
 * Turns a channel's settings, its secret and one notice into the HTTP request that the channel's
 * service expects. buildChannelRequest() creates a Builder, whose build() switches on the
 * channel's kind. Each kind's method checks its required fields with need(), parses the base
 * address, adds its headers and writes a JSON or templated body. Any failed check throws a
 * Refusal, which buildChannelRequest() catches and returns as text with no request. Message texts
 * are cut to each service's length limit by composeFitted(). The Builder holds references to its
 * arguments, so it lives only within that call.
 */
#include "channels/channel_request.h"

#include "channels/channel_texts.h"
#include "channels/message_template.h"
#include "net/outside_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>
#include <QUuid>

#include <functional>

using corvane::ChannelTexts::badAddress;
using corvane::ChannelTexts::badHeader;
using corvane::ChannelTexts::badMethod;
using corvane::ChannelTexts::badPriority;
using corvane::ChannelTexts::missing;

namespace {

using Compose = std::function<QString(const QString &message)>;

// A request that cannot be built: the reason, for the user.
struct Refusal
{
    // Shown to the user. Refusal texts built here name the field ("secret", "header X"), never the
    // secret's value.
    QString text;
};

// The message put into `compose`, cut so that the whole stays within
// `limit` characters, the message's escaped form counted as it lands.
QString composeFitted(const Compose &compose, const QString &message, qsizetype limit, TemplateEscape escape)
{
    QString whole = compose(message);
    // Nothing is cut when the whole text already fits.
    if (whole.size() <= limit)
        return whole;
    // The room is what the template leaves for the message, less one for the ellipsis. Example:
    // limit 100, and the composition with an empty message is 20 characters long, so room is 79.
    const qsizetype room = limit - compose(QString()).size() - 1; // one for "…"
    QString fitted;
    qsizetype used = 0;
    for (qsizetype i = 0; i < message.size() && room > 0;) {
        // A surrogate pair is taken as a whole, so the cut never splits a character outside the
        // BMP.
        const qsizetype units = message[i].isHighSurrogate() && i + 1 < message.size() ? 2 : 1;
        const QString piece = message.sliced(i, units);
        // Escaping can lengthen a piece, so its escaped size is what counts against the room.
        const qsizetype size = corvane::escapeFor(escape, piece).size();
        if (used + size > room)
            break;
        used += size;
        fitted += piece;
        i += units;
    }
    // The ellipsis is added even when none of the message fits.
    fitted += QChar(0x2026);
    // A template that names the message twice may still be too long.
    return corvane::fitText(compose(fitted), limit);
}

struct Base
{
    // The defaults match an https address without a port.
    bool secure = true;
    QString host;
    quint16 port = 443;
    QByteArray path;  // encoded, without a trailing "/"
    QByteArray query; // encoded, without "?"
};

Base parseBase(const QString &text)
{
    // Control characters are rejected before QUrl parses the text, so a line break can never reach
    // the request line.
    if (text.isEmpty())
        throw Refusal{corvane::ChannelTexts::noAddress()};
    for (const QChar c : text) {
        if (corvane::isControlCharacter(c.unicode()))
            throw Refusal{corvane::ChannelTexts::controlCharacter(QStringLiteral("address"))};
    }
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty())
        throw Refusal{badAddress(corvane::displayableOutsideText(text))};
    Base base;
    base.secure = scheme == u"https";
    base.host = url.host(QUrl::FullyEncoded);
    // Without an explicit port, the scheme decides: 443 for https, 80 for http.
    base.port = static_cast<quint16>(url.port(base.secure ? 443 : 80));
    base.path = url.path(QUrl::FullyEncoded).toUtf8();
    // Trailing slashes are removed so that suffixes join cleanly: the path "/api/" becomes "/api",
    // and then "/api/message".
    while (base.path.endsWith('/'))
        base.path.chop(1);
    base.query = url.query(QUrl::FullyEncoded).toUtf8();
    return base;
}

ChannelRequest requestTo(const Base &base, const QByteArray &method, const QByteArray &suffix)
{
    ChannelRequest request;
    request.method = method;
    request.secure = base.secure;
    request.host = base.host;
    request.port = base.port;
    // Example: path "/hook", no suffix and query "a=1" give "/hook?a=1". An empty path with no
    // suffix gives "/".
    request.target = base.path + suffix;
    if (request.target.isEmpty())
        request.target = "/";
    if (!base.query.isEmpty())
        request.target += '?' + base.query;
    return request;
}

QByteArray pathPiece(const QString &text)
{
    // Characters such as "/", "?", ":" and "#" are percent-encoded, so a token or room id stays
    // within one path segment.
    return QUrl::toPercentEncoding(text);
}

void addHeader(ChannelRequest &request, const QByteArray &name, const QByteArray &value)
{
    // Headers are kept in order and duplicates are allowed; header() returns the first match.
    request.headers.append(qMakePair(name, value));
}

void setJson(ChannelRequest &request, const QJsonObject &body)
{
    addHeader(request, "Content-Type", "application/json");
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
}

void need(const QString &value, const QString &what)
{
    // A value of only spaces counts as missing.
    if (value.trimmed().isEmpty())
        throw Refusal{missing(what)};
}

// The priority as a number within the service's range; nothing when empty.
std::optional<int> priorityIn(const QString &text, int lowest, int highest)
{
    // An empty priority is left out, so the service's default applies. Example: ntfy's range is 1
    // to 5, so "7" or "high" is refused.
    if (text.trimmed().isEmpty())
        return std::nullopt;
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value < lowest || value > highest)
        throw Refusal{badPriority(corvane::displayableOutsideText(text, 20), lowest, highest)};
    return value;
}

// A secret goes into a header or a URL: a line break in it would add one
// of its own. The text never names the secret.
void refuseControlCharacters(const QString &text, const QString &what)
{
    for (const QChar c : text) {
        if (corvane::isControlCharacter(c.unicode()))
            throw Refusal{corvane::ChannelTexts::controlCharacter(what)};
    }
}

// Colours as the chat services take them (0xRRGGBB).
int colourOf(ChannelNoticeKind kind)
{
    // The return after the switch covers a value outside the enum.
    switch (kind) {
    case ChannelNoticeKind::Failure:
    case ChannelNoticeKind::Reminder:
        return 0xD0312D;
    case ChannelNoticeKind::Recovery:
        return 0x2EB67D;
    case ChannelNoticeKind::Certificate:
    case ChannelNoticeKind::Slow:
        return 0xECB22E;
    case ChannelNoticeKind::Test:
        return 0x1D9BD1;
    }
    return 0xD0312D;
}

QString teamsColour(ChannelNoticeKind kind)
{
    switch (kind) {
    case ChannelNoticeKind::Failure:
    case ChannelNoticeKind::Reminder:
        return QStringLiteral("Attention");
    case ChannelNoticeKind::Recovery:
        return QStringLiteral("Good");
    case ChannelNoticeKind::Certificate:
    case ChannelNoticeKind::Slow:
        return QStringLiteral("Warning");
    case ChannelNoticeKind::Test:
        return QStringLiteral("Accent");
    }
    return QStringLiteral("Default");
}

class Builder
{
public:
    // The dropped line is built only for a positive count. Every kind checks its secret for
    // control characters here, whether or not it sends one.
    Builder(const ChannelSettings &channel, const QString &secret, const ChannelNotice &notice,
            const QString &transactionId, int droppedBefore)
        : channel_(channel)
        , secret_(secret)
        , notice_(notice)
        , transactionId_(transactionId)
        , dropped_(droppedBefore > 0 ? corvane::ChannelTexts::droppedBefore(droppedBefore) : QString())
    {
        refuseControlCharacters(secret_, QStringLiteral("secret"));
    }

    ChannelRequest build()
    {
        // A value outside the enum falls back to a webhook.
        switch (channel_.kind) {
        case ChannelKind::Ntfy:
            return ntfy();
        case ChannelKind::Gotify:
            return gotify();
        case ChannelKind::Slack:
            return slack();
        case ChannelKind::Discord:
            return discord();
        case ChannelKind::Teams:
            return teams();
        case ChannelKind::Telegram:
            return telegram();
        case ChannelKind::Matrix:
            return matrix();
        case ChannelKind::Pushover:
            return pushover();
        case ChannelKind::Webhook:
            return webhook();
        }
        return webhook();
    }

private:
    Base base() const { return parseBase(channel_.effectiveUrl()); }

    QString title() const { return notice_.title + QStringLiteral(": ") + corvane::noticeMonitorName(notice_); }

    // The message in plain words, the dropped line first, the template
    // filled with `escape`; within `limit` characters.
    QString message(qsizetype limit, TemplateEscape escape = TemplateEscape::None) const
    {
        // The dropped line is part of what is composed, so it counts within the limit.
        const QString head = dropped_.isEmpty() ? QString() : dropped_ + u'\n';
        if (channel_.message.trimmed().isEmpty()) {
            const Compose compose = [&](const QString &text) { return head + corvane::escapeFor(escape, text); };
            return composeFitted(compose, corvane::noticeMessage(notice_), limit, escape);
        }
        // With a template, the cut message replaces the text in a copy of the notice, so the
        // expanded template carries the shortened message.
        const Compose compose = [&](const QString &text) {
            ChannelNotice fitted = notice_;
            fitted.text = text;
            return head + corvane::expandTemplate(channel_.message, fitted, escape);
        };
        return composeFitted(compose, corvane::noticeMessage(notice_), limit, escape);
    }

    ChannelRequest ntfy() const
    {
        need(channel_.topic, QStringLiteral("a topic"));
        ChannelRequest request = requestTo(base(), "POST", QByteArray());
        QJsonObject body{
            {QStringLiteral("topic"), channel_.topic.trimmed()},
            {QStringLiteral("title"), title()},
            {QStringLiteral("message"), corvane::fitUtf8(message(corvane::kOtherMessage), corvane::kNtfyMessageBytes)}};
        if (const auto priority = priorityIn(channel_.priority, 1, 5))
            body.insert(QStringLiteral("priority"), *priority);
        const bool recovery = notice_.kind == ChannelNoticeKind::Recovery;
        // A recovery is tagged with the check mark; every other kind, tests included, gets
        // "warning".
        body.insert(QStringLiteral("tags"),
                    QJsonArray{recovery ? QStringLiteral("white_check_mark") : QStringLiteral("warning")});
        const QString link = corvane::noticeLink(notice_);
        if (!link.isEmpty())
            body.insert(QStringLiteral("click"), link);
        // For ntfy the secret is optional; without it, no Authorization header is sent.
        if (!secret_.isEmpty())
            addHeader(request, "Authorization", "Bearer " + secret_.toUtf8());
        setJson(request, body);
        return request;
    }

    ChannelRequest gotify() const
    {
        need(secret_, QStringLiteral("an application token"));
        ChannelRequest request = requestTo(base(), "POST", "/message");
        QJsonObject body{{QStringLiteral("title"), title()},
                         {QStringLiteral("message"), message(corvane::kOtherMessage)}};
        if (const auto priority = priorityIn(channel_.priority, 0, 10))
            body.insert(QStringLiteral("priority"), *priority);
        addHeader(request, "X-Gotify-Key", secret_.toUtf8());
        setJson(request, body);
        return request;
    }

    ChannelRequest slack() const
    {
        ChannelRequest request = requestTo(base(), "POST", QByteArray());
        const QString text = message(corvane::kSlackText, TemplateEscape::Slack);
        // The heading is Slack-escaped like the message. The colour is zero-padded hex, so
        // 0x2EB67D becomes "#2eb67d".
        const QString heading = corvane::escapeFor(TemplateEscape::Slack, title());
        QJsonObject attachment{
            {QStringLiteral("color"), QStringLiteral("#%1").arg(colourOf(notice_.kind), 6, 16, QLatin1Char('0'))},
            {QStringLiteral("title"), corvane::escapeFor(TemplateEscape::Slack, corvane::noticeMonitorName(notice_))},
            {QStringLiteral("text"), text},
            {QStringLiteral("fields"),
             QJsonArray{
                 QJsonObject{{QStringLiteral("title"), QStringLiteral("Address")},
                             {QStringLiteral("value"), corvane::escapeFor(TemplateEscape::Slack, notice_.monitorUrl)},
                             {QStringLiteral("short"), false}}}},
            {QStringLiteral("ts"), notice_.time.toSecsSinceEpoch()}};
        setJson(
            request,
            QJsonObject{{QStringLiteral("text"), heading}, {QStringLiteral("attachments"), QJsonArray{attachment}}});
        return request;
    }

    ChannelRequest discord() const
    {
        ChannelRequest request = requestTo(base(), "POST", QByteArray());
        const QString text = message(corvane::kDiscordDescription);
        QJsonObject embed{{QStringLiteral("title"), corvane::fitText(title(), corvane::kDiscordTitle)},
                          {QStringLiteral("description"), text},
                          {QStringLiteral("color"), colourOf(notice_.kind)},
                          {QStringLiteral("timestamp"), notice_.time.toUTC().toString(Qt::ISODate)}};
        // The content joins the title and the already-cut message, then cuts the whole again to
        // Discord's content limit.
        const QString content = corvane::fitText(title() + u'\n' + text, corvane::kDiscordContent);
        // A server's words may hold "@everyone": they must never ping anyone.
        setJson(
            request,
            QJsonObject{{QStringLiteral("content"), content},
                        {QStringLiteral("embeds"), QJsonArray{embed}},
                        {QStringLiteral("allowed_mentions"), QJsonObject{{QStringLiteral("parse"), QJsonArray{}}}}});
        return request;
    }

    ChannelRequest teams() const
    {
        // The Teams message is not escaped, and neither are its facts.
        ChannelRequest request = requestTo(base(), "POST", QByteArray());
        auto fact = [](const QString &name, const QString &value) {
            return QJsonObject{{QStringLiteral("title"), name}, {QStringLiteral("value"), value}};
        };
        const QJsonObject card{
            {QStringLiteral("$schema"), QStringLiteral("http://adaptivecards.io/schemas/adaptive-card.json")},
            {QStringLiteral("type"), QStringLiteral("AdaptiveCard")},
            {QStringLiteral("version"), QStringLiteral("1.4")},
            {QStringLiteral("body"),
             QJsonArray{
                 QJsonObject{{QStringLiteral("type"), QStringLiteral("TextBlock")},
                             {QStringLiteral("text"), title()},
                             {QStringLiteral("weight"), QStringLiteral("Bolder")},
                             {QStringLiteral("size"), QStringLiteral("Medium")},
                             {QStringLiteral("color"), teamsColour(notice_.kind)},
                             {QStringLiteral("wrap"), true}},
                 QJsonObject{{QStringLiteral("type"), QStringLiteral("TextBlock")},
                             {QStringLiteral("text"), message(corvane::kTeamsText)},
                             {QStringLiteral("wrap"), true}},
                 QJsonObject{{QStringLiteral("type"), QStringLiteral("FactSet")},
                             {QStringLiteral("facts"),
                              QJsonArray{fact(QStringLiteral("Monitor"), corvane::noticeMonitorName(notice_)),
                                         fact(QStringLiteral("Address"), notice_.monitorUrl),
                                         fact(QStringLiteral("Time"), notice_.time.toUTC().toString(Qt::ISODate))}}}}}};
        setJson(request,
                QJsonObject{{QStringLiteral("type"), QStringLiteral("message")},
                            {QStringLiteral("attachments"),
                             QJsonArray{QJsonObject{{QStringLiteral("contentType"),
                                                     QStringLiteral("application/vnd.microsoft.card.adaptive")},
                                                    {QStringLiteral("contentUrl"), QJsonValue::Null},
                                                    {QStringLiteral("content"), card}}}}});
        return request;
    }

    ChannelRequest telegram() const
    {
        need(secret_, QStringLiteral("a bot token"));
        need(channel_.chatId, QStringLiteral("a chat id"));
        // The bot token sits in the path, percent-encoded as one segment.
        ChannelRequest request = requestTo(base(), "POST", "/bot" + pathPiece(secret_) + "/sendMessage");
        const QString head = QStringLiteral("<b>") + title().toHtmlEscaped() + QStringLiteral("</b>\n");
        // The HTML head's length is taken off the limit, so the whole text stays within
        // kTelegramText. The message is HTML-escaped because parse_mode is HTML.
        const QString text = head + message(corvane::kTelegramText - head.size(), TemplateEscape::Html);
        setJson(request,
                QJsonObject{{QStringLiteral("chat_id"), channel_.chatId.trimmed()},
                            {QStringLiteral("text"), text},
                            {QStringLiteral("parse_mode"), QStringLiteral("HTML")},
                            {QStringLiteral("disable_web_page_preview"), true}});
        return request;
    }

    ChannelRequest matrix() const
    {
        need(secret_, QStringLiteral("an access token"));
        need(channel_.room, QStringLiteral("a room id"));
        // Matrix treats the transaction id as the key of one send, so a retry that reuses the
        // entry's id is not posted twice.
        ChannelRequest request = requestTo(base(), "PUT",
                                           "/_matrix/client/v3/rooms/" + pathPiece(channel_.room.trimmed())
                                               + "/send/m.room.message/" + pathPiece(transactionId_));
        addHeader(request, "Authorization", "Bearer " + secret_.toUtf8());
        setJson(request,
                QJsonObject{{QStringLiteral("msgtype"), QStringLiteral("m.text")},
                            {QStringLiteral("body"), title() + u'\n' + message(corvane::kOtherMessage)}});
        return request;
    }

    ChannelRequest pushover() const
    {
        need(secret_, QStringLiteral("an application token"));
        need(channel_.user, QStringLiteral("a user key"));
        ChannelRequest request = requestTo(base(), "POST", "/1/messages.json");
        // Pushover takes the token in the JSON body, not in a header.
        QJsonObject body{{QStringLiteral("token"), secret_},
                         {QStringLiteral("user"), channel_.user.trimmed()},
                         {QStringLiteral("title"), corvane::fitText(title(), corvane::kPushoverTitle)},
                         {QStringLiteral("message"), message(corvane::kPushoverMessage)}};
        if (const auto priority = priorityIn(channel_.priority, -2, 1))
            body.insert(QStringLiteral("priority"), *priority);
        const QString link = corvane::noticeLink(notice_);
        // A link too long for Pushover is left out, not cut.
        if (!link.isEmpty() && link.size() <= corvane::kPushoverUrl)
            body.insert(QStringLiteral("url"), link);
        setJson(request, body);
        return request;
    }

    ChannelRequest webhook() const
    {
        // Examples: "patch" becomes "PATCH" and an empty method becomes "POST", while "GET /x"
        // fails the 1–16 letter rule and is refused.
        QString methodText = channel_.method.trimmed().toUpper();
        if (methodText.isEmpty())
            methodText = QStringLiteral("POST");
        static const QRegularExpression token(QStringLiteral("^[A-Z]{1,16}$"));
        if (!token.match(methodText).hasMatch())
            throw Refusal{badMethod(corvane::displayableOutsideText(channel_.method, 20))};
        ChannelRequest request
            = requestTo(parseBase(corvane::expandTemplate(channel_.effectiveUrl(), notice_, TemplateEscape::Percent)),
                        methodText.toLatin1(), QByteArray());
        // The user's header lines come before the default Content-Type, so one the user gives
        // wins.
        addHeaderLines(request);

        QByteArray type = request.header("Content-Type").toLower();
        const QString bodyTemplate = channel_.body;
        if (type.isEmpty()) {
            // With no Content-Type given, an empty template or one starting with "{" or "[" is
            // sent as JSON, and anything else as UTF-8 plain text.
            const QString start = bodyTemplate.trimmed().left(1);
            type = bodyTemplate.trimmed().isEmpty() || start == u"{" || start == u"["
                ? QByteArray("application/json")
                : QByteArray("text/plain; charset=utf-8");
            addHeader(request, "Content-Type", type);
        }
        if (bodyTemplate.trimmed().isEmpty()) {
            // The default body is JSON; latency_ms and status are null when the notice has none.
            QJsonObject body{{QStringLiteral("monitor"), corvane::noticeMonitorName(notice_)},
                             {QStringLiteral("url"), notice_.monitorUrl},
                             {QStringLiteral("kind"), corvane::channelNoticeKindName(notice_.kind)},
                             {QStringLiteral("message"), message(corvane::kOtherMessage)},
                             {QStringLiteral("time"), notice_.time.toUTC().toString(Qt::ISODate)},
                             {QStringLiteral("latency_ms"),
                              notice_.latencyMs ? QJsonValue(static_cast<double>(*notice_.latencyMs)) : QJsonValue()},
                             {QStringLiteral("status"), notice_.status ? QJsonValue(*notice_.status) : QJsonValue()}};
            request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
            return request;
        }
        TemplateEscape escape = TemplateEscape::None;
        // The escape follows the lowercased Content-Type, user-given or guessed, matched by
        // substring. Example: "application/x-www-form-urlencoded" gives Percent, "text/plain"
        // gives None.
        if (type.contains("json"))
            escape = TemplateEscape::Json;
        else if (type.contains("x-www-form-urlencoded"))
            escape = TemplateEscape::Percent;
        else if (type.contains("html") || type.contains("xml"))
            escape = TemplateEscape::Html;
        ChannelNotice fitted = notice_;
        // The message is cut before expansion; the rest of the template is not limited in length.
        fitted.text = message(corvane::kOtherMessage);
        request.body = corvane::expandTemplate(bodyTemplate, fitted, escape).toUtf8();
        return request;
    }

    void addHeaderLines(ChannelRequest &request) const
    {
        // A header name must be 1 to 64 HTTP token characters.
        static const QRegularExpression name(QStringLiteral("^[!#$%&'*+.^_`|~0-9A-Za-z-]{1,64}$"));
        const QStringList lines = channel_.headers.split(u'\n');
        for (QString line : lines) {
            line = line.trimmed();
            if (line.isEmpty())
                continue;
            const qsizetype colon = line.indexOf(u':');
            const QString key = colon < 0 ? QString() : line.left(colon).trimmed();
            // The client frames the request itself; a header of these would
            // make the server read it otherwise.
            static const QStringList framing{QStringLiteral("host"), QStringLiteral("content-length"),
                                             QStringLiteral("transfer-encoding"), QStringLiteral("connection")};
            // A line without a colon is refused whole; only the first 60 characters of a refused
            // line are shown.
            if (colon < 0 || !name.match(key).hasMatch() || framing.contains(key.toLower()))
                throw Refusal{badHeader(corvane::displayableOutsideText(line.left(60), 60))};
            QString value = line.sliced(colon + 1).trimmed();
            // The value is checked before "{secret}" is substituted; the secret itself was already
            // checked in the constructor.
            refuseControlCharacters(value, QStringLiteral("header ") + key);
            value.replace(QStringLiteral("{secret}"), secret_);
            addHeader(request, key.toLatin1(), value.toUtf8());
        }
    }

    // These are references to buildChannelRequest()'s arguments; the Builder must not outlive that
    // call.
    const ChannelSettings &channel_;
    const QString &secret_;
    const ChannelNotice &notice_;
    const QString &transactionId_;
    QString dropped_;
};

} // namespace

QByteArray ChannelRequest::header(const QByteArray &name) const
{
    // Names are matched case-insensitively and the first match wins; an absent header gives an
    // empty array.
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return QByteArray();
}

namespace corvane {

BuiltRequest buildChannelRequest(const ChannelSettings &channel, const QString &secret, const ChannelNotice &notice,
                                 const QString &transactionId, int droppedBefore)
{
    // Only a Refusal is caught here; any other exception passes to the caller.
    try {
        return {Builder(channel, secret, notice, transactionId, droppedBefore).build(), QString()};
    } catch (const Refusal &refusal) {
        return {std::nullopt, refusal.text};
    }
}

QString newTransactionId()
{
    // The id is "corvane-" followed by a fresh UUID without braces, so each call differs.
    return QStringLiteral("corvane-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace corvane
