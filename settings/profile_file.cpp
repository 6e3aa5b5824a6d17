#include "settings/profile_file.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <cstdint>

namespace {

const QByteArrayView utf8Bom("\xEF\xBB\xBF");

// The system's 8-bit encoding when the bytes are valid in it; otherwise each
// byte as its Latin-1 character, so a file written in an older 8-bit code
// page still reads sensibly and no byte turns into a replacement mark.
QString decodeText(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringConverter::System,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return QString::fromLatin1(bytes);
    return text;
}

QByteArray encodeText(QStringView text)
{
    QStringEncoder encoder(QStringConverter::System, QStringConverter::Flag::Stateless);
    return encoder.encode(text);
}

bool startsWithWideBom(QByteArrayView bytes)
{
    // UTF-32 LE begins like UTF-16 LE, so three marks cover all four.
    return bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")
        || bytes.startsWith(QByteArrayView("\0\0\xFE\xFF", 4));
}

bool isAscii(QByteArrayView bytes)
{
    for (char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

// A line's name, compared without regard to case. Our own names are plain
// ASCII, so the usual line needs no decoding (and no allocation).
class LineName
{
public:
    explicit LineName(QByteArrayView raw)
        : raw_(raw)
        , ascii_(isAscii(raw))
    {
        if (!ascii_)
            decoded_ = decodeText(raw);
    }

    bool is(QStringView wanted) const
    {
        if (ascii_)
            return raw_.size() == wanted.size() && wanted.compare(QLatin1StringView(raw_), Qt::CaseInsensitive) == 0;
        return wanted.compare(decoded_, Qt::CaseInsensitive) == 0;
    }

private:
    QByteArrayView raw_;
    bool ascii_;
    QString decoded_;
};

bool isQuote(QChar c)
{
    return c == u'"' || c == u'\'';
}

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\v' || c == u'\f';
}

// What the reader would make of text, written so that it reads back as it
// is: a line break would split the entry (and could forge other keys), and
// surrounding blanks or quotes would be taken off on the next read.
// The blanks that reading trims around names and values.
bool isBlankByte(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

QString valueAsWritten(const QString &value)
{
    QString text = value;
    for (QChar &c : text) {
        if (c == u'\n' || c == u'\r' || c == QChar(0))
            c = u' ';
    }
    const bool blankAround = !text.isEmpty() && (isBlank(text.front()) || isBlank(text.back()));
    const bool quotedAlready = text.size() >= 2 && isQuote(text.front()) && text.back() == text.front();
    if (blankAround || quotedAlready)
        return u'"' + text + u'"';
    return text;
}

// A value's text by the reading rules.
QString valueText(QByteArrayView raw, qsizetype maxLength = ProfileFile::maxValueLength)
{
    // A NUL ends the value as it ends a C string; a text box could not
    // hold what follows it anyway.
    if (const qsizetype nul = raw.indexOf('\0'); nul >= 0)
        raw = raw.first(nul);
    QString value = decodeText(raw.trimmed());
    if (value.size() >= 2 && isQuote(value.front()) && value.back() == value.front())
        value = value.sliced(1, value.size() - 2);
    if (value.size() > maxLength) {
        value.truncate(maxLength);
        if (value.back().isHighSurrogate())
            value.chop(1);
    }
    return value;
}

// A section name as the look-up key of several sections: names match
// without regard to case.
QString sectionKey(QByteArrayView raw)
{
    return (isAscii(raw) ? QString::fromLatin1(raw) : decodeText(raw)).toCaseFolded();
}

// Where each wanted section's name leads; the first place of a name counts.
QHash<QString, qsizetype> sectionIndex(const QList<QString> &sections)
{
    QHash<QString, qsizetype> index;
    index.reserve(sections.size());
    for (qsizetype i = 0; i < sections.size(); ++i) {
        const QString key = sections[i].toCaseFolded();
        if (!index.contains(key))
            index.insert(key, i);
    }
    return index;
}

QByteArray entryLine(QStringView key, const QString &value)
{
    return encodeText(key) + '=' + encodeText(valueAsWritten(value));
}

int digitValue(QChar c, int base)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (base == 16 && u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (base == 16 && u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

} // namespace

std::optional<int> parseProfileInteger(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    QStringView digits = text.sliced(i);
    int base = 10;
    if (digits.startsWith(u"0x") || digits.startsWith(u"0X")) {
        base = 16;
        digits = digits.sliced(2);
    } else if (digits.startsWith(u'$') || digits.startsWith(u'x') || digits.startsWith(u'X')) {
        base = 16;
        digits = digits.sliced(1);
    }
    if (digits.isEmpty())
        return std::nullopt;

    // Decimal must fit the signed range; hexadecimal is a 32-bit pattern.
    const std::uint64_t limit = base == 16 ? 0xFFFFFFFFu : (negative ? 0x80000000u : 0x7FFFFFFFu);
    std::uint64_t value = 0;
    for (QChar c : digits) {
        const int digit = digitValue(c, base);
        if (digit < 0)
            return std::nullopt;
        value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
        if (value > limit)
            return std::nullopt;
    }
    auto pattern = static_cast<std::uint32_t>(value);
    if (negative)
        pattern = 0u - pattern;
    return static_cast<std::int32_t>(pattern);
}

int profileInteger(const std::optional<QString> &text, int fallback)
{
    return text ? parseProfileInteger(*text).value_or(fallback) : fallback;
}

bool profileBool(const std::optional<QString> &text, bool fallback)
{
    const std::optional<int> value = text ? parseProfileInteger(*text) : std::nullopt;
    return value ? *value != 0 : fallback;
}

QString profileIntegerText(int value)
{
    return QString::number(value);
}

QString profileBoolText(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

ProfileFile::ProfileFile(const QByteArray &contents)
    : data_(contents)
{
}

std::optional<ProfileFile> ProfileFile::read(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return ProfileFile();
    // Not a plain file (a directory, a pipe that would block the reader, a
    // dangling link): nothing to read, and nothing a save may replace.
    if (!info.isFile())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray contents = file.read(maxFileSize + 1);
    if (file.error() != QFileDevice::NoError || contents.size() > maxFileSize)
        return std::nullopt;
    // A file in UTF-16 or UTF-32 is no 8-bit text: reading it finds nothing,
    // and adding 8-bit lines to it would leave a file of two encodings.
    if (startsWithWideBom(contents))
        return std::nullopt;
    return ProfileFile(contents);
}

template <typename Visit> void ProfileFile::forEachLine(Visit visit) const
{
    qsizetype begin = 0;
    while (begin < data_.size()) {
        LineSpan line;
        line.begin = begin;
        const qsizetype newline = data_.indexOf('\n', begin);
        line.next = newline < 0 ? data_.size() : newline + 1;
        line.end = newline < 0 ? data_.size() : newline;
        // A CR counts as part of the ending only before an LF; a last line
        // ending in a bare CR keeps it in its text (where blanks are trimmed).
        if (newline >= 0 && line.end > line.begin && data_[line.end - 1] == '\r')
            --line.end;
        if (!visit(line))
            return;
        begin = line.next;
    }
}

ProfileFile::LineInfo ProfileFile::classify(const LineSpan &line) const
{
    QByteArrayView text = QByteArrayView(data_).sliced(line.begin, line.end - line.begin);
    if (line.begin == 0 && text.startsWith(utf8Bom))
        text = text.sliced(utf8Bom.size());
    text = text.trimmed();

    LineInfo info;
    if (text.startsWith('[')) {
        const qsizetype close = text.indexOf(']');
        info.kind = Kind::Section;
        info.name = (close < 0 ? text.sliced(1) : text.sliced(1, close - 1)).trimmed();
    } else if (const qsizetype equals = text.indexOf('='); equals >= 0) {
        info.kind = Kind::Entry;
        info.name = text.first(equals).trimmed();
        info.value = text.sliced(equals + 1);
    }
    return info;
}

qsizetype ProfileFile::valueBegin(const LineInfo &entry) const
{
    qsizetype begin = entry.value.data() - data_.constData();
    const qsizetype end = begin + entry.value.size();
    while (begin < end && isBlankByte(data_[begin]))
        ++begin;
    return begin;
}

QList<std::optional<QString>> ProfileFile::values(QStringView section, const QList<QStringView> &keys) const
{
    return values(QList<QString>{section.toString()}, keys).front();
}

QList<QList<std::optional<QString>>> ProfileFile::values(const QList<QString> &sections,
                                                         const QList<QStringView> &keys) const
{
    QList<QList<std::optional<QString>>> found(sections.size(), QList<std::optional<QString>>(keys.size()));
    const QHash<QString, qsizetype> index = sectionIndex(sections);
    qsizetype current = -1;
    forEachLine([&](const LineSpan &line) {
        const LineInfo info = classify(line);
        if (info.kind == Kind::Section) {
            current = index.value(sectionKey(info.name), -1);
        } else if (current >= 0 && info.kind == Kind::Entry) {
            const LineName name(info.name);
            QList<std::optional<QString>> &values = found[current];
            for (qsizetype i = 0; i < keys.size(); ++i) {
                if (name.is(keys[i])) {
                    if (!values[i])
                        values[i] = valueText(info.value);
                    break;
                }
            }
        }
        return true;
    });
    return found;
}

QList<bool> ProfileFile::hasSections(const QList<QString> &sections) const
{
    QList<bool> found(sections.size(), false);
    const QHash<QString, qsizetype> index = sectionIndex(sections);
    forEachLine([&](const LineSpan &line) {
        const LineInfo info = classify(line);
        if (info.kind == Kind::Section) {
            if (const qsizetype i = index.value(sectionKey(info.name), -1); i >= 0)
                found[i] = true;
        }
        return true;
    });
    return found;
}

std::optional<QString> ProfileFile::longValue(QStringView section, QStringView key) const
{
    std::optional<QString> found;
    bool inSection = false;
    forEachLine([&](const LineSpan &line) {
        const LineInfo info = classify(line);
        if (info.kind == Kind::Section)
            inSection = LineName(info.name).is(section);
        else if (inSection && info.kind == Kind::Entry && LineName(info.name).is(key))
            found = valueText(info.value, maxFileSize);
        return !found;
    });
    return found;
}

QByteArray ProfileFile::lineEnding() const
{
    // New lines follow the file's own convention, LF for a new file.
    const qsizetype newline = data_.indexOf('\n');
    if (newline > 0 && data_[newline - 1] == '\r')
        return QByteArrayLiteral("\r\n");
    return QByteArrayLiteral("\n");
}

void ProfileFile::apply(QStringView section, const QList<Change> &changes)
{
    apply(QList<SectionChanges>{{section.toString(), changes}});
}

void ProfileFile::apply(const QList<SectionChanges> &sections)
{
    // The pass collects edits (a span of data_ and what replaces it); the
    // file is then rebuilt once, so its size, not the number of changes,
    // sets the cost.
    struct Edit
    {
        qsizetype begin;
        qsizetype end;
        QByteArray text;
    };
    // Per wanted section: which changes found their key, and the line after
    // which new keys go (the last non-blank one of its first section).
    struct Place
    {
        QList<bool> placed;
        std::optional<LineSpan> insertAfter;
        bool insertAfterRemoved = false;
    };
    QList<Edit> edits;
    QList<Place> places(sections.size());
    for (qsizetype i = 0; i < sections.size(); ++i)
        places[i].placed.resize(sections[i].changes.size(), false);
    QList<QString> names;
    names.reserve(sections.size());
    for (const SectionChanges &section : sections)
        names.append(section.section);
    const QHash<QString, qsizetype> index = sectionIndex(names);
    qsizetype current = -1;
    bool inFirstSection = false;
    forEachLine([&](const LineSpan &line) {
        const LineInfo info = classify(line);
        if (info.kind == Kind::Section) {
            current = index.value(sectionKey(info.name), -1);
            inFirstSection = false;
            if (current >= 0 && sections[current].remove) {
                edits.append({line.begin, line.next, {}});
            } else if (current >= 0 && !places[current].insertAfter) {
                inFirstSection = true;
                places[current].insertAfter = line;
                places[current].insertAfterRemoved = false;
            }
            return true;
        }
        if (current < 0)
            return true;
        if (sections[current].remove) {
            edits.append({line.begin, line.next, {}});
            return true;
        }
        const QList<Change> &changes = sections[current].changes;
        Place &place = places[current];
        bool removed = false;
        if (info.kind == Kind::Entry) {
            const LineName name(info.name);
            for (qsizetype i = 0; i < changes.size(); ++i) {
                if (!name.is(changes[i].key))
                    continue;
                if (!changes[i].value) {
                    edits.append({line.begin, line.next, {}});
                    removed = true;
                } else if (!place.placed[i]) {
                    // Only the value changes: the key keeps its spelling and
                    // the blanks around "=" stay, as a hand-edited file has them.
                    const qsizetype valueEnd = info.value.data() - data_.constData() + info.value.size();
                    edits.append({valueBegin(info), valueEnd, encodeText(valueAsWritten(*changes[i].value))});
                    place.placed[i] = true;
                }
                break;
            }
        }
        // New keys go after the section's last non-blank line, so blank lines
        // before the next section stay where they are.
        if (inFirstSection && !QByteArrayView(data_).sliced(line.begin, line.end - line.begin).trimmed().isEmpty()) {
            place.insertAfter = line;
            place.insertAfterRemoved = removed;
        }
        return true;
    });

    const QByteArray ending = lineEnding();
    QByteArray tail;
    for (qsizetype s = 0; s < sections.size(); ++s) {
        if (sections[s].remove)
            continue;
        const QList<Change> &changes = sections[s].changes;
        const Place &place = places[s];
        QByteArray added;
        for (qsizetype i = 0; i < changes.size(); ++i) {
            if (changes[i].value && !place.placed[i])
                added += entryLine(changes[i].key, *changes[i].value) + ending;
        }
        if (added.isEmpty())
            continue;
        if (place.insertAfter) {
            if (place.insertAfter->end == place.insertAfter->next && !place.insertAfterRemoved)
                added.prepend(ending); // the file's last line had no line ending
            edits.append({place.insertAfter->next, place.insertAfter->next, added});
            continue;
        }
        // What the file ends with once the sections added before are there.
        const QByteArrayView end = tail.isEmpty() ? QByteArrayView(data_) : QByteArrayView(tail);
        if (!end.isEmpty() && !end.endsWith('\n'))
            tail += ending + ending; // end the last line, then a blank one
        else if (!end.isEmpty() && !end.endsWith(ending + ending))
            tail += ending;
        tail += '[' + encodeText(sections[s].section) + ']' + ending + added;
    }
    if (!tail.isEmpty())
        edits.append({data_.size(), data_.size(), tail});
    if (edits.isEmpty())
        return;

    // An insertion sorts before an edit that starts where it does.
    std::sort(edits.begin(), edits.end(),
              [](const Edit &a, const Edit &b) { return a.begin != b.begin ? a.begin < b.begin : a.end < b.end; });
    QByteArray result;
    result.reserve(data_.size() + tail.size() + 64);
    qsizetype copied = 0;
    for (const Edit &edit : edits) {
        result += QByteArrayView(data_).sliced(copied, edit.begin - copied);
        result += edit.text;
        copied = edit.end;
    }
    result += QByteArrayView(data_).sliced(copied);
    data_ = std::move(result);
}

QByteArray ProfileFile::contents() const
{
    return data_;
}

bool ProfileFile::save(const QString &path) const
{
    // A file marked read-only stays as it is, also for root, whom the
    // system itself would let write it.
    const QFileInfo existing(path);
    if (existing.exists() && !(existing.permissions() & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther)))
        return false;
    // On a full disk a write can stop short without any error: buffered,
    // commit() then puts a truncated file in place and still reports
    // success. Unbuffered, the short count shows at once, and the temporary
    // file is discarded when the object goes without a commit.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    if (file.write(data_) != data_.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
