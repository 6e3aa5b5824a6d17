// A settings file with several monitors: "Corvane" holds the first, each
// further one has its own section, and "Monitors" lists them. Real files,
// loaded and saved as the program does it.
#include "settings/settings_file.h"
#include "settings_test_helpers.h"
#include "tests/support/temp_dir.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;

// "Corvane" as a save writes it with every default, ending in the list.
QByteArray mainSection(const QByteArray &monitors, const QByteArray &url = "localhost:80")
{
    // Keys come in the order a save writes them, with Monitors last, so a row can compare a saved
    // file byte for byte; url defaults to localhost:80, the URL the hand-written test expects a
    // monitor to take when its section gives none.
    return "[Corvane]\nURL=" + url
        + "\nTo=\nSMTP=\nFrom=\nSubject=Mail from Corvane\nAuth=0\nUserName=\nInterval=600\nMinimize=0\n"
          "StartMin=0\nEnable=1\nStop=1\nFailuresBeforeNotice=1\nNoticeOnRecovery=0\nRemindEveryHours=0\n"
          "CertificateWarningDays=14\nHistoryDays=400\nNotifyEveryCheck=1\nName=\nChecking=0\nResumeGraceSeconds=30\n"
          "ReferenceHosts=\nLocal=0\nMetricsAddress=\nMetricsLabels=\nMetricsUser=\nNotify=all\nMonitors="
        + monitors + "\n";
}

// A further monitor's section as a save writes it.
QByteArray monitorSection(const QByteArray &id, const QByteArray &url, const QByteArray &interval = "600")
{
    // Holds only per-monitor keys: program keys such as To, SMTP, HistoryDays or ReferenceHosts
    // never appear in a monitor's section, as the save rows expect; the interval stays text so a
    // row can give "60" or "30".
    return "[Monitor " + id + "]\nURL=" + url + "\nInterval=" + interval
        + "\nStop=1\nFailuresBeforeNotice=1\nNoticeOnRecovery=0\nRemindEveryHours=0\nCertificateWarningDays=14\n"
          "NotifyEveryCheck=1\nName=\nChecking=0\nLocal=0\nNotify=all\n";
}

// Gathers the ids in load order, so a row's expected list checks the order too; the first monitor,
// read from "Corvane", shows as an empty id.
QStringList idsOf(const SettingsFileContents &contents)
{
    QStringList ids;
    for (const MonitorSettings &monitor : contents.monitors)
        ids << monitor.id;
    return ids;
}

// One row of the load-and-save table below: a whole file, what loading it must give, and the exact
// bytes a save of that result must write back.
struct ListRow
{
    // Shown by PrintTo and used as the test's name, so it keeps to letters and digits.
    const char *name;
    QByteArray file;
    // The ids read, the first monitor's (empty) first.
    QStringList ids;
    // Lines about skipped entries, each naming what it skips.
    QStringList skippedMentions;
    // The file after a save of what was read.
    QByteArray saved;
};

// Lets a failing row print as its name rather than as its raw file bytes.
void PrintTo(const ListRow &row, std::ostream *os)
{
    *os << row.name;
}

// A file with keys only up to NotifyEveryCheck and no Monitors key; its row expects a save to keep
// these lines as they are and append every later key with its default, ending in an empty
// Monitors=.
const QByteArray today = "[Corvane]\nURL=shop.test:8080\nTo=me@test\nSMTP=mail.test\nFrom=corvane@test\n"
                         "Subject=Shop\nAuth=0\nUserName=\nInterval=120\nMinimize=1\nStartMin=0\nEnable=1\n"
                         "Stop=0\nFailuresBeforeNotice=3\nNoticeOnRecovery=1\nRemindEveryHours=2\n"
                         "CertificateWarningDays=30\nHistoryDays=90\nNotifyEveryCheck=0\n";

// A listed id without a section is skipped and dropped from the saved list; an unlisted section is
// kept byte for byte, lower-case key included; "API" and " api" repeat "api" without case and are
// skipped in list order; an id with a blank, a slash or 41 characters is skipped. The 41-character
// id's mention is checked with 40 a's, which any line quoting the full id contains.
const ListRow listRows[] = {
    {"OneMonitorFileOfToday",
     today,
     {""},
     {},
     today
         + "Name=\nChecking=0\nResumeGraceSeconds=30\nReferenceHosts=\nLocal=0\n"
           "MetricsAddress=\nMetricsLabels=\nMetricsUser=\nNotify=all\nMonitors=\n"},
    {"ThreeMonitors",
     mainSection("api,mail") + monitorSection("api", "api.test/health") + monitorSection("mail", "mail.test", "60"),
     {"", "api", "mail"},
     {},
     mainSection("api,mail") + monitorSection("api", "api.test/health") + monitorSection("mail", "mail.test", "60")},
    {"ListedIdWithoutSection",
     mainSection("api,ghost,mail") + monitorSection("api", "a") + monitorSection("mail", "m"),
     {"", "api", "mail"},
     {"ghost"},
     mainSection("api,mail") + monitorSection("api", "a") + monitorSection("mail", "m")},
    {"UnlistedSectionStaysUntouched",
     mainSection("api") + monitorSection("api", "a") + "[Monitor stray]\nurl = 'by hand'\nOwn=1\n",
     {"", "api"},
     {},
     mainSection("api") + monitorSection("api", "a") + "[Monitor stray]\nurl = 'by hand'\nOwn=1\n"},
    {"DuplicateIdInAnyCase",
     mainSection("api,API,mail, api") + monitorSection("api", "a") + monitorSection("mail", "m"),
     {"", "api", "mail"},
     {"API", "api"},
     mainSection("api,mail") + monitorSection("api", "a") + monitorSection("mail", "m")},
    {"BadIds",
     mainSection("api,bad id,x/y," + QByteArray(41, 'a') + ",mail") + monitorSection("api", "a")
         + monitorSection("mail", "m"),
     {"", "api", "mail"},
     {"bad id", "x/y", QString(40, u'a')},
     mainSection("api,mail") + monitorSection("api", "a") + monitorSection("mail", "m")},
};

// Each row gets a fresh directory, so one row's file never feeds the next.
class MonitorList : public ::testing::TestWithParam<ListRow>
{
protected:
    TestDir dir;
    // Must stay below dir: members are initialized in declaration order, so dir exists before
    // file() is called on it.
    const QString path = dir.file("corvane.ini");
};

TEST_P(MonitorList, LoadsTheListedMonitorsAndSavesThemBack)
{
    const ListRow &row = GetParam();
    writeBytes(path, row.file);
    const SettingsFileContents contents = loadSettingsFile(path);
    EXPECT_EQ(idsOf(contents), row.ids);
    // Asserted rather than expected, since the loop below indexes contents.skipped by the row's
    // count; the message lists every skipped line.
    ASSERT_EQ(contents.skipped.size(), row.skippedMentions.size()) << contents.skipped.join(u'\n').toStdString();
    for (qsizetype i = 0; i < row.skippedMentions.size(); ++i)
        EXPECT_TRUE(contents.skipped[i].contains(row.skippedMentions[i])) << contents.skipped[i].toStdString();
    // No row lists more monitors than the limit, so nothing is left unread.
    EXPECT_EQ(contents.unreadMonitorCount, 0);

    // An empty string is the success answer; any other text is the error.
    ASSERT_EQ(saveSettingsFile(path, contents, FilePassword::Remove), QString());
    // The whole file must equal the row's saved bytes, so a reordered, dropped or added line
    // fails.
    EXPECT_EQ(readBytes(path), row.saved);
}

// Each instance is named after its row, as in
// Rows/MonitorList.LoadsTheListedMonitorsAndSavesThemBack/BadIds.
INSTANTIATE_TEST_SUITE_P(Rows, MonitorList, ::testing::ValuesIn(listRows),
                         [](const auto &row) { return std::string(row.param.name); });

class MonitorFile : public ::testing::Test
{
protected:
    TestDir dir;
    const QString path = dir.file("corvane.ini");
};

TEST_F(MonitorFile, EachMonitorReadsItsOwnSectionByTheHandWrittenRules)
{
    // Written with the loose spellings a reader must take: a lower-case header whose id is in
    // capitals, blanks around list entries, keys and values, a quoted value, hex after $ and 0x,
    // and mail's FailuresBeforeNotice=99, a value out of range.
    writeBytes(path,
               "[Corvane]\nURL=first.test\nName=First\nChecking=1\nInterval=5\nMonitors= Api , mail\n"
               "[monitor API]\n url = \"api.test/health\" \nINTERVAL=$3C\nstop=0\nFailuresBeforeNotice=0x3\n"
               "NoticeOnRecovery=1\nRemindEveryHours=24\nCertificateWarningDays=0\nNotifyEveryCheck=0\n"
               "Name='The API'\nChecking=1\nLocal=1\nReferenceHosts=1.1.1.1:53\n"
               "[Monitor mail]\nFailuresBeforeNotice=99\n");
    const SettingsFileContents contents = loadSettingsFile(path);
    // Three: the first monitor from "Corvane" plus Api and mail from the list.
    ASSERT_EQ(contents.monitors.size(), 3);

    const MonitorSettings &first = contents.monitors[0];
    EXPECT_EQ(first.url, "first.test");
    EXPECT_EQ(first.name, "First");
    EXPECT_TRUE(first.checking);
    // The interval box's lowest: the engine never runs a monitor faster.
    EXPECT_EQ(first.interval, 10s);

    const MonitorSettings &api = contents.monitors[1];
    // The id keeps the list's spelling "Api", blanks trimmed, not the header's "API".
    EXPECT_EQ(api.id, "Api");
    EXPECT_EQ(api.url, "api.test/health");
    EXPECT_EQ(api.name, "The API");
    // $3C is hex for 60.
    EXPECT_EQ(api.interval, 60s);
    EXPECT_FALSE(api.stopOnError);
    // 0x3 reads as 3.
    EXPECT_EQ(api.alerts.failuresBeforeNotice, 3);
    EXPECT_TRUE(api.alerts.noticeOnRecovery);
    EXPECT_EQ(api.alerts.remindEveryHours, 24);
    // Zero is accepted here, while mail's 99 falls back to the default.
    EXPECT_EQ(api.certificateWarningDays, 0);
    EXPECT_FALSE(api.alerts.notifyEveryCheck);
    EXPECT_TRUE(api.checking);
    EXPECT_TRUE(api.local);

    // Keys it lacks take the defaults, an out-of-range one too; program keys
    // in a monitor's section are not the monitor's.
    const MonitorSettings &mail = contents.monitors[2];
    EXPECT_EQ(mail.url, "localhost:80");
    EXPECT_EQ(mail.interval, 600s);
    EXPECT_EQ(mail.alerts.failuresBeforeNotice, 1);
    EXPECT_FALSE(mail.checking);
    EXPECT_FALSE(mail.local);
    // Local=1 in Api's section reaches neither the first monitor nor mail.
    EXPECT_FALSE(first.local);
    // ReferenceHosts is a program key: a monitor's section cannot set it.
    EXPECT_EQ(contents.program.referenceHosts, QString());
}

TEST_F(MonitorFile, ProgramAndFirstMonitorMakeTheMainSectionWhole)
{
    // Every setting away from its default: a field the mapping forgot would
    // come back as its default.
    StoredSettings s;
    s.url = "u.test";
    s.mailTo = "to@test";
    s.smtpServer = "smtp.test";
    s.mailFrom = "from@test";
    s.subject = "subject";
    s.authentication = true;
    s.userName = "user";
    s.password = "secret";
    s.interval = 3600;
    s.minimizeToTray = true;
    s.startMinimized = true;
    s.enableMail = false;
    s.stopOnError = false;
    s.failuresBeforeNotice = 20;
    s.noticeOnRecovery = true;
    s.remindEveryHours = 168;
    s.certificateWarningDays = 365;
    s.historyDays = 1;
    s.notifyEveryCheck = false;
    s.name = "name";
    s.checking = true;
    s.resumeGraceSeconds = 0;
    s.referenceHosts = "9.9.9.9:53";
    s.local = true;
    // Splits the settings into program and first-monitor parts and joins them again; equality
    // means each field lands in one part and comes back unchanged.
    EXPECT_EQ(storedSettings(programSettings(s), firstMonitor(s)), s);
    // The integer interval counts seconds: 3600 becomes 3600s, held in the monitor's alerts.
    EXPECT_EQ(firstMonitor(s).alerts.interval, 3600s);
    // The false stopOnError is copied into the alerts as well.
    EXPECT_FALSE(firstMonitor(s).alerts.stopOnError);
}

TEST_F(MonitorFile, RemovedMonitorTakesItsSectionAndAddedOneGetsOne)
{
    // An unrelated [Other] section follows the monitors; the save must keep it where it is.
    writeBytes(path,
               mainSection("api,mail") + monitorSection("api", "a") + monitorSection("mail", "m") + "[Other]\nKey=1\n");
    SettingsFileContents contents = loadSettingsFile(path);
    ASSERT_EQ(contents.monitors.size(), 3);
    // Index 0 is the first monitor, so this removes api.
    contents.monitors.removeAt(1);
    MonitorSettings added;
    added.id = "new-1";
    added.url = "new.test";
    added.interval = 30s;
    // The new monitor's other fields keep their defaults, which is what monitorSection writes for
    // it.
    contents.monitors.append(added);
    ASSERT_EQ(saveSettingsFile(path, contents, FilePassword::Remove), QString());
    // api's section is gone and the list reads mail,new-1; [Other] stays in place, and the new
    // section is added at the end after a blank line.
    EXPECT_EQ(readBytes(path),
              mainSection("mail,new-1") + monitorSection("mail", "m") + "[Other]\nKey=1\n\n"
                  + monitorSection("new-1", "new.test", "30"));
}

TEST_F(MonitorFile, SavingTheMainSectionAloneLeavesTheFurtherMonitorsAsTheyAre)
{
    // What the window does: its save touches "Corvane" alone.
    const QByteArray others = "[Monitor api]\nURL=a\nInterval=$10\n";
    // A main section with only URL and Monitors, and a monitor section whose Interval uses a hex
    // spelling a full save would rewrite.
    writeBytes(path, "[Corvane]\nURL=old\nMonitors=api\n" + others);
    // loadSettings and saveSettings deal only with "Corvane", as one StoredSettings.
    StoredSettings values = loadSettings(path);
    values.url = "new";
    ASSERT_EQ(saveSettings(path, values, FilePassword::Remove), QString());
    const QByteArray saved = readBytes(path);
    // Existing lines keep their places and the missing keys follow them, starting with To=.
    EXPECT_TRUE(saved.startsWith("[Corvane]\nURL=new\nMonitors=api\nTo=\n")) << saved.constData();
    // The main section ends with its last added key and [Monitor api] follows untouched, $10
    // included.
    EXPECT_TRUE(saved.endsWith("MetricsUser=\nNotify=all\n" + others)) << saved.constData();
}

TEST_F(MonitorFile, MonitorsPastTheLimitStayInTheFileAndAreCounted)
{
    // 5,001 monitors: the first in "Corvane", 5,000 in sections of their own.
    QByteArray list;
    QByteArray sections;
    // Ids m1 to m5000, each with a section, plus the first monitor: 5,001 in all.
    for (int i = 1; i <= 5000; ++i) {
        const QByteArray id = "m" + QByteArray::number(i);
        // A comma goes before every id but the first.
        list += (i > 1 ? "," : "") + id;
        sections += monitorSection(id, id + ".test");
    }
    const QByteArray file = mainSection(list) + sections;
    writeBytes(path, file);

    const SettingsFileContents contents = loadSettingsFile(path);
    // The limit counts the first monitor: it plus m1 to m4999 fill the 5,000 places, so m4999 is
    // the last one read.
    ASSERT_EQ(contents.monitors.size(), SettingsFileContents::maxMonitors);
    EXPECT_EQ(contents.monitors.back().id, "m4999");
    EXPECT_EQ(contents.monitors.back().url, "m4999.test");
    // Only m5000 is left, and unreadMonitors names it.
    EXPECT_EQ(contents.unreadMonitorCount, 1);
    EXPECT_EQ(contents.unreadMonitors, "m5000");

    ASSERT_EQ(saveSettingsFile(path, contents, FilePassword::Remove), QString());
    // The save writes the file back byte for byte: the unread id stays in the list and its section
    // stays too.
    EXPECT_EQ(readBytes(path), file);
}

} // namespace

namespace {

// Each condition keeps its key's place; a save writes only the keys that
// hold one, so an unused key never fills a section.
TEST_F(MonitorFile, ConditionsKeepTheirPlacesAndEmptyOnesAreNotWritten)
{
    // Condition1 and Condition3 leave a gap at Condition2; api's section reaches Condition20 and
    // has a Condition21 beyond it.
    writeBytes(path,
               "[Corvane]\nURL=a.test\nCondition1=[STATUS] == 200\nCondition3= [BODY] contains OK \n"
               "Degraded2=[RESPONSE_TIME] > 800\nMonitors=api\n"
               "[Monitor api]\nURL=api.test\nCondition20=[BODY].status == UP\nCondition21=ignored\n");
    SettingsFileContents contents = loadSettingsFile(path);
    ASSERT_EQ(contents.monitors.size(), 2);
    // The gap holds an empty string so Condition3 stays third, and its surrounding blanks are
    // trimmed.
    EXPECT_EQ(contents.monitors[0].conditions,
              (QStringList{QStringLiteral("[STATUS] == 200"), QString(), QStringLiteral("[BODY] contains OK")}));
    EXPECT_EQ(contents.monitors[0].degraded, (QStringList{QString(), QStringLiteral("[RESPONSE_TIME] > 800")}));
    // Twenty: Condition21 is not read, so Condition20 is the highest kept.
    EXPECT_EQ(contents.monitors[1].conditions.size(), 20);
    EXPECT_EQ(contents.monitors[1].conditions.back(), QStringLiteral("[BODY].status == UP"));

    // Shrinks the first monitor's list to one, so Condition3 no longer holds anything.
    contents.monitors[0].conditions = {QStringLiteral("[STATUS] == 204")};
    ASSERT_EQ(saveSettingsFile(path, contents, FilePassword::Remove), QString());
    const QByteArray saved = readBytes(path);
    EXPECT_TRUE(saved.contains("Condition1=[STATUS] == 204\n"));
    // A key past the new list's end is removed from the file.
    EXPECT_FALSE(saved.contains("Condition3="));
    // Condition2 was empty when read and is absent now, so the save has nothing to write for it.
    EXPECT_FALSE(saved.contains("Condition2="));
    // Degraded was not changed, so Degraded2 stays with its gap at Degraded1 unwritten.
    EXPECT_TRUE(saved.contains("Degraded2=[RESPONSE_TIME] > 800\n"));
    // The further monitor's twentieth condition survives the save of the first monitor's change.
    EXPECT_TRUE(saved.contains("Condition20=[BODY].status == UP\n"));
    const SettingsFileContents again = loadSettingsFile(path);
    // Reloading gives the one-entry list, with no empty places left behind.
    EXPECT_EQ(again.monitors[0].conditions, QStringList{QStringLiteral("[STATUS] == 204")});
}

} // namespace
