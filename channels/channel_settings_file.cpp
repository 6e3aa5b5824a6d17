/*
 * Reads and writes the channel list and the channels' sections in the settings file through
 * ProfileFile, and leaves every other part of the file as it is. Loading keeps the valid, distinct
 * ids up to the limit, reads all their sections at once and records each problem as a capped skip
 * line. Saving writes each held channel's section, removes the sections of listed ids that were
 * dropped, and puts the new list first among the changes.
 */
#include "channels/channel_settings_file.h"

#include "channels/channel_texts.h"
#include "settings/monitor_ids.h"
#include "settings/profile_file.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStringTokenizer>

using corvane::isValidMonitorId;
using corvane::monitorIdKey;

namespace {

const QString mainSection = QStringLiteral("Corvane");
const QString channelsKey = QStringLiteral("Channels");
// After this many skip lines, further problems are only counted and reported in one closing line.
constexpr qsizetype maxSkippedLines = 20;

// The keys of a channel's section, in the order a save writes them.
enum Key { Kind, Name, Url, Topic, ChatId, Room, User, Priority, Method, Headers, Body, Message, Enabled, KeyCount };
// Indexed by Key, so both must keep the same order; values() answers one entry per key in this
// order.
const QList<QStringView> keys{u"Kind",     u"Name",   u"URL",     u"Topic", u"ChatId",  u"Room",   u"User",
                              u"Priority", u"Method", u"Headers", u"Body",  u"Message", u"Enabled"};

// Splits on commas, trims each entry and drops blank ones: " a, ,b " gives a and b.
QStringList listedIds(const QString &list)
{
    QStringList ids;
    for (QStringView entry : QStringTokenizer(list, u',')) {
        if (!entry.trimmed().isEmpty())
            ids << entry.trimmed().toString();
    }
    return ids;
}

QString writeFailure(const QString &path)
{
    return QStringLiteral("Unable to write to %1.").arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()));
}

} // namespace

namespace corvane {

QString channelSection(const QString &id)
{
    return QStringLiteral("Channel ") + id;
}

// Drops carriage returns, so a CR LF line end becomes backslash and n, and a lone backslash is
// doubled.
QString escapeLines(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c != u'\r')
            out += c;
    }
    return out;
}

// Decodes only backslash-n and a doubled backslash; any other backslash, a trailing one included,
// stays as typed, so backslash-t stays two characters.
QString unescapeLines(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\\' && i + 1 < text.size() && (text[i + 1] == u'n' || text[i + 1] == u'\\')) {
            out += text[i + 1] == u'n' ? u'\n' : u'\\';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

ChannelList loadChannels(const QString &path)
{
    ChannelList list;
    const std::optional<ProfileFile> read = ProfileFile::read(path);
    if (!read)
        return list;
    const ProfileFile &file = *read;
    qsizetype moreProblems = 0;
    auto problem = [&](const QString &what) {
        if (list.skipped.size() < maxSkippedLines)
            list.skipped << ChannelTexts::skippedChannel(what);
        else
            ++moreProblems;
    };
    QStringList ids;
    QSet<QString> seen;
    for (const QString &id : listedIds(file.longValue(mainSection, channelsKey).value_or(QString()))) {
        if (!isValidMonitorId(id)) {
            problem(QStringLiteral("names \"%1\", which is no channel id").arg(id.left(60)));
            continue;
        }
        if (seen.contains(monitorIdKey(id))) {
            problem(QStringLiteral("names \"%1\" twice").arg(id));
            continue;
        }
        // Checked after the validity and duplicate tests, so only good ids count; ids after the
        // hundredth good one are neither read nor reported.
        if (ids.size() == ChannelList::maxChannels)
            break;
        seen.insert(monitorIdKey(id));
        ids << id;
    }
    QList<QString> sections;
    for (const QString &id : std::as_const(ids))
        sections << channelSection(id);
    // Both lookups answer in the order of sections, so index i matches ids[i].
    const QList<bool> present = file.hasSections(sections);
    const QList<QList<std::optional<QString>>> texts = file.values(sections, keys);
    for (qsizetype i = 0; i < ids.size(); ++i) {
        if (!present[i]) {
            problem(QStringLiteral("names \"%1\", which has no section [%2]").arg(ids[i], sections[i]));
            continue;
        }
        const QList<std::optional<QString>> &text = texts[i];
        const std::optional<ChannelKind> kind = channelKindFromName(text[Kind].value_or(QString()));
        if (!kind) {
            problem(QStringLiteral("names \"%1\", whose kind \"%2\" is none Corvane knows")
                        .arg(ids[i], text[Kind].value_or(QString()).left(40)));
            continue;
        }
        // Templates may run longer than a plain value's cut.
        auto longText
            = [&](Key key) { return unescapeLines(file.longValue(sections[i], keys[key]).value_or(QString())); };
        ChannelSettings channel;
        channel.id = ids[i];
        channel.kind = *kind;
        channel.name = text[Name].value_or(QString());
        channel.url = text[Url].value_or(QString());
        channel.topic = text[Topic].value_or(QString());
        channel.chatId = text[ChatId].value_or(QString());
        channel.room = text[Room].value_or(QString());
        channel.user = text[User].value_or(QString());
        channel.priority = text[Priority].value_or(QString());
        channel.method = text[Method].value_or(QString());
        channel.headers = longText(Headers);
        channel.body = longText(Body);
        channel.message = longText(Message);
        // Passes true as the fallback for a missing Enabled value.
        channel.enabled = profileBool(text[Enabled], true);
        list.channels << channel;
    }
    // Comes after the capped lines: 25 problems give 20 lines and then one saying 5 more.
    if (moreProblems > 0)
        list.skipped << QStringLiteral("%1 more channels of the list are skipped.").arg(moreProblems);
    for (const QString &line : std::as_const(list.skipped))
        qWarning("Corvane: %s", qUtf8Printable(line));
    return list;
}

QString saveChannels(const QString &path, const QList<ChannelSettings> &channels)
{
    // Reads the current file first so that sections and keys the channels do not own are written
    // back unchanged.
    std::optional<ProfileFile> file = ProfileFile::read(path);
    if (!file)
        return writeFailure(path);
    QList<ProfileFile::SectionChanges> changes;
    QStringList ids;
    QSet<QString> kept;
    for (const ChannelSettings &channel : channels) {
        // Invalid ids, and later spellings of an id already kept, are dropped without a word, so
        // the list never names a channel twice.
        if (!isValidMonitorId(channel.id) || kept.contains(monitorIdKey(channel.id)))
            continue;
        kept.insert(monitorIdKey(channel.id));
        ids << channel.id;
        const QList<ProfileFile::Change> values{
            {keys[Kind], channelKindName(channel.kind)},
            {keys[Name], channel.name},
            {keys[Url], channel.url},
            {keys[Topic], channel.topic},
            {keys[ChatId], channel.chatId},
            {keys[Room], channel.room},
            {keys[User], channel.user},
            {keys[Priority], channel.priority},
            {keys[Method], channel.method},
            {keys[Headers], escapeLines(channel.headers)},
            {keys[Body], escapeLines(channel.body)},
            {keys[Message], escapeLines(channel.message)},
            {keys[Enabled], profileBoolText(channel.enabled)},
        };
        // False for a section to write, against true for the sections removed below.
        changes.append({channelSection(channel.id), values, false});
    }
    // Only sections the old list named are removed; a channel section the list never named stays
    // in the file.
    for (const QString &id : listedIds(file->longValue(mainSection, channelsKey).value_or(QString()))) {
        if (isValidMonitorId(id) && !kept.contains(monitorIdKey(id)))
            changes.append({channelSection(id), {}, true});
    }
    // Built last because it needs every kept id, then moved to the front; an empty list writes an
    // empty Channels value.
    changes.prepend({mainSection, {{channelsKey, ids.join(u',')}}, false});
    file->apply(changes);
    // An unreadable file and a failed save both give the same failure text.
    if (!file->save(path))
        return writeFailure(path);
    return QString();
}

} // namespace corvane
