// Feeds arbitrary bytes to the settings-file reader as a whole file, reads
// and rewrites the program's keys, and checks that a written value reads
// back and a removed key is gone, whatever the rest of the file holds.
#include "settings/profile_file.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

const char16_t *const keys[] = {u"URL",      u"To",       u"SMTP",     u"From",     u"Subject", u"Auth", u"UserName",
                                u"Password", u"Interval", u"Minimize", u"StartMin", u"Enable",  u"Stop"};

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    ProfileFile file(bytes);
    check(file.contents() == bytes);

    QList<QStringView> names;
    for (const char16_t *key : keys)
        names.append(key);
    for (const std::optional<QString> &text : file.values(u"Corvane", names)) {
        check(!text || text->size() <= ProfileFile::maxValueLength);
        profileInteger(text, 600);
        profileBool(text, true);
    }
    parseProfileInteger(QString::fromUtf8(bytes));

    // Values taken from the input itself, as a text box may hold anything a
    // user pastes; the password goes, every other key is written.
    QList<ProfileFile::Change> changes;
    QList<QString> expected;
    for (qsizetype i = 0; i < names.size(); ++i) {
        QString value = QString::fromUtf8(bytes.mid(i * 8, 16));
        changes.append({names[i], names[i] == u"Password" ? std::nullopt : std::optional<QString>(value)});
        for (QChar &c : value) {
            if (c == u'\n' || c == u'\r' || c == QChar(0))
                c = u' ';
        }
        expected.append(value);
    }
    file.apply(u"corvane", changes);

    const QList<std::optional<QString>> after = file.values(u"CORVANE", names);
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (names[i] == u"Password")
            check(!after[i]);
        else
            check(after[i] == expected[i]);
    }

    // Monitor sections, changed and removed in one pass: a removed section
    // reads as missing, a changed key reads back, "Corvane" is untouched.
    file.apply(QList<ProfileFile::SectionChanges>{{QStringLiteral("Monitor a"), {}, true},
                                                  {QStringLiteral("monitor B"), {{u"URL", expected[0]}}, false}});
    check(file.hasSections({QStringLiteral("MONITOR A"), QStringLiteral("Monitor b")}) == QList<bool>{false, true});
    check(file.values(QList<QString>{QStringLiteral("Monitor b")}, {u"url"}).front().front() == expected[0]);
    check(file.values(u"Corvane", names) == after);
    file.longValue(u"Corvane", u"URL");
    return 0;
}
