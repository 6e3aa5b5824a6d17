// Each kind's request as its service reads it: method, path, headers and
// the JSON fields, and a hostile server's words arriving intact, escaped and
// within the service's limits. Templates are filled in one pass, each value
// escaped for where it lands.
#include "channels/channel_request.h"
#include "channels/channel_texts.h"
#include "channels/message_template.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <QUrl>

using corvane::buildChannelRequest;
using corvane::expandTemplate;

namespace {

// Builds the failure notice shared by most tests. Its text ends in a CR LF pair that every
// expected body shows as a single "\n". The fixed UTC time comes back as the ISO string that the
// Discord and webhook rows expect.
ChannelNotice failureNotice()
{
    ChannelNotice notice;
    notice.kind = ChannelNoticeKind::Failure;
    notice.title = QStringLiteral("Corvane Error");
    notice.text = QStringLiteral("Corvane has been unable to retrieve the image from the specified url.\r\n(HTTP/1.1 "
                                 "503 Service Unavailable)");
    notice.monitorName = QStringLiteral("Shop");
    notice.monitorUrl = QStringLiteral("shop.example/logo.png");
    notice.latencyMs = 120;
    notice.status = 503;
    notice.time = QDateTime(QDate(2026, 12, 17), QTime(18, 30, 5), Qt::UTC);
    return notice;
}

// Parses the body as JSON. A parse error is a non-fatal failure that prints the body. The function
// then returns an empty object, so the later field checks fail one by one instead of crashing.
QJsonObject jsonOf(const ChannelRequest &request)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(request.body, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << request.body.toStdString();
    return document.object();
}

// A path in a JSON object: "attachments/0/content/version".
QJsonValue at(const QJsonObject &object, const QString &path)
{
    QJsonValue value = object;
    // Walks one step per segment. A segment that parses as an integer indexes an array, and any
    // other segment looks up a key. For example, "attachments/0/content/version" goes object, then
    // the "attachments" array, then element 0, then "content", then "version". A step that finds
    // nothing leaves an undefined value, so the comparison fails instead of throwing.
    for (const QString &step : path.split(u'/')) {
        bool index = false;
        const int i = step.toInt(&index);
        value = index ? value.toArray().at(i) : value.toObject().value(step);
    }
    return value;
}

// One row per service. It holds what goes into the settings (kind, url, secret) and what the built
// request must carry: method, target, chosen headers and JSON fields.
struct KindCase
{
    const char *label;
    ChannelKind kind;
    const char *url;
    const char *secret;
    const char *method;
    const char *target;
    std::vector<std::pair<const char *, const char *>> headers;
    // JSON field paths and their expected values (as compact JSON).
    std::vector<std::pair<const char *, const char *>> fields;
};

// Sets every kind-specific field at once, so a single helper serves all rows. The expectations
// show what each kind reads: the topic for ntfy, chat_id for Telegram, the room inside the Matrix
// path and the user for Pushover.
ChannelSettings settingsFor(const KindCase &c)
{
    ChannelSettings channel;
    channel.id = QStringLiteral("c1");
    channel.kind = c.kind;
    channel.name = QStringLiteral("Test");
    channel.url = QString::fromUtf8(c.url);
    channel.topic = QStringLiteral("corvane-alerts");
    channel.chatId = QStringLiteral("-100123");
    channel.room = QStringLiteral("!room:example.org");
    channel.user = QStringLiteral("uQiRzpo4DXghDmr9QzzfQu27cmVRsG");
    return channel;
}

std::string compact(const QJsonValue &value)
{
    // QJsonDocument cannot serialise a bare value, so the value is wrapped in a one-element array,
    // written compactly, and stripped of the outer brackets. For example, the string Shop becomes
    // ["Shop"] and then "Shop" with its quotes, and 503 becomes [503] and then 503.
    return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).sliced(1).chopped(1).toStdString();
}

class KindRequest : public ::testing::TestWithParam<KindCase>
{
};

TEST_P(KindRequest, FollowsTheServicesApi)
{
    const KindCase &c = GetParam();
    // The transaction id "txn-1" matters only to Matrix, which puts it at the end of its path.
    const BuiltRequest built
        = buildChannelRequest(settingsFor(c), QString::fromUtf8(c.secret), failureNotice(), QStringLiteral("txn-1"));
    // A fatal assertion here stops the test before the dereference on the next line can meet an
    // empty request. The reason is printed when there is one.
    ASSERT_TRUE(built.request) << built.error.toStdString();
    const ChannelRequest &request = *built.request;
    EXPECT_EQ(request.method.toStdString(), c.method);
    EXPECT_EQ(request.target.toStdString(), c.target);
    // Only the headers listed in the row are compared. Any other header the builder adds goes
    // unchecked.
    for (const auto &[name, value] : c.headers)
        EXPECT_EQ(request.header(name).toStdString(), value) << name;
    const QJsonObject json = jsonOf(request);
    for (const auto &[path, value] : c.fields)
        EXPECT_EQ(compact(at(json, QString::fromUtf8(path))), value) << path << " in " << request.body.toStdString();
}

// The notice text as compact JSON: quoted, with its CR LF pair reduced to one escaped "\n".
const char *const kText = "\"Corvane has been unable to retrieve the image from the specified url.\\n(HTTP/1.1 503 "
                          "Service Unavailable)\"";

// Each row's label becomes its test name. ntfy without a url goes to "/" of its default server,
// with the topic in the body. Gotify keeps the url's "/gotify/" prefix without doubling the slash.
// The Discord colour is Slack's "#d0312d" as an integer (0xD0312D = 13644077), and its empty
// "allowed_mentions/parse" turns mention pings off. Telegram percent-encodes the token's colon,
// and Matrix encodes "!" and ":" of the room. Teams keeps the url's query in the target. The
// webhook target drops the port. Pushover carries its token in the body.
INSTANTIATE_TEST_SUITE_P(
    Kinds, KindRequest,
    ::testing::Values(
        KindCase{"ntfy",
                 ChannelKind::Ntfy,
                 "",
                 "tk_secret",
                 "POST",
                 "/",
                 {{"Authorization", "Bearer tk_secret"}, {"Content-Type", "application/json"}},
                 {{"topic", "\"corvane-alerts\""},
                  {"title", "\"Corvane Error: Shop\""},
                  {"message", kText},
                  {"tags", "[\"warning\"]"},
                  {"click", "\"http://shop.example/logo.png\""}}},
        KindCase{"gotify",
                 ChannelKind::Gotify,
                 "https://push.example/gotify/",
                 "AppToken",
                 "POST",
                 "/gotify/message",
                 {{"X-Gotify-Key", "AppToken"}},
                 {{"title", "\"Corvane Error: Shop\""}, {"message", kText}}},
        KindCase{"slack",
                 ChannelKind::Slack,
                 "https://hooks.slack.com/services/T0/B0/XXX",
                 "",
                 "POST",
                 "/services/T0/B0/XXX",
                 {},
                 {{"text", "\"Corvane Error: Shop\""},
                  {"attachments/0/color", "\"#d0312d\""},
                  {"attachments/0/title", "\"Shop\""},
                  {"attachments/0/text", kText},
                  {"attachments/0/fields/0/value", "\"shop.example/logo.png\""}}},
        KindCase{"discord",
                 ChannelKind::Discord,
                 "https://discord.com/api/webhooks/1/abc",
                 "",
                 "POST",
                 "/api/webhooks/1/abc",
                 {},
                 {{"embeds/0/title", "\"Corvane Error: Shop\""},
                  {"embeds/0/description", kText},
                  {"embeds/0/color", "13644077"},
                  {"embeds/0/timestamp", "\"2026-12-17T18:30:05Z\""},
                  {"allowed_mentions/parse", "[]"}}},
        KindCase{"teams",
                 ChannelKind::Teams,
                 "https://prod.westeurope.logic.azure.com/workflows/1/triggers/manual/paths/invoke?api-version=1&sig=x",
                 "",
                 "POST",
                 "/workflows/1/triggers/manual/paths/invoke?api-version=1&sig=x",
                 {},
                 {{"type", "\"message\""},
                  {"attachments/0/contentType", "\"application/vnd.microsoft.card.adaptive\""},
                  {"attachments/0/content/type", "\"AdaptiveCard\""},
                  {"attachments/0/content/version", "\"1.4\""},
                  {"attachments/0/content/body/0/type", "\"TextBlock\""},
                  {"attachments/0/content/body/1/text", kText},
                  {"attachments/0/content/body/2/type", "\"FactSet\""},
                  {"attachments/0/content/body/2/facts/0/value", "\"Shop\""}}},
        KindCase{"telegram",
                 ChannelKind::Telegram,
                 "",
                 "123456:ABC-def",
                 "POST",
                 "/bot123456%3AABC-def/sendMessage",
                 {},
                 {{"chat_id", "\"-100123\""},
                  {"parse_mode", "\"HTML\""},
                  {"text",
                   "\"<b>Corvane Error: Shop</b>\\nCorvane has been unable to retrieve the image from the "
                   "specified url.\\n(HTTP/1.1 503 Service Unavailable)\""}}},
        KindCase{"matrix",
                 ChannelKind::Matrix,
                 "https://matrix.example.org",
                 "syt_token",
                 "PUT",
                 "/_matrix/client/v3/rooms/%21room%3Aexample.org/send/m.room.message/txn-1",
                 {{"Authorization", "Bearer syt_token"}},
                 {{"msgtype", "\"m.text\""},
                  {"body",
                   "\"Corvane Error: Shop\\nCorvane has been unable to retrieve the image from the specified "
                   "url.\\n(HTTP/1.1 503 Service Unavailable)\""}}},
        KindCase{"pushover",
                 ChannelKind::Pushover,
                 "",
                 "azGDORePK8gMaC0QOYAMyEEuzJnyUi",
                 "POST",
                 "/1/messages.json",
                 {},
                 {{"token", "\"azGDORePK8gMaC0QOYAMyEEuzJnyUi\""},
                  {"user", "\"uQiRzpo4DXghDmr9QzzfQu27cmVRsG\""},
                  {"title", "\"Corvane Error: Shop\""},
                  {"message", kText},
                  {"url", "\"http://shop.example/logo.png\""}}},
        KindCase{"webhook",
                 ChannelKind::Webhook,
                 "http://hooks.example:8080/in",
                 "",
                 "POST",
                 "/in",
                 {{"Content-Type", "application/json"}},
                 {{"monitor", "\"Shop\""},
                  {"url", "\"shop.example/logo.png\""},
                  {"kind", "\"failure\""},
                  {"message", kText},
                  {"time", "\"2026-12-17T18:30:05Z\""},
                  {"latency_ms", "120"},
                  {"status", "503"}}}),
    [](const auto &row) { return std::string(row.param.label); });

// Without a url, ntfy goes to ntfy.sh over TLS on port 443. A webhook's http url gives a plain
// connection on the port written in the url.
TEST(ChannelRequest, DefaultServersAndPorts)
{
    ChannelSettings channel;
    channel.kind = ChannelKind::Ntfy;
    channel.topic = QStringLiteral("t");
    // An empty secret and an empty transaction id are both accepted for ntfy.
    const BuiltRequest ntfy = buildChannelRequest(channel, {}, failureNotice(), {});
    ASSERT_TRUE(ntfy.request);
    EXPECT_EQ(ntfy.request->host.toStdString(), "ntfy.sh");
    EXPECT_EQ(ntfy.request->port, 443);
    EXPECT_TRUE(ntfy.request->secure);
    // An empty secret leaves the Authorization header out entirely, not as an empty "Bearer ".
    EXPECT_TRUE(ntfy.request->header("Authorization").isEmpty());
    channel.kind = ChannelKind::Webhook;
    channel.url = QStringLiteral("http://127.0.0.1:9000/x");
    const BuiltRequest plain = buildChannelRequest(channel, {}, failureNotice(), {});
    ASSERT_TRUE(plain.request);
    EXPECT_FALSE(plain.request->secure);
    EXPECT_EQ(plain.request->port, 9000);
}

// The channel keeps its default kind, which the "tags" field shows to be ntfy. A recovery gets a
// check-mark tag where a failure gets "warning", and the webhook's "kind" field says "recovery".
TEST(ChannelRequest, RecoveryIsMarkedAsSuch)
{
    ChannelNotice notice = failureNotice();
    notice.kind = ChannelNoticeKind::Recovery;
    ChannelSettings channel;
    channel.topic = QStringLiteral("t");
    EXPECT_EQ(compact(at(jsonOf(*buildChannelRequest(channel, {}, notice, {}).request), QStringLiteral("tags"))),
              "[\"white_check_mark\"]");
    channel.kind = ChannelKind::Webhook;
    channel.url = QStringLiteral("https://h.example/");
    EXPECT_EQ(compact(at(jsonOf(*buildChannelRequest(channel, {}, notice, {}).request), QStringLiteral("kind"))),
              "\"recovery\"");
}

// Settings the user must fix give a reason and no request.
struct RefusalCase
{
    const char *label;
    ChannelKind kind;
    const char *url;
    const char *secret;
    // For Webhook rows, text starting with "method " sets the method and any other text sets the
    // header lines. For all other kinds it sets the priority.
    const char *extra; // header lines, method or priority, by kind
    const char *reason;
};

class RefusedRequest : public ::testing::TestWithParam<RefusalCase>
{
};

// Every row gets all the kind-specific fields filled. The only thing wrong is what the row itself
// sets, so the reason returned must be exactly that row's.
TEST_P(RefusedRequest, SaysWhy)
{
    const RefusalCase &c = GetParam();
    ChannelSettings channel;
    channel.kind = c.kind;
    channel.url = QString::fromUtf8(c.url);
    channel.topic = QStringLiteral("t");
    channel.chatId = QStringLiteral("1");
    channel.room = QStringLiteral("!r:x");
    channel.user = QStringLiteral("u");
    if (c.kind == ChannelKind::Webhook && QByteArray(c.extra).startsWith("method "))
        channel.method = QString::fromUtf8(c.extra + 7);
    else if (c.kind == ChannelKind::Webhook)
        channel.headers = QString::fromUtf8(c.extra);
    else
        channel.priority = QString::fromUtf8(c.extra);
    const BuiltRequest built = buildChannelRequest(channel, QString::fromUtf8(c.secret), failureNotice(), {});
    EXPECT_FALSE(built.request);
    EXPECT_EQ(built.error.toStdString(), c.reason);
    // The secret's text must never be echoed into a message shown to the user, even when the
    // secret is the thing refused.
    EXPECT_FALSE(built.error.contains(QStringLiteral("s3cret")));
}

// Priority ranges differ by kind: 1 to 5 for ntfy, and -2 to 1 for Pushover, so 2 is refused. A
// secret holding CR LF is refused as a whole, since ntfy puts it into the Authorization header. A
// Content-Length line is refused with the same wording as a line without a colon. "GET /x" is
// refused as a method.
INSTANTIATE_TEST_SUITE_P(
    Settings, RefusedRequest,
    ::testing::Values(RefusalCase{"NoUrl", ChannelKind::Gotify, "", "k", "", "The channel has no address (URL)."},
                      RefusalCase{"FtpUrl", ChannelKind::Slack, "ftp://x.example/", "", "",
                                  "The channel's address \"ftp://x.example/\" is no http:// or https:// address."},
                      RefusalCase{"NoToken", ChannelKind::Telegram, "", "", "", "The channel needs a bot token."},
                      RefusalCase{"NoMatrixToken", ChannelKind::Matrix, "https://m.example", "", "",
                                  "The channel needs an access token."},
                      RefusalCase{"PriorityHigh", ChannelKind::Ntfy, "", "", "6",
                                  "The priority \"6\" is not a whole number from 1 to 5."},
                      RefusalCase{"PushoverEmergency", ChannelKind::Pushover, "", "k", "2",
                                  "The priority \"2\" is not a whole number from -2 to 1."},
                      RefusalCase{"SecretWithLineBreak", ChannelKind::Ntfy, "", "s3cret\r\nX-Evil: 1", "",
                                  "The secret holds a control character."},
                      RefusalCase{"HeaderWithoutColon", ChannelKind::Webhook, "https://h.example/", "",
                                  "Authorization Bearer",
                                  "The header line \"Authorization Bearer\" is not of the form \"Name: value\"."},
                      RefusalCase{"FramingHeader", ChannelKind::Webhook, "https://h.example/", "", "Content-Length: 5",
                                  "The header line \"Content-Length: 5\" is not of the form \"Name: value\"."},
                      RefusalCase{"BadMethod", ChannelKind::Webhook, "https://h.example/", "", "method GET /x",
                                  "\"GET /x\" is no HTTP method."}),
    [](const auto &row) { return std::string(row.param.label); });

// ---- A hostile server's words ------------------------------------------------

QString hostileText()
{
    // Mixes quotes, a closing script tag, HTML, an ampersand, both brace forms of a placeholder, a
    // control character, a terminal escape sequence, a tab and a mention. It is then padded with x
    // to 10000 characters, so any kind whose limit is smaller must cut it.
    QString text = QStringLiteral("\"quoted\" </script><b>bold</b> & {{name}} {message} \x01\x1b[31m\t@everyone ");
    while (text.size() < 10000)
        text += u'x';
    return text;
}

struct HostileCase
{
    const char *label;
    ChannelKind kind;
    const char *url;
    const char *field; // where the message lands
    qsizetype limit;   // characters of that field; 0 for no limit
    // How the text lands: escaped as HTML (Telegram) or Slack's entities.
    TemplateEscape escape;
};

class HostileMessage : public ::testing::TestWithParam<HostileCase>
{
};

// The monitor's name carries a quote and a closing tag as well, so both the title and the message
// are hostile.
TEST_P(HostileMessage, ArrivesIntactEscapedAndWithinTheLimit)
{
    const HostileCase &c = GetParam();
    ChannelNotice notice = failureNotice();
    notice.text = hostileText();
    notice.monitorName = QStringLiteral("Shop \"</b>");
    ChannelSettings channel;
    channel.kind = c.kind;
    channel.url = QString::fromUtf8(c.url);
    channel.topic = QStringLiteral("t");
    channel.chatId = QStringLiteral("1");
    channel.room = QStringLiteral("!r:x");
    channel.user = QStringLiteral("u");
    const BuiltRequest built = buildChannelRequest(channel, QStringLiteral("k"), notice, QStringLiteral("t1"));
    ASSERT_TRUE(built.request) << built.error.toStdString();
    const QJsonObject json = jsonOf(*built.request);
    const QString landed = at(json, QString::fromUtf8(c.field)).toString();
    // Only the first 60 characters are sought, escaped as the field expects them, because a cut
    // may fall anywhere after that.
    const QString expectedStart = corvane::escapeFor(c.escape, hostileText().left(60));
    EXPECT_TRUE(landed.contains(expectedStart)) << landed.left(200).toStdString();
    if (c.limit > 0) {
        // ntfy's limit counts UTF-8 bytes. Every other limit counts QString units.
        if (c.kind == ChannelKind::Ntfy)
            EXPECT_LE(landed.toUtf8().size(), c.limit);
        else
            EXPECT_LE(landed.size(), c.limit);
        // A text longer than the limit must show that it was cut, by ending in the ellipsis
        // U+2026.
        if (hostileText().size() > c.limit) {
            EXPECT_TRUE(landed.endsWith(QChar(0x2026)));
        }
    }
    // The whole text is sought only when there is no limit, or when the 10000 characters fit into
    // half the limit. The other half leaves room for the title and for the growth that escaping
    // causes.
    if (c.limit == 0 || hostileText().size() < c.limit / 2) {
        EXPECT_TRUE(landed.contains(corvane::escapeFor(c.escape, hostileText())));
    }
    // The document's structure is ours: the monitor's name stays one value.
    if (c.kind == ChannelKind::Webhook) {
        EXPECT_EQ(json.value(QStringLiteral("monitor")).toString(), notice.monitorName);
    }
    if (c.kind == ChannelKind::Telegram) {
        // The title is "Corvane Error: " plus the name escaped as HTML inside <b>. The name's own
        // "</b>" therefore arrives as "&lt;/b&gt;" and cannot close the bold early.
        EXPECT_TRUE(landed.startsWith(QStringLiteral("<b>Corvane Error: Shop &quot;&lt;/b&gt;</b>\n")))
            << landed.left(80).toStdString();
    }
}

// Discord is tried twice, once for "content" and once for the embed description. The limits come
// from the constants in channel_texts. Only Slack and Telegram escape the text.
INSTANTIATE_TEST_SUITE_P(
    Kinds, HostileMessage,
    ::testing::Values(
        HostileCase{"ntfy", ChannelKind::Ntfy, "", "message", corvane::kNtfyMessageBytes, TemplateEscape::None},
        HostileCase{"gotify", ChannelKind::Gotify, "https://g.example", "message", corvane::kOtherMessage,
                    TemplateEscape::None},
        HostileCase{"slack", ChannelKind::Slack, "https://s.example/h", "attachments/0/text", corvane::kSlackText,
                    TemplateEscape::Slack},
        HostileCase{"discordContent", ChannelKind::Discord, "https://d.example/h", "content", corvane::kDiscordContent,
                    TemplateEscape::None},
        HostileCase{"discordEmbed", ChannelKind::Discord, "https://d.example/h", "embeds/0/description",
                    corvane::kDiscordDescription, TemplateEscape::None},
        HostileCase{"teams", ChannelKind::Teams, "https://t.example/h", "attachments/0/content/body/1/text",
                    corvane::kTeamsText, TemplateEscape::None},
        HostileCase{"telegram", ChannelKind::Telegram, "", "text", corvane::kTelegramText, TemplateEscape::Html},
        HostileCase{"matrix", ChannelKind::Matrix, "https://m.example", "body", corvane::kOtherMessage,
                    TemplateEscape::None},
        HostileCase{"pushover", ChannelKind::Pushover, "", "message", corvane::kPushoverMessage, TemplateEscape::None},
        HostileCase{"webhook", ChannelKind::Webhook, "https://w.example/in", "message", 0, TemplateEscape::None}),
    [](const auto &row) { return std::string(row.param.label); });

// ---- Templates ---------------------------------------------------------------

struct TemplateCase
{
    const char *label;
    const char *text;
    TemplateEscape escape;
    const char *expected;
};

class Template : public ::testing::TestWithParam<TemplateCase>
{
};

// The name holds every character some escape must change, plus "{url}". The text holds "{{name}}"
// and CR LF. A value that itself looks like a placeholder therefore shows whether the values are
// expanded only once.
TEST_P(Template, FillsEachValueEscapedForItsPlace)
{
    const TemplateCase &c = GetParam();
    ChannelNotice notice = failureNotice();
    notice.monitorName = QStringLiteral("A \"B\" <c> & {url}");
    notice.text = QStringLiteral("down\r\n{{name}}");
    EXPECT_EQ(expandTemplate(QString::fromUtf8(c.text), notice, c.escape).toStdString(), c.expected);
}

// In Plain, {host} comes from the monitor's address and the name's "{url}" stays as text. Unknown
// names, doubled braces and an unclosed brace are copied as they are. Json escapes quotes and the
// line break and leaves the status a bare number. Percent turns space, quote, <, >, &, braces and
// the colon into %-codes. Slack escapes only &, < and >, so its quotes stay.
INSTANTIATE_TEST_SUITE_P(
    Cases, Template,
    ::testing::Values(
        TemplateCase{"Plain", "{name} at {host}: {kind}", TemplateEscape::None,
                     "A \"B\" <c> & {url} at shop.example: failure"},
        TemplateCase{"ValueNeverExpandedAgain", "{message}", TemplateEscape::None, "down\n{{name}}"},
        TemplateCase{"UnknownAndOpenBracesStay", "{nope} {{ {name", TemplateEscape::None, "{nope} {{ {name"},
        TemplateCase{"Json", "{\"m\":\"{name}\",\"t\":\"{message}\",\"s\":{status}}", TemplateEscape::Json,
                     "{\"m\":\"A \\\"B\\\" <c> & {url}\",\"t\":\"down\\n{{name}}\",\"s\":503}"},
        TemplateCase{"Html", "<b>{name}</b>", TemplateEscape::Html, "<b>A &quot;B&quot; &lt;c&gt; &amp; {url}</b>"},
        TemplateCase{"Percent", "/in?m={name}&t={time}", TemplateEscape::Percent,
                     "/in?m=A%20%22B%22%20%3Cc%3E%20%26%20%7Burl%7D&t=2026-12-17T18%3A30%3A05Z"},
        TemplateCase{"Slack", "{name}", TemplateEscape::Slack, "A \"B\" &lt;c&gt; &amp; {url}"}),
    [](const auto &row) { return std::string(row.param.label); });

TEST(Template, MissingNumbersAreNullInJson)
{
    ChannelNotice notice = failureNotice();
    // Without a latency or a status, the Json escape writes null, so the filled template is still
    // valid JSON.
    notice.latencyMs.reset();
    notice.status.reset();
    EXPECT_EQ(expandTemplate(QStringLiteral("{\"l\":{latency_ms},\"s\":{status}}"), notice, TemplateEscape::Json)
                  .toStdString(),
              "{\"l\":null,\"s\":null}");
}

// Every part of a webhook is a template. The url uses percent-escaping, and the header gets the
// secret through {secret}. The body is escaped as a form because its Content-Type is urlencoded,
// so "a&b=c" becomes "a%26b%3Dc" and cannot add a field. The lowercase "put" is sent as "PUT".
TEST(ChannelRequest, WebhookBodyTemplateFollowsItsContentType)
{
    ChannelSettings channel;
    channel.kind = ChannelKind::Webhook;
    channel.url = QStringLiteral("https://h.example/in?m={name}");
    channel.method = QStringLiteral("put");
    channel.headers = QStringLiteral("Authorization: Bearer {secret}\nContent-Type: application/x-www-form-urlencoded");
    channel.body = QStringLiteral("text={message}&kind={kind}");
    ChannelNotice notice = failureNotice();
    notice.text = QStringLiteral("a&b=c");
    const BuiltRequest built = buildChannelRequest(channel, QStringLiteral("tok"), notice, {});
    ASSERT_TRUE(built.request) << built.error.toStdString();
    EXPECT_EQ(built.request->method, "PUT");
    EXPECT_EQ(built.request->target, "/in?m=Shop");
    EXPECT_EQ(built.request->header("Authorization"), "Bearer tok");
    EXPECT_EQ(built.request->body, "text=a%26b%3Dc&kind=failure");
}

TEST(ChannelRequest, DroppedNoticesAreCountedInTheNextOne)
{
    ChannelSettings channel;
    channel.topic = QStringLiteral("t");
    // The fifth argument, 50, counts the notices dropped before this one. The message starts with
    // that count's sentence and a line break, and the notice's own text follows.
    const BuiltRequest built = buildChannelRequest(channel, {}, failureNotice(), {}, 50);
    ASSERT_TRUE(built.request);
    EXPECT_TRUE(jsonOf(*built.request)
                    .value(QStringLiteral("message"))
                    .toString()
                    .startsWith(corvane::ChannelTexts::droppedBefore(50) + u'\n'));
}

TEST(ChannelRequest, MessageTemplateForOtherKinds)
{
    ChannelSettings channel;
    channel.topic = QStringLiteral("t");
    // Any kind with a message template uses it in place of the plain text, here the default ntfy.
    // 503 and 120 land as bare numbers.
    channel.message = QStringLiteral("{name} is {kind} ({status}, {latency_ms} ms)");
    const BuiltRequest built = buildChannelRequest(channel, {}, failureNotice(), {});
    ASSERT_TRUE(built.request);
    EXPECT_EQ(jsonOf(*built.request).value(QStringLiteral("message")).toString().toStdString(),
              "Shop is failure (503, 120 ms)");
}

TEST(ChannelRequest, MatrixTransactionIdsAreFresh)
{
    // A fresh id per call keeps a Matrix server from taking a new message, sent with PUT to a path
    // ending in that id, for a repeat of an earlier one.
    EXPECT_NE(corvane::newTransactionId(), corvane::newTransactionId());
}

} // namespace
