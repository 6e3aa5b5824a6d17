// Loading and saving the settings file on real files: where it lies, what a
// save writes and keeps, and how broken or unwritable files behave.
#include "settings/settings_file.h"
#include "settings_test_helpers.h"
#include "tests/support/ordinary_user.h"
#include "tests/support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace {

// Every setting away from its default, with texts that a careless writer
// would mangle.
StoredSettings unusualSettings()
{
    // Each field set here differs from its default in defaultFile, so a save or load that lost any
    // of these keys fails the round trip below.
    StoredSettings s;
    s.url = "www.test:8080/img/probe.gif?a=b";
    s.mailTo = "one@test, two@test";
    // Leading and trailing spaces must come back as written, so neither save nor load may trim a
    // value.
    s.smtpServer = "  mail.test  ";
    s.mailFrom = "'quoted'";
    // Non-ASCII letters, double quotes and a euro sign must survive the 8-bit file unchanged.
    s.subject = QString::fromUtf8("Störung \"dringend\" €");
    s.authentication = true;
    s.userName = "\"user\"";
    // 4000 lies above the interval's range, which a load keeps as read (see
    // IntervalAboveKeptForItsBox), so it too returns unchanged.
    s.interval = 4000;
    s.minimizeToTray = true;
    s.startMinimized = true;
    s.enableMail = false;
    s.stopOnError = false;
    s.failuresBeforeNotice = 3;
    s.noticeOnRecovery = true;
    s.remindEveryHours = 24;
    s.certificateWarningDays = 30;
    s.notifyEveryCheck = false;
    s.resumeGraceSeconds = 600;
    // The setting is stored as its raw text, commas and brackets included, not as parsed hosts.
    s.referenceHosts = "1.1.1.1:53, [2606:4700:4700::1111]:53";
    s.local = true;
    return s;
}

// The exact bytes a save of default settings writes to a new file: the section header, every key
// in a fixed order, LF line ends and a final newline; the same key order is used when keys are
// appended to an existing section.
const QByteArray defaultFile = "[Corvane]\n"
                               "URL=localhost:80\n"
                               "To=\n"
                               "SMTP=\n"
                               "From=\n"
                               "Subject=Mail from Corvane\n"
                               "Auth=0\n"
                               "UserName=\n"
                               "Interval=600\n"
                               "Minimize=0\n"
                               "StartMin=0\n"
                               "Enable=1\n"
                               "Stop=1\n"
                               "FailuresBeforeNotice=1\n"
                               "NoticeOnRecovery=0\n"
                               "RemindEveryHours=0\n"
                               "CertificateWarningDays=14\nHistoryDays=400\n"
                               "NotifyEveryCheck=1\n"
                               "Name=\n"
                               "Checking=0\n"
                               "ResumeGraceSeconds=30\n"
                               "ReferenceHosts=\n"
                               "Local=0\n"
                               "MetricsAddress=\n"
                               "MetricsLabels=\n"
                               "MetricsUser=\n"
                               "Notify=all\n"
                               "Monitors=\n";

// Each test gets a fresh temporary folder; nothing creates the file until a test writes it.
class SettingsFile : public ::testing::Test
{
protected:
    // The message saveSettings returns for every failed save in these tests; an empty QString
    // means success.
    QString unableToWrite() const { return "Unable to write to " + QDir::toNativeSeparators(path) + "."; }

    // Declared before path so it is built first, because path's initializer calls dir.file.
    TestDir dir;
    const QString path = dir.file("corvane.ini");
};

TEST(SettingsFilePath, ReplacesOrAppendsTheExtensionOfTheFileName)
{
    const struct
    {
        const char *program;
        const char *settings;
    } cases[] = {
        {"/opt/corvane/corvane", "/opt/corvane/corvane.ini"},
        {"/opt/corvane/Corvane.exe", "/opt/corvane/Corvane.ini"},
        {"/opt/corvane/corvane.bin.exe", "/opt/corvane/corvane.bin.ini"},
        {"/opt/corvane-1.0/corvane", "/opt/corvane-1.0/corvane.ini"},
        {"/home/a.b/.local/bin/corvane", "/home/a.b/.local/bin/corvane.ini"},
        {"C:/Program Files/Corvane/Corvane.exe", "C:/Program Files/Corvane/Corvane.ini"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(settingsFilePath(c.program), QString(c.settings)) << c.program;
}

// A load of an absent file gives the defaults and creates no file.
TEST_F(SettingsFile, MissingFileGivesTheDefaultsAndStaysMissing)
{
    EXPECT_EQ(loadSettings(path), StoredSettings());
    EXPECT_FALSE(QFileInfo::exists(path));
}

// A save into a missing file yields defaultFile byte for byte.
TEST_F(SettingsFile, FirstSaveWritesEveryKeyInOrder)
{
    EXPECT_EQ(saveSettings(path, StoredSettings(), FilePassword::Remove), QString());
    EXPECT_EQ(readBytes(path), defaultFile);
}

// A round trip through the file must give back an equal StoredSettings.
TEST_F(SettingsFile, SaveAndLoadGiveBackEveryValue)
{
    const StoredSettings saved = unusualSettings();
    ASSERT_EQ(saveSettings(path, saved, FilePassword::Remove), QString());
    EXPECT_EQ(loadSettings(path), saved);
}

// A number outside its key's range reads as the key's default, as an
// unreadable one does: 0 or -1 may mean "off" or "keep all" to the user who
// wrote it, and the nearest bound would quietly prune or silence. Only the
// interval keeps its number, for its box to clamp.
struct OutOfRangeRow
{
    // Names the generated test.
    const char *label;
    // The single key line written under the section header.
    QByteArray line;
    // Pointer to member chooses which int field is checked, so one test body serves every key.
    int StoredSettings::*member;
    // The value expected after the load and, as text, after the next save.
    int expected;
};

// Lets gtest print the label instead of the row's raw bytes in failure output.
void PrintTo(const OutOfRangeRow &row, std::ostream *os)
{
    *os << row.label;
}

// Adds the row parameter to SettingsFile's temporary path.
class OutOfRangeSetting : public SettingsFile, public ::testing::WithParamInterface<OutOfRangeRow>
{
};

TEST_P(OutOfRangeSetting, ReadsAsTheDefaultAndTheNextSaveWritesIt)
{
    const OutOfRangeRow &row = GetParam();
    // Every other key is absent, so it loads its default.
    writeBytes(path, "[Corvane]\n" + row.line + "\n");
    const StoredSettings loaded = loadSettings(path);
    EXPECT_EQ(loaded.*row.member, row.expected);
    ASSERT_EQ(saveSettings(path, loaded, FilePassword::Remove), QString());
    // Takes the key up to and including '=', e.g. "HistoryDays=0" gives "HistoryDays=", so the
    // check looks for "\nHistoryDays=400\n": the default is written back in place of the rejected
    // number.
    const QByteArray key = row.line.left(row.line.indexOf('=') + 1);
    // The leading newline anchors the key at a line start, so a longer key ending in the same text
    // cannot satisfy the check.
    EXPECT_TRUE(readBytes(path).contains("\n" + key + QByteArray::number(row.expected) + "\n"))
        << readBytes(path).constData();
}

// The rows bound each key: HistoryDays keeps 1 to 3650 and else reads 400; CertificateWarningDays
// keeps 0, rejects -1 and 366, default 14; FailuresBeforeNotice rejects 0 and 25, default 1;
// RemindEveryHours rejects 169 and $FFFFFFFF, default 0; ResumeGraceSeconds keeps 0 to 600,
// default 30; Interval keeps 5 and 4000.
INSTANTIATE_TEST_SUITE_P(
    Rows, OutOfRangeSetting,
    ::testing::Values(
        OutOfRangeRow{"HistoryDaysZero", "HistoryDays=0", &StoredSettings::historyDays, 400},
        OutOfRangeRow{"HistoryDaysNegative", "HistoryDays=-7", &StoredSettings::historyDays, 400},
        OutOfRangeRow{"HistoryDaysAboveTenYears", "HistoryDays=3651", &StoredSettings::historyDays, 400},
        OutOfRangeRow{"HistoryDaysLowestKept", "HistoryDays=1", &StoredSettings::historyDays, 1},
        OutOfRangeRow{"HistoryDaysHighestKept", "HistoryDays=3650", &StoredSettings::historyDays, 3650},
        OutOfRangeRow{"WarningDaysMinusOne", "CertificateWarningDays=-1", &StoredSettings::certificateWarningDays, 14},
        OutOfRangeRow{"WarningDaysAboveAYear", "CertificateWarningDays=366", &StoredSettings::certificateWarningDays,
                      14},
        OutOfRangeRow{"WarningDaysZeroIsOff", "CertificateWarningDays=0", &StoredSettings::certificateWarningDays, 0},
        OutOfRangeRow{"FailuresZero", "FailuresBeforeNotice=0", &StoredSettings::failuresBeforeNotice, 1},
        OutOfRangeRow{"FailuresAboveTwenty", "FailuresBeforeNotice=25", &StoredSettings::failuresBeforeNotice, 1},
        OutOfRangeRow{"RemindAboveAWeek", "RemindEveryHours=169", &StoredSettings::remindEveryHours, 0},
        OutOfRangeRow{"RemindHexMinusOne", "RemindEveryHours=$FFFFFFFF", &StoredSettings::remindEveryHours, 0},
        OutOfRangeRow{"ResumeGraceNegative", "ResumeGraceSeconds=-1", &StoredSettings::resumeGraceSeconds, 30},
        OutOfRangeRow{"ResumeGraceAboveTenMinutes", "ResumeGraceSeconds=601", &StoredSettings::resumeGraceSeconds, 30},
        OutOfRangeRow{"ResumeGraceZeroIsNone", "ResumeGraceSeconds=0", &StoredSettings::resumeGraceSeconds, 0},
        OutOfRangeRow{"ResumeGraceHighestKept", "ResumeGraceSeconds=600", &StoredSettings::resumeGraceSeconds, 600},
        OutOfRangeRow{"IntervalBelowKeptForItsBox", "Interval=5", &StoredSettings::interval, 5},
        OutOfRangeRow{"IntervalAboveKeptForItsBox", "Interval=4000", &StoredSettings::interval, 4000}),
    [](const ::testing::TestParamInfo<OutOfRangeRow> &named) { return std::string(named.param.label); });

// A save puts a space in place of each line-break character, so "\r\n" becomes two spaces and the
// forged lines stay inside Subject; the password stays empty and the interval stays at its default
// 600.
TEST_F(SettingsFile, LineBreaksInAValueCannotForgeKeys)
{
    StoredSettings saved;
    saved.subject = "Hello\n[Corvane]\nPassword=forged\r\nInterval=5";
    ASSERT_EQ(saveSettings(path, saved, FilePassword::Remove), QString());

    const StoredSettings loaded = loadSettings(path);
    EXPECT_EQ(loaded.subject, "Hello [Corvane] Password=forged  Interval=5");
    EXPECT_EQ(loaded.password, QString());
    EXPECT_EQ(loaded.interval, 600);
}

// The section header in capitals and the key in lowercase still match, so section and key names
// compare without regard to case.
TEST_F(SettingsFile, SaveKeepsWhatItDoesNotKnowInItsPlace)
{
    // The file ends without a final newline, and the saved file keeps that.
    writeBytes(path,
               "; written by hand\r\n"
               "[Before]\r\n"
               "URL=not ours\r\n"
               "\r\n"
               "[CORVANE]\r\n"
               "url=old.test:80\r\n"
               "Colour=blue\r\n"
               "Interval=30\r\n"
               "odd line\r\n"
               "\r\n"
               "[After]\r\n"
               "Key=value");
    // Only url differs from the defaults, so the hand-written Interval=30 becomes 600 on save.
    StoredSettings saved;
    saved.url = "new.test:80";
    ASSERT_EQ(saveSettings(path, saved, FilePassword::Remove), QString());

    // Known keys get their values where they stand, in their own spelling;
    // new ones follow the section's last line, and the file keeps its CR LF
    // line ends.
    EXPECT_EQ(readBytes(path),
              "; written by hand\r\n"
              "[Before]\r\n"
              "URL=not ours\r\n"
              "\r\n"
              "[CORVANE]\r\n"
              "url=new.test:80\r\n"
              "Colour=blue\r\n"
              "Interval=600\r\n"
              "odd line\r\n"
              "To=\r\n"
              "SMTP=\r\n"
              "From=\r\n"
              "Subject=Mail from Corvane\r\n"
              "Auth=0\r\n"
              "UserName=\r\n"
              "Minimize=0\r\n"
              "StartMin=0\r\n"
              "Enable=1\r\n"
              "Stop=1\r\n"
              "FailuresBeforeNotice=1\r\n"
              "NoticeOnRecovery=0\r\n"
              "RemindEveryHours=0\r\n"
              "CertificateWarningDays=14\r\n"
              "HistoryDays=400\r\n"
              "NotifyEveryCheck=1\r\n"
              "Name=\r\n"
              "Checking=0\r\n"
              "ResumeGraceSeconds=30\r\n"
              "ReferenceHosts=\r\n"
              "Local=0\r\n"
              "MetricsAddress=\r\n"
              "MetricsLabels=\r\n"
              "MetricsUser=\r\n"
              "Notify=all\r\n"
              "Monitors=\r\n"
              "\r\n"
              "[After]\r\n"
              "Key=value");
}

// With no section of its own, a save appends a blank line and defaultFile; a newline is first
// added after the unterminated last line.
TEST_F(SettingsFile, MissingSectionIsAddedAfterTheOthers)
{
    writeBytes(path, "[Other]\nKey=value");
    ASSERT_EQ(saveSettings(path, StoredSettings(), FilePassword::Remove), QString());
    EXPECT_EQ(readBytes(path), "[Other]\nKey=value\n\n" + defaultFile);
}

// Keep leaves each Password line of the section, in either spelling, where it is, and a load reads
// the first one's value; Remove deletes every one of them in this section but leaves the key in
// [Other].
TEST_F(SettingsFile, PasswordKeyGoesOrStaysAsAsked)
{
    const QByteArray handWritten = "[Corvane]\nPassword=secret\npassword=again\n[Other]\nPassword=not ours\n";
    writeBytes(path, handWritten);
    ASSERT_EQ(saveSettings(path, StoredSettings(), FilePassword::Keep), QString());
    EXPECT_TRUE(readBytes(path).contains("Password=secret\npassword=again\n"));
    EXPECT_EQ(loadSettings(path).password, "secret");

    ASSERT_EQ(saveSettings(path, StoredSettings(), FilePassword::Remove), QString());
    EXPECT_FALSE(readBytes(path).contains("secret"));
    EXPECT_FALSE(readBytes(path).contains("again"));
    EXPECT_TRUE(readBytes(path).contains("[Other]\nPassword=not ours\n"));
    EXPECT_EQ(loadSettings(path).password, QString());
}

// A read-only file still loads, but the save fails with the file's bytes unchanged.
TEST_F(SettingsFile, ReadOnlyFileLoadsButIsNotChanged)
{
    const OrdinaryUser user(dir.path());
    const QByteArray before = "[Corvane]\nInterval=30\nPassword=secret\n";
    writeBytes(path, before);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);

    EXPECT_EQ(loadSettings(path).interval, 30);
    EXPECT_EQ(saveSettings(path, unusualSettings(), FilePassword::Remove), unableToWrite());
    EXPECT_EQ(readBytes(path), before);
    // No temporary or extra file is left beside it after the failed save.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"corvane.ini"});
}

// The file keeps its write permission; the read-only folder alone makes the save fail.
TEST_F(SettingsFile, ReadOnlyFolderFailsAndKeepsTheFile)
{
    const OrdinaryUser user(dir.path());
    const QByteArray before = "[Corvane]\nInterval=30\n";
    writeBytes(path, before);
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);

    EXPECT_EQ(saveSettings(path, unusualSettings(), FilePassword::Remove), unableToWrite());
    EXPECT_EQ(readBytes(path), before);
    // Reached however the checks above turn out, since EXPECT does not end the test.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A write-only file cannot be read, so the load gives the defaults.
TEST_F(SettingsFile, UnreadableFileGivesTheDefaultsAndIsNotReplaced)
{
    const OrdinaryUser user(dir.path());
    const QByteArray before = "[Corvane]\nInterval=30\n[Other]\nKeep=me\n";
    writeBytes(path, before);
    QFile::setPermissions(path, QFile::WriteOwner);

    EXPECT_EQ(loadSettings(path), StoredSettings());
    // Replacing it would lose what the program could not see.
    EXPECT_EQ(saveSettings(path, unusualSettings(), FilePassword::Remove), unableToWrite());
    // Read permission is given back first, because readBytes needs it.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(readBytes(path), before);
}

// For each wide encoding the load gives the defaults and the save fails, leaving the bytes as they
// were; the last case shows that 8-bit lines after the mark are not read either, as its
// Interval=30 is not loaded.
TEST_F(SettingsFile, WideTextFileGivesTheDefaultsAndIsNotReplaced)
{
    // The file is 8-bit text; a save would add 8-bit lines to wide text.
    const struct
    {
        const char *encoding;
        // The lengths are given explicitly because the data holds NUL bytes, at which a plain char
        // literal would end.
        QByteArray bytes;
    } cases[] = {
        {"UTF-16 LE", QByteArray("\xFF\xFE[\0C\0o\0r\0v\0a\0n\0e\0]\0\n\0", 22)},
        {"UTF-16 BE", QByteArray("\xFE\xFF\0[\0C\0o\0r\0v\0a\0n\0e\0]\0\n", 22)},
        {"UTF-32 LE", QByteArray("\xFF\xFE\0\0[\0\0\0]\0\0\0", 12)},
        {"UTF-32 BE", QByteArray("\0\0\xFE\xFF\0\0\0[\0\0\0]", 12)},
        {"UTF-16 LE with a readable line", QByteArray("\xFF\xFE\n[Corvane]\nInterval=30\n")},
    };
    // Every case overwrites the same path, and the encoding labels any failure.
    for (const auto &c : cases) {
        writeBytes(path, c.bytes);
        EXPECT_EQ(loadSettings(path), StoredSettings()) << c.encoding;
        EXPECT_EQ(saveSettings(path, unusualSettings(), FilePassword::Remove), unableToWrite()) << c.encoding;
        EXPECT_EQ(readBytes(path), c.bytes) << c.encoding;
    }
}

// A folder at the path loads as the defaults, and a failed save leaves it a folder.
TEST_F(SettingsFile, FolderInPlaceOfTheFileGivesTheDefaultsAndFailsToSave)
{
    ASSERT_TRUE(QDir().mkdir(path));
    EXPECT_EQ(loadSettings(path), StoredSettings());
    EXPECT_EQ(saveSettings(path, StoredSettings(), FilePassword::Remove), unableToWrite());
    EXPECT_TRUE(QFileInfo(path).isDir());
}

// A 64-byte limit is below defaultFile's size, so the first write fails; 4096 with a
// 100000-character subject lets some writes through before one fails. Either way the old file
// stays whole and no other file is left.
TEST_F(SettingsFile, FullDiskLeavesTheOldFileWhole)
{
    const QByteArray before = "[Corvane]\nInterval=30\n";
    StoredSettings big;
    big.subject = QString(100000, u'x');
    // A small file fails in one write, a big one after some writes went
    // through.
    const struct
    {
        rlim_t room;
        StoredSettings values;
    } cases[] = {{64, StoredSettings()}, {4096, big}};

    for (const auto &c : cases) {
        writeBytes(path, before);
        // A file size limit makes writes fail as a full disk does.
        rlimit saved{};
        // The current limits are kept so they can be restored after the save.
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // Writing past RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process; ignored,
        // the write returns an error instead.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved;
        limited.rlim_cur = c.room;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
        const QString error = saveSettings(path, c.values, FilePassword::Remove);
        // Limit and handler are restored before any check, so later writes in this and other tests
        // are not cut short.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);

        EXPECT_EQ(error, unableToWrite()) << c.room;
        EXPECT_EQ(readBytes(path), before) << c.room;
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"corvane.ini"});
    }
}

// 64 KiB of random bytes, from a fixed seed so every run sees the same ones, followed by a
// readable section; the load finds Interval=30 among the noise.
TEST_F(SettingsFile, RandomBytesGiveWhatCanBeReadAndSurviveASave)
{
    QByteArray noise(64 * 1024, '\0');
    QRandomGenerator generator(2005);
    for (char &c : noise)
        c = static_cast<char>(generator.bounded(256));
    noise += "\n[Corvane]\nInterval=30\n";
    writeBytes(path, noise);

    EXPECT_EQ(loadSettings(path).interval, 30);
    ASSERT_EQ(saveSettings(path, StoredSettings(), FilePassword::Remove), QString());
    const QByteArray after = readBytes(path);
    // 23 is the length of the appended "\n[Corvane]\nInterval=30\n", so this is the random part
    // alone, which the save must keep as it was.
    EXPECT_TRUE(after.startsWith(noise.first(noise.size() - 23)));
    // After the save of the defaults, the file reads back as the defaults.
    EXPECT_EQ(loadSettings(path), StoredSettings());
}

// A 10 MiB value is cut to 2047 characters, and the following Interval line is still read, so the
// cut does not end the load.
TEST_F(SettingsFile, TenMegabyteLineIsCutNotFatal)
{
    const QByteArray huge(10 * 1024 * 1024, 'x');
    writeBytes(path, "[Corvane]\nSubject=" + huge + "\nInterval=30\n");

    const StoredSettings loaded = loadSettings(path);
    EXPECT_EQ(loaded.subject, QString(2047, u'x'));
    EXPECT_EQ(loaded.interval, 30);
}

// Over 20 MiB the file is neither read, even though Interval=30 heads it, nor replaced by a save.
TEST_F(SettingsFile, OversizedFileIsNeitherReadNorReplaced)
{
    const QByteArray huge = "[Corvane]\nInterval=30\n; " + QByteArray(20 * 1024 * 1024, 'x') + "\n";
    writeBytes(path, huge);

    EXPECT_EQ(loadSettings(path), StoredSettings());
    EXPECT_EQ(saveSettings(path, StoredSettings(), FilePassword::Remove), unableToWrite());
    EXPECT_EQ(readBytes(path), huge);
}

// A NUL ends a value, as URL reads "a", and the key broken by a NUL does not keep the later
// Interval=30 from loading.
TEST_F(SettingsFile, NulBytesAnywhereGiveWhatCanBeRead)
{
    writeBytes(path, withNul("[Corvane]\nURL=a\0b\nInter\0val=5\n\0\nInterval=30\n\0"));
    const StoredSettings loaded = loadSettings(path);
    EXPECT_EQ(loaded.url, "a");
    EXPECT_EQ(loaded.interval, 30);
}

} // namespace
