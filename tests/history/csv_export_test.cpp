// CSV export: fields quoted as RFC 4180 says, and the chosen period written
// from the real record to a file.
#include "history/csv_export.h"
#include "history/history.h"
#include "history/outcome_words.h"
#include "history_test_support.h"
#include "tests/support/temp_dir.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

struct FieldCase
{
    // Shown by PrintTo, and turned into the gtest case name by the generator below. It must
    // therefore stay unique after that mapping.
    const char *name;
    QString text;
    QString field;
};

// gtest calls this to print a parameter. Without it a failing case would be printed as raw bytes;
// with it, only the label is shown.
void PrintTo(const FieldCase &c, std::ostream *os)
{
    *os << c.name;
}

// The rows set out the expected rules. A field holding a comma, a double quote or a line break (CR
// LF or LF alone) is wrapped in double quotes, with inner quotes doubled. A field whose first
// character after any leading blanks is =, + , - or @ gets an apostrophe in front, and that
// apostrophe goes inside the quotes when both rules apply, as the formula row shows. A NUL becomes
// U+FFFD, and U+FFFD is not one of the skipped blanks, so the NUL-first row gets no apostrophe.
const FieldCase fieldCases[] = {
    {"plain", QStringLiteral("Connection refused"), QStringLiteral("Connection refused")},
    {"empty", QString(), QString()},
    {"comma", QStringLiteral("Socket Error # 10061, refused"), QStringLiteral("\"Socket Error # 10061, refused\"")},
    {"quotes", QStringLiteral("said \"no\""), QStringLiteral("\"said \"\"no\"\"\"")},
    {"CR LF", QStringLiteral("Socket Error # 10060\r\nConnection timed out."),
     QStringLiteral("\"Socket Error # 10060\r\nConnection timed out.\"")},
    {"LF alone", QStringLiteral("a\nb"), QStringLiteral("\"a\nb\"")},
    {"a formula", QStringLiteral("=HYPERLINK(\"x\")"), QStringLiteral("\"'=HYPERLINK(\"\"x\"\")\"")},
    {"a leading minus", QStringLiteral("-1"), QStringLiteral("'-1")},
    {"a leading plus", QStringLiteral("+1"), QStringLiteral("'+1")},
    {"an at sign", QStringLiteral("@SUM(A1)"), QStringLiteral("'@SUM(A1)")},
    {"not leading", QStringLiteral("a=b"), QStringLiteral("a=b")},
    {"non-ASCII", QStringLiteral("Zeitüberschreitung"), QStringLiteral("Zeitüberschreitung")},
    // A spreadsheet skips blanks of every kind before it looks for a formula.
    {"spaces before =", QStringLiteral("   =1+1"), QStringLiteral("'   =1+1")},
    {"a tab before =", QStringLiteral("\t=1+1"), QStringLiteral("'\t=1+1")},
    {"a no-break space before +", QStringLiteral("\u00a0+1"), QStringLiteral("'\u00a0+1")},
    {"a narrow no-break space before -", QStringLiteral("\u202f-1"), QStringLiteral("'\u202f-1")},
    {"a zero-width space before @", QStringLiteral("\u200b@SUM(A1)"), QStringLiteral("'\u200b@SUM(A1)")},
    {"a byte order mark before =", QStringLiteral("\ufeff=1"), QStringLiteral("'\ufeff=1")},
    {"mixed blanks before =", QStringLiteral(" \u00a0\u200b\u3000=cmd|' /C calc'!A0"),
     QStringLiteral("' \u00a0\u200b\u3000=cmd|' /C calc'!A0")},
    {"blanks before words", QStringLiteral("  all is well"), QStringLiteral("  all is well")},
    {"blanks only", QStringLiteral(" \u00a0 "), QStringLiteral(" \u00a0 ")},
    // A NUL would end the cell in many readers: it shows as U+FFFD.
    {"a NUL inside", QString::fromUtf16(u"a\0b", 3), QStringLiteral("a\ufffdb")},
    {"a NUL first", QString::fromUtf16(u"\0=1", 3), QStringLiteral("\ufffd=1")},
};

class CsvFieldRows : public ::testing::TestWithParam<FieldCase>
{
};

// The comparison is exact, so an extra quote or apostrophe where none is needed fails just as a
// missing one does.
TEST_P(CsvFieldRows, QuotedAndGuardedOnlyWhereNeeded)
{
    EXPECT_EQ(csvField(GetParam().text), GetParam().field);
}

// gtest accepts only letters, digits and underscores in parameter names. Every other character
// becomes an underscore: "CR LF" gives "CR_LF", and "a leading minus" gives "a_leading_minus".
INSTANTIATE_TEST_SUITE_P(CsvExport, CsvFieldRows, ::testing::ValuesIn(fieldCases), [](const auto &row) {
    std::string name;
    // std::isalnum is undefined for negative char values other than EOF, so each char goes through
    // unsigned char first.
    for (const char ch : std::string(row.param.name))
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
});

// One row: the outcome as held in the record ("success" or "category:number") and the words the
// export writes in its outcome column.
struct OutcomeCase
{
    const char *name;
    QString stored;
    QString words;
};

void PrintTo(const OutcomeCase &c, std::ostream *os)
{
    *os << c.name;
}

// Known categories with a number map to words. "generic" and "asio.system" with the same number
// give the same words. An unknown category, or a number that is not a number, is passed through
// unchanged.
const OutcomeCase outcomeCases[] = {
    {"success", QStringLiteral("success"), QStringLiteral("success")},
    {"a refused connection", QStringLiteral("generic:111"), QStringLiteral("Connection refused")},
    {"a refused connection from the socket", QStringLiteral("asio.system:111"), QStringLiteral("Connection refused")},
    {"a timeout", QStringLiteral("generic:110"), QStringLiteral("Connection timed out")},
    {"a kind of our own", QStringLiteral("corvane:2"), QStringLiteral("connection closed by the peer")},
    {"a refusing server", QStringLiteral("corvane:6"), QStringLiteral("answer refused by the server")},
    {"an unknown category", QStringLiteral("elsewhere:3"), QStringLiteral("elsewhere:3")},
    {"no number", QStringLiteral("generic:x"), QStringLiteral("generic:x")},
};

class CsvOutcomeRows : public ::testing::TestWithParam<OutcomeCase>
{
};

TEST_P(CsvOutcomeRows, TheOutcomeIsNamedInWords)
{
    EXPECT_EQ(outcomeWords(GetParam().stored), GetParam().words);
}

INSTANTIATE_TEST_SUITE_P(CsvExport, CsvOutcomeRows, ::testing::ValuesIn(outcomeCases), [](const auto &row) {
    std::string name;
    for (const char ch : std::string(row.param.name))
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
});

// Four checks straddle the period from t0 to t0 + 20000. The check 10 s before and the one at t0 +
// 20000 fall outside, so the end is exclusive and only the rows of first and second follow the
// header. Every line ends in CR LF.
TEST(CsvExport, ThePeriodGoesToAFileLineByLine)
{
    TestDir dir;
    constexpr qint64 t0 = 1'800'000'000'000;
    History history(dir.file(QStringLiteral("corvane.history.sqlite")));
    history.append(checkAt(t0 - 10'000, true)); // before the period
    // The fourth argument to checkAt ends up in response_ms: the expected rows show 87 and 3.
    CheckResult first = checkAt(t0, true, {}, 87);
    CheckResult second
        = checkAt(t0 + 10'000, false, QStringLiteral("Socket Error # 10061\r\nConnection \"refused\", twice."), 3);
    // This shows as notice_sent 1 in the second row; the first row has 0.
    second.noticeSent = true;
    history.append(first);
    history.append(second);
    history.append(checkAt(t0 + 20'000, true)); // the period's end is not in it

    // Each emission carries the target path and then an error text, which is empty on success.
    QSignalSpy finished(&history, &History::exportFinished);
    const QString csv = dir.file(QStringLiteral("out.csv"));
    history.exportCsv(csv, t0, t0 + 20'000);
    // The count is asserted right after this returns, so the export must have finished by then.
    history.waitForIdle();
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toString(), csv);
    EXPECT_EQ(finished.at(0).at(1).toString(), QString());
    EXPECT_EQ(QString::fromUtf8(fileBytes(csv)),
              QStringLiteral("time_utc,url,outcome,http_status,response_ms,message,notice_sent\r\n"
                             "2027-01-15T08:00:00.000Z,www.example.com/logo.gif,success,200,87,,0\r\n"
                             "2027-01-15T08:00:10.000Z,www.example.com/logo.gif,Connection refused,,3,"
                             "\"Socket Error # 10061\r\nConnection \"\"refused\"\", twice.\",1\r\n"));

    // A file that cannot be written is reported, not half-written.
    history.exportCsv(dir.file(QStringLiteral("no/such/folder/out.csv")), t0, t0 + 20'000);
    // The failed export adds a second emission, so at(1) holds this attempt and its error must not
    // be empty.
    history.waitForIdle();
    ASSERT_EQ(finished.count(), 2);
    EXPECT_NE(finished.at(1).at(1).toString(), QString());
}

// Where an export goes: over an existing export, and onto a disk with no
// room left. A failed export says why and leaves what was there; nothing
// claims a success it did not have.
struct TargetCase
{
    const char *name;
    // Relative to the case's own TestDir, so the two full-disk rows each mount a separate folder.
    QString fileName;
    // What is at the target beforehand; nothing when empty.
    QByteArray before;
    // Mount a tmpfs at the target's folder and fill it to the last byte.
    bool fullDisk;
    // Whether exportFinished should report an empty error.
    bool succeeds;
};

void PrintTo(const TargetCase &c, std::ostream *os)
{
    *os << c.name;
}

const TargetCase targetCases[] = {
    {"a new file", QStringLiteral("exports/out.csv"), {}, false, true},
    {"over an existing export", QStringLiteral("exports/out.csv"), "time_utc,old export\r\n", false, true},
    {"a folder that does not exist", QStringLiteral("no/such/folder/out.csv"), {}, false, false},
    {"a full disk", QStringLiteral("full/out.csv"), {}, true, false},
    {"a full disk over an existing export", QStringLiteral("full/out.csv"), "time_utc,old export\r\n", true, false},
};

// The fixture remembers the mount it made, so TearDown can undo it even when an assertion stops
// the test partway.
class ExportTarget : public ::testing::TestWithParam<TargetCase>
{
protected:
    // gtest runs TearDown before it destroys the fixture's members. The tmpfs is therefore
    // unmounted before TestDir removes the folder it sits in.
    void TearDown() override
    {
        if (!mounted_.isEmpty())
            QProcess::execute(QStringLiteral("umount"), {mounted_});
    }

    // A small tmpfs of its own; only root may mount one.
    bool mountFullDisk(const QString &folder, std::string &why)
    {
        // mount needs an existing mount point.
        QDir().mkpath(folder);
        QProcess mount;
        mount.start(QStringLiteral("mount"),
                    {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"), QStringLiteral("size=64k"),
                     QStringLiteral("tmpfs"), folder});
        // A timeout after 10 s, a crash or a nonzero exit all count as failure, and the reason
        // quotes mount's stderr.
        if (!mount.waitForFinished(10000) || mount.exitStatus() != QProcess::NormalExit || mount.exitCode() != 0) {
            why = "cannot mount a small tmpfs here (it takes root): " + mount.readAllStandardError().toStdString();
            return false;
        }
        // Set only on success, so TearDown unmounts nothing it did not mount.
        mounted_ = folder;
        return true;
    }

    TestDir dir;
    QString mounted_;
};

TEST_P(ExportTarget, SaysHowItWentAndKeepsWhatWasThere)
{
    const TargetCase &c = GetParam();
    const QString target = dir.file(c.fileName);
    const QString folder = QFileInfo(target).absolutePath();
    std::string why;
    // Without root the case is skipped rather than failed.
    if (c.fullDisk && !mountFullDisk(folder, why))
        GTEST_SKIP() << why;
    // Only the succeeding cases get their folder made; for the missing-folder case, the folder's
    // absence is what makes the export fail. mountFullDisk has already made the full-disk folders.
    if (c.succeeds) {
        ASSERT_TRUE(QDir().mkpath(folder));
    }
    if (!c.before.isEmpty()) {
        ASSERT_TRUE(writeFile(target, c.before));
    }
    // With Unbuffered, each write reaches the file at once. The loop therefore stops at the first
    // write that stores fewer than 4096 bytes, which happens when the 64k tmpfs runs out.
    if (c.fullDisk) {
        QFile filler(folder + QStringLiteral("/filler"));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size()) { }
    }
    // Taken after the filler and any old export are in place, so any extra file the export leaves
    // shows up in the comparison below.
    const QStringList filesBefore = QDir(folder).entryList(QDir::Files, QDir::Name);

    constexpr qint64 t0 = 1'800'000'000'000;
    History history(dir.file(QStringLiteral("corvane.history.sqlite")));
    // 20 checks, 10 s apart, all inside the period since the last is at t0 + 190000. Those with i
    // a multiple of 3 (0, 3 … 18) fail: 7 failures and 13 successes.
    for (int i = 0; i < 20; ++i)
        history.append(checkAt(t0 + i * 10'000, i % 3 != 0, QStringLiteral("=cmd|' /C calc'!A0")));
    QSignalSpy finished(&history, &History::exportFinished);
    history.exportCsv(target, t0, t0 + 1'000'000);
    history.waitForIdle();
    ASSERT_EQ(finished.count(), 1);
    const QString error = finished.at(0).at(1).toString();
    if (c.succeeds) {
        EXPECT_EQ(error, QString());
        const QByteArray written = fileBytes(target);
        EXPECT_TRUE(written.startsWith(csvHeader()));
        // 21 line ends: the header plus 20 rows. The message gets its apostrophe but no quotes,
        // since it holds no comma, double quote or line break.
        EXPECT_EQ(written.count("\r\n"), 21);
        EXPECT_TRUE(written.contains(",Connection refused,,42,'=cmd|' /C calc'!A0,0\r\n")) << written.toStdString();
    } else {
        EXPECT_NE(error, QString());
        if (c.fullDisk) {
            EXPECT_TRUE(error.contains(QStringLiteral("No space left"))) << error.toStdString();
        }
        // A failure either leaves no file where there was none, or leaves the old export byte for
        // byte.
        if (c.before.isEmpty()) {
            EXPECT_FALSE(QFileInfo::exists(target));
        } else {
            EXPECT_EQ(fileBytes(target), c.before) << "the old export is whole";
        }
    }
    // Only a successful export to a new target adds a name; any other difference is a leftover
    // file.
    QStringList filesAfter = filesBefore;
    if (c.succeeds && c.before.isEmpty())
        filesAfter << QStringLiteral("out.csv");
    // The missing-folder case never creates its folder, so there is nothing to list.
    if (QFileInfo::exists(folder)) {
        EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name), filesAfter) << "no half-written file is left behind";
    }
}

INSTANTIATE_TEST_SUITE_P(CsvExport, ExportTarget, ::testing::ValuesIn(targetCases), [](const auto &row) {
    std::string name;
    for (const char ch : std::string(row.param.name))
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
});

} // namespace
