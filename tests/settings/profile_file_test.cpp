// How a settings file written by hand reads: one table, each case a file and
// the settings it must give. The expected settings start from the defaults,
// so a case names only what differs. Then how a key is written into such a
// file: a second table, each case a file before and after.
#include "settings/profile_file.h"
#include "settings/settings_file.h"
#include "settings_test_helpers.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>

namespace {

// One reading case: a hand-written file and a function that edits default settings into what
// loading it must give.
struct ReadCase
{
    const char *label;
    QByteArray file;
    // Receives default-constructed settings and sets only what the file changes; an empty body
    // means every default must survive the file.
    std::function<void(StoredSettings &)> expect;
};

// Prints a failing case as its label instead of its raw bytes.
void PrintTo(const ReadCase &c, std::ostream *os)
{
    *os << c.label;
}

// n copies of one Latin-1 character; toLatin1 turns the result back into the same bytes for a
// file.
QString longText(qsizetype n, char c = 'a')
{
    return QString(n, QChar::fromLatin1(c));
}

// Numbers take decimal, or hex after 0x, 0X, $, x or X, each with an optional sign; hex is read as
// 32 bits, so $FFFFFFFF gives -1 and 0x80000000 the lowest integer, while 0x100000000 is rejected.
// A number that fails, such as 60s, 1.5 or 4 2, leaves the default, and quotes around a number
// come off first. Text is cut to 2047 characters after its outer quotes come off.
const ReadCase readCases[] = {
    {"no section at all", "URL=elsewhere\n", [](StoredSettings &) {}},
    {"keys of another section", "[Other]\nURL=elsewhere\nInterval=99\n", [](StoredSettings &) {}},
    {"capital section, lower-case keys",
     "[CORVANE]\nurl=www.test:8080/a.gif\nto=a@b\nsmtp=mail.test\nfrom=c@d\nsubject=Hi\nauth=1\n"
     "username=me\npassword=pw\ninterval=120\nminimize=1\nstartmin=1\nenable=0\nstop=0\n",
     [](StoredSettings &s) {
         // A capital section and lower-case keys still match: section and key names compare
         // without case.
         s.url = "www.test:8080/a.gif";
         s.mailTo = "a@b";
         s.smtpServer = "mail.test";
         s.mailFrom = "c@d";
         s.subject = "Hi";
         s.authentication = true;
         s.userName = "me";
         s.password = "pw";
         s.interval = 120;
         s.minimizeToTray = true;
         s.startMinimized = true;
         s.enableMail = false;
         s.stopOnError = false;
     }},
    {"mixed-case names, blanks around names and values",
     "  [ cOrVaNe ]  \n  SubJect   =   spaced out  \n\tInterval\t=\t45\t\n",
     [](StoredSettings &s) {
         // Blanks and tabs around the section name, the key and the value are dropped.
         s.subject = "spaced out";
         s.interval = 45;
     }},
    {"CR LF line ends", "[Corvane]\r\nURL=host:81\r\nInterval=30\r\n",
     [](StoredSettings &s) {
         // The CR before each LF is not part of the value.
         s.url = "host:81";
         s.interval = 30;
     }},
    {"UTF-8 byte order mark before the section", "\xEF\xBB\xBF[Corvane]\nInterval=30\n",
     [](StoredSettings &s) { s.interval = 30; }},
    {"last line without line end", "[Corvane]\nInterval=30", [](StoredSettings &s) { s.interval = 30; }},
    {"the first of two equal keys counts", "[Corvane]\nInterval=30\nINTERVAL=40\n",
     [](StoredSettings &s) { s.interval = 30; }},
    {"a second section of the same name is read too", "[Corvane]\nURL=a:80\n[Other]\nTo=x\n[corvane]\nTo=y\n",
     [](StoredSettings &s) {
         // Both [Corvane] sections are read: URL comes from the first, To=y from the second, and
         // To=x under [Other] is ignored.
         s.url = "a:80";
         s.mailTo = "y";
     }},
    {"lines that are no key, and look-alike keys",
     "[Corvane]\n; a comment\njunk without equals\nURLs=no\nIntervalX=7\n=nameless\n", [](StoredSettings &) {}},
    {"value with an equals sign", "[Corvane]\nURL=host:80/a?b=c\n", [](StoredSettings &s) { s.url = "host:80/a?b=c"; }},

    // Text values
    {"double quotes come off", "[Corvane]\nSubject=\" quoted \"\n", [](StoredSettings &s) { s.subject = " quoted "; }},
    {"single quotes come off", "[Corvane]\nSubject='x'\n", [](StoredSettings &s) { s.subject = "x"; }},
    {"only the outer pair comes off", "[Corvane]\nSubject=\"'a\"b'\"\n",
     [](StoredSettings &s) { s.subject = "'a\"b'"; }},
    {"mixed quotes stay", "[Corvane]\nSubject=\"x'\n", [](StoredSettings &s) { s.subject = "\"x'"; }},
    {"a lone quote stays", "[Corvane]\nSubject=\"\n", [](StoredSettings &s) { s.subject = "\""; }},
    {"an empty pair gives empty text", "[Corvane]\nSubject=\"\"\n", [](StoredSettings &s) { s.subject = ""; }},
    {"an empty text value is read as empty", "[Corvane]\nSubject=\n", [](StoredSettings &s) { s.subject = ""; }},
    {"2047 characters stay whole", "[Corvane]\nSubject=" + longText(2047).toLatin1() + "\n",
     [](StoredSettings &s) { s.subject = longText(2047); }},
    {"a longer text is cut to 2047", "[Corvane]\nSubject=" + longText(3000).toLatin1() + "\n",
     [](StoredSettings &s) { s.subject = longText(2047); }},
    {"quotes come off before the cut", "[Corvane]\nSubject=\"" + longText(2047).toLatin1() + "\"\n",
     [](StoredSettings &s) { s.subject = longText(2047); }},
    {"UTF-8 text",
     "[Corvane]\nSubject=Gr\xC3\xBC\xC3\x9F"
     "e \xE2\x82\xAC\n",
     [](StoredSettings &s) { s.subject = QString::fromUtf8("Grüße €"); }},
    {"8-bit text that is no UTF-8 reads as Latin-1", "[Corvane]\nSubject=M\xFCller\n",
     [](StoredSettings &s) { s.subject = QString::fromUtf8("Müller"); }},
    {"a NUL byte ends the value", withNul("[Corvane]\nSubject=ab\0cd\nInterval=30\n"),
     [](StoredSettings &s) {
         // The value stops at the NUL, yet the next line's Interval is still read.
         s.subject = "ab";
         s.interval = 30;
     }},
    {"a hand-written password is read", "[Corvane]\nPassword=secret\n",
     [](StoredSettings &s) { s.password = "secret"; }},

    // Booleans
    {"Auth=yes is no integer", "[Corvane]\nAuth=yes\n", [](StoredSettings &) {}},
    {"Enable=true is no integer", "[Corvane]\nEnable=true\n", [](StoredSettings &) {}},
    {"empty Enable keeps its default", "[Corvane]\nEnable=\n", [](StoredSettings &) {}},
    {"any non-zero number is true", "[Corvane]\nStop=2\nAuth=2\nMinimize=-1\nStartMin=$10\n",
     [](StoredSettings &s) {
         // Stop=2 is true as well but changes nothing, stopOnError being true by default;
         // Minimize=-1 and StartMin=$10, which is 16, count as true too.
         s.authentication = true;
         s.minimizeToTray = true;
         s.startMinimized = true;
     }},
    {"zero is false", "[Corvane]\nStop=0\nEnable=0x0\n",
     [](StoredSettings &s) {
         // Enable=0x0 is hex zero, so hex spellings work for booleans as well.
         s.stopOnError = false;
         s.enableMail = false;
     }},
    {"Stop=-1 ticks", "[Corvane]\nStop=-1\n", [](StoredSettings &) {}},
    {"a boolean with a trailing character", "[Corvane]\nAuth=1x\n", [](StoredSettings &) {}},

    // Integers
    {"Interval 0x258", "[Corvane]\nInterval=0x258\n", [](StoredSettings &s) { s.interval = 600; }},
    {"Interval $258", "[Corvane]\nInterval=$258\n", [](StoredSettings &s) { s.interval = 600; }},
    {"hex after 0x", "[Corvane]\nInterval=0x12c\n", [](StoredSettings &s) { s.interval = 300; }},
    {"hex after 0X", "[Corvane]\nInterval=0X12C\n", [](StoredSettings &s) { s.interval = 300; }},
    {"hex after $", "[Corvane]\nInterval=$12C\n", [](StoredSettings &s) { s.interval = 300; }},
    {"hex after x", "[Corvane]\nInterval=x12c\n", [](StoredSettings &s) { s.interval = 300; }},
    {"hex after X", "[Corvane]\nInterval=X12C\n", [](StoredSettings &s) { s.interval = 300; }},
    {"hex with a sign", "[Corvane]\nInterval=-$10\n", [](StoredSettings &s) { s.interval = -16; }},
    {"hex FFFFFFFF is -1", "[Corvane]\nInterval=$FFFFFFFF\n", [](StoredSettings &s) { s.interval = -1; }},
    {"hex 80000000 is the lowest integer", "[Corvane]\nInterval=0x80000000\n",
     [](StoredSettings &s) { s.interval = -2147483647 - 1; }},
    {"hex with leading zeros", "[Corvane]\nInterval=0x00000000012C\n", [](StoredSettings &s) { s.interval = 300; }},
    {"hex beyond 32 bits", "[Corvane]\nInterval=0x100000000\n", [](StoredSettings &) {}},
    {"hex prefix without digits", "[Corvane]\nInterval=0x\n", [](StoredSettings &) {}},
    {"hex with a stray letter", "[Corvane]\nInterval=$12G\n", [](StoredSettings &) {}},
    {"010 is decimal, not octal", "[Corvane]\nInterval=010\n", [](StoredSettings &s) { s.interval = 10; }},
    {"60s has a trailing character", "[Corvane]\nInterval=60s\n", [](StoredSettings &) {}},
    {"5 loads as stored", "[Corvane]\nInterval=5\n", [](StoredSettings &s) { s.interval = 5; }},
    {"a plus sign", "[Corvane]\nInterval=+42\n", [](StoredSettings &s) { s.interval = 42; }},
    {"a minus sign", "[Corvane]\nInterval=-42\n", [](StoredSettings &s) { s.interval = -42; }},
    {"the highest integer", "[Corvane]\nInterval=2147483647\n", [](StoredSettings &s) { s.interval = 2147483647; }},
    {"the lowest integer", "[Corvane]\nInterval=-2147483648\n",
     [](StoredSettings &s) { s.interval = -2147483647 - 1; }},
    {"one past the highest", "[Corvane]\nInterval=2147483648\n", [](StoredSettings &) {}},
    {"one past the lowest", "[Corvane]\nInterval=-2147483649\n", [](StoredSettings &) {}},
    {"a very long number", "[Corvane]\nInterval=" + QByteArray(100, '9') + "\n", [](StoredSettings &) {}},
    {"a decimal point", "[Corvane]\nInterval=1.5\n", [](StoredSettings &) {}},
    {"a blank inside", "[Corvane]\nInterval=4 2\n", [](StoredSettings &) {}},
    {"a sign alone", "[Corvane]\nInterval=-\n", [](StoredSettings &) {}},
    {"two signs", "[Corvane]\nInterval=+-4\n", [](StoredSettings &) {}},
    {"an empty number", "[Corvane]\nInterval=\n", [](StoredSettings &) {}},
    {"a quoted number", "[Corvane]\nInterval=\"42\"\n", [](StoredSettings &s) { s.interval = 42; }},
    {"digits of another script", "[Corvane]\nInterval=\xD9\xA4\xD9\xA2\n", [](StoredSettings &) {}},
};

// Nothing to set up: each case brings all it needs through GetParam().
class ProfileFileReading : public ::testing::TestWithParam<ReadCase>
{
};

TEST_P(ProfileFileReading, GivesTheSettingsOfTheFile)
{
    // A fresh directory per case, so no file from another case is read.
    TestDir dir;
    const QString path = dir.file("corvane.ini");
    writeBytes(path, GetParam().file);

    // Defaults first; the case's function then sets the fields its file changes.
    StoredSettings expected;
    GetParam().expect(expected);
    // Compares the whole settings, so a key read by mistake fails as surely as one missed.
    EXPECT_EQ(loadSettings(path), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProfileFileReading, ::testing::ValuesIn(readCases),
                         [](const ::testing::TestParamInfo<ReadCase> &row) {
                             std::string name;
                             for (const char *c = row.param.label; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return std::to_string(row.index) + "_" + name;
                         });

} // namespace

namespace {

// Writing one key into a file written by hand: only the value changes, so
// the line keeps the spelling its author gave it, and what is written reads
// back as written.
struct WriteCase
{
    // Shown by PrintTo and, cleaned, used as the test's name.
    const char *label;
    // The file bytes handed to ProfileFile.
    QByteArray before;
    // Written to URL in the Corvane section, and expected to read back unchanged.
    QString value;
    // The exact bytes the file must hold afterwards.
    QByteArray after;
};

// Prints a failing case as its label instead of its bytes.
void PrintTo(const WriteCase &c, std::ostream *os)
{
    *os << c.label;
}

// Spacing, tabs, key case and line ends around the value stay; the old value goes whole, quotes
// and anything after a NUL included; a value with blanks at either end is written in double quotes
// so it reads back intact; a missing key is appended to the end of its section as URL=, whatever
// case the section header uses.
const WriteCase writeCases[] = {
    {"lower-case key with blanks around the equals sign", "[Corvane]\nurl = old.host/x.gif\n", "new.host/y.gif",
     "[Corvane]\nurl = new.host/y.gif\n"},
    {"tabs around the equals sign and after the value", "[Corvane]\n\tURL\t=\told\t\n", "new",
     "[Corvane]\n\tURL\t=\tnew\t\n"},
    {"section and key in capitals, CR LF line ends", "[CORVANE]\r\nURL=old\r\nTo=x\r\n", "new",
     "[CORVANE]\r\nURL=new\r\nTo=x\r\n"},
    {"an empty value gets one", "[Corvane]\nUrl =\n", "new", "[Corvane]\nUrl =new\n"},
    {"a new empty value leaves the key and its equals sign", "[Corvane]\nurl = old\n", "", "[Corvane]\nurl = \n"},
    {"a quoted value is replaced whole", "[Corvane]\nURL = \"old one\"\n", "new", "[Corvane]\nURL = new\n"},
    {"a value with blanks around it is quoted", "[Corvane]\nurl = old\n", " spaced ",
     "[Corvane]\nurl = \" spaced \"\n"},
    {"only the first of two equal keys changes", "[Corvane]\nurl=a\nURL=b\n", "new", "[Corvane]\nurl=new\nURL=b\n"},
    {"the last line without a line end", "[Corvane]\nurl = old", "new", "[Corvane]\nurl = new"},
    {"a value holding a NUL byte", withNul("[Corvane]\nURL=a\0b\nTo=x\n"), "new", "[Corvane]\nURL=new\nTo=x\n"},
    {"an equals sign in the old value", "[Corvane]\nURL = host/a?b=c\n", "d=e", "[Corvane]\nURL = d=e\n"},
    {"a missing key is added in the program's spelling", "[corvane]\nTo=x\n", "new", "[corvane]\nTo=x\nURL=new\n"},
};

// No fixture state: each case builds its ProfileFile from bytes in memory, with no file on disk.
class ProfileFileWriting : public ::testing::TestWithParam<WriteCase>
{
};

TEST_P(ProfileFileWriting, ReplacesTheValueWhereItStands)
{
    // Parses the case's bytes held in memory.
    ProfileFile file(GetParam().before);
    // Sets one key, URL, in the section named Corvane; the cases show [CORVANE] and [corvane]
    // headers match it as well.
    file.apply(u"Corvane", {{u"URL", GetParam().value}});
    // Byte-for-byte, so a changed blank, case or line end around the value fails.
    EXPECT_EQ(file.contents(), GetParam().after);
    // Parses the result again and reads URL back; value(0) gives an empty string if no entry comes
    // back, and the " spaced " case proves the written quotes come off on reading.
    EXPECT_EQ(ProfileFile(file.contents()).values(u"Corvane", {u"URL"}).value(0), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProfileFileWriting, ::testing::ValuesIn(writeCases),
                         [](const ::testing::TestParamInfo<WriteCase> &row) {
                             std::string name;
                             for (const char *c = row.param.label; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             // Named as the reading cases are: case 0 becomes
                             // 0_lower_case_key_with_blanks_around_the_equals_sign.
                             return std::to_string(row.index) + "_" + name;
                         });

} // namespace
