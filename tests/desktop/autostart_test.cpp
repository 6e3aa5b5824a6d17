// Starting with the session: the XDG autostart entry that "Start at login"
// writes, checked by the desktop's own validator, and the box in the window.
#include "app/autostart.h"
#include "app/start_at_login_box.h"
#include "app/tform1.h"
#include "tests/support/event_wait.h"
#include "tests/support/ordinary_user.h"
#include "tests/support/temp_dir.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <cctype>

namespace {

// Gives an empty array when the file cannot be opened, so a missing file compares equal to empty
// contents.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// desktop-file-validate's verdict: empty when the entry is valid.
QString validatorComplaints(const QString &path)
{
    // Runs the validator and waits up to 10 s. Standard output and standard error are joined. The
    // entry passes only with exit code 0 and no output at all, so warnings count as complaints
    // too.
    QProcess validate;
    validate.start("desktop-file-validate", {path});
    if (!validate.waitForFinished(10000))
        return "desktop-file-validate did not run";
    const QString said = QString::fromUtf8(validate.readAllStandardOutput() + validate.readAllStandardError());
    return validate.exitCode() == 0 && said.trimmed().isEmpty() ? QString() : said;
}

// The program path as the desktop reads it back from Exec: the key's
// escapes undone, then the quoted argument's.
QString execProgram(const QByteArray &entry)
{
    // Only the first Exec line counts. For example, the line Exec="/opt/\\"odd\\" name/corvane"
    // gives "/opt/\"odd\" name/corvane" after the key-level step, loses its outer quotes, and then
    // drops the backslash before each quote, ending as /opt/"odd" name/corvane.
    for (const QByteArray &line : entry.split('\n')) {
        if (!line.startsWith("Exec="))
            continue;
        QString value = QString::fromUtf8(line.mid(5));
        value.replace("\\\\", "\\");
        // An unquoted value is returned after only the key-level step.
        if (!value.startsWith('"') || !value.endsWith('"'))
            return value;
        value = value.mid(1, value.size() - 2);
        QString program;
        for (qsizetype i = 0; i < value.size(); ++i) {
            // A backslash at the very end has nothing to escape and is kept.
            if (value[i] == '\\' && i + 1 < value.size())
                ++i;
            program += value[i];
        }
        // "%%" becomes "%" only after the quoting is undone.
        return program.replace("%%", "%");
    }
    // No Exec line gives an empty string, which equals no program path.
    return {};
}

struct ProgramPathCase
{
    const char *name;
    const char *path;
};

// Makes gtest print the case's name instead of the struct's bytes.
void PrintTo(const ProgramPathCase &c, std::ostream *out)
{
    *out << c.name;
}

class AutostartEntry : public ::testing::TestWithParam<ProgramPathCase>
{
};

// For each program path, enabling must write the entry at
// config/autostart/io.github.corvane.Corvane.desktop. The validator must pass it, the Exec line
// must decode back to exactly this path, and an X-Corvane-Settings line must name the settings
// file. Disabling removes the entry.
TEST_P(AutostartEntry, StartsThisVeryProgramAndIsValid)
{
    TestDir dir;
    const QString program = QString::fromUtf8(GetParam().path);
    const Autostart autostart(program, dir.file("corvane.ini"), dir.file("config"));
    EXPECT_FALSE(autostart.isEnabled());

    ASSERT_EQ(autostart.setEnabled(true), QString());
    const QString entry = dir.file("config/autostart/io.github.corvane.Corvane.desktop");
    EXPECT_EQ(autostart.entryLocation(), entry);
    EXPECT_TRUE(autostart.isEnabled());
    EXPECT_EQ(validatorComplaints(entry), QString());
    EXPECT_EQ(execProgram(readAll(entry)), program);
    EXPECT_TRUE(readAll(entry).contains("\nX-Corvane-Settings=" + dir.file("corvane.ini").toUtf8() + "\n"));

    ASSERT_EQ(autostart.setEnabled(false), QString());
    EXPECT_FALSE(QFile::exists(entry));
    EXPECT_FALSE(autostart.isEnabled());
    // Switching off what is off is no error.
    EXPECT_EQ(autostart.setEnabled(false), QString());
}

// The paths cover spaces, quotes, shell characters, a percent sign and a backslash, each of which
// Exec has to escape.
INSTANTIATE_TEST_SUITE_P(Paths, AutostartEntry,
                         ::testing::Values(ProgramPathCase{"Installed", "/usr/bin/corvane"},
                                           ProgramPathCase{"Spaces", "/home/ann/My Programs/corvane"},
                                           ProgramPathCase{"Quotes", "/opt/\"odd\" name/corvane"},
                                           ProgramPathCase{"ShellCharacters", "/opt/$HOME`x`/corvane"},
                                           ProgramPathCase{"Percent", "/opt/100%/corvane"},
                                           ProgramPathCase{"Backslash", "/opt/back\\slash/corvane"}),
                         [](const auto &named) { return std::string(named.param.name); });

// Our entry, switched off by a desktop settings tool without removing it.
class SwitchedOffEntry : public ::testing::TestWithParam<const char *>
{
};

// The entry carries the right X-Corvane-Settings line but also one key that switches it off. It
// reads as off, and ticking writes an entry that reads as on.
TEST_P(SwitchedOffEntry, CountsAsOffUntilTheBoxIsTickedAgain)
{
    TestDir dir;
    const Autostart autostart("/usr/bin/corvane", dir.file("corvane.ini"), dir.file("config"));
    ASSERT_TRUE(QDir().mkpath(dir.file("config/autostart")));
    QFile file(autostart.entryLocation());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("[Desktop Entry]\nType=Application\nName=Corvane\nExec=corvane\nX-Corvane-Settings=")
               + dir.file("corvane.ini").toUtf8() + "\n" + GetParam() + "\n");
    file.close();
    EXPECT_FALSE(autostart.isEnabled());
    // Ticking the box writes a fresh entry that is on.
    ASSERT_EQ(autostart.setEnabled(true), QString());
    EXPECT_TRUE(autostart.isEnabled());
}

// "Hidden = true" shows that spaces around "=" still count.
INSTANTIATE_TEST_SUITE_P(Keys, SwitchedOffEntry,
                         ::testing::Values("Hidden=true", "X-GNOME-Autostart-enabled=false", "Hidden = true"),
                         [](const auto &named) {
                             // gtest accepts only letters, digits and "_" in names, so "Hidden =
                             // true" becomes "Hidden___true".
                             std::string name;
                             for (const char *c = named.param; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

// Hidden=true under [Desktop Action x] belongs to that group, so the entry still counts as on.
TEST(Autostart, TheSameKeysInAnotherGroupSayNothingAboutTheEntry)
{
    TestDir dir;
    const Autostart autostart("/usr/bin/corvane", dir.file("corvane.ini"), dir.file("config"));
    ASSERT_TRUE(QDir().mkpath(dir.file("config/autostart")));
    QFile file(autostart.entryLocation());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Desktop Entry]\nType=Application\nExec=corvane\nX-Corvane-Settings=" + dir.file("corvane.ini").toUtf8()
               + "\n[Desktop Action x]\nHidden=true\n");
    file.close();
    EXPECT_TRUE(autostart.isEnabled());
}

// A settings path with the characters a desktop entry escapes comes back
// whole, so the entry is recognised as this copy's own.
TEST(Autostart, ASettingsPathWithEscapedCharactersIsRecognised)
{
    // The name begins with a space and holds a backslash and a tab. The entry counts as on only
    // for this settings path, never for other.ini.
    TestDir dir;
    const QString settings = dir.file(" odd\\name\twith tab.ini");
    const Autostart autostart("/usr/bin/corvane", settings, dir.file("config"));
    ASSERT_EQ(autostart.setEnabled(true), QString());
    EXPECT_TRUE(autostart.isEnabled());
    EXPECT_FALSE(Autostart("/usr/bin/corvane", dir.file("other.ini"), dir.file("config")).isEnabled());
}

// What lies at the entry's path and is not ours is never changed or
// removed: the box stays unticked, unticking leaves it, and ticking says
// what is in the way.
struct ForeignEntryRow
{
    const char *label;
    // File writes `contents` at the entry, LinkToFile links to a file holding them, DanglingLink
    // links to a target that does not exist, and OtherCopy writes this program's own entry for
    // another settings file.
    enum Kind { File, LinkToFile, DanglingLink, OtherCopy } kind;
    QByteArray contents;   // of the file, or of the file the link leads to
    const char *complaint; // how ticking begins its answer
};

void PrintTo(const ForeignEntryRow &row, std::ostream *out)
{
    *out << row.label;
}

class ForeignEntry : public ::testing::TestWithParam<ForeignEntryRow>
{
};

TEST_P(ForeignEntry, IsNeverChangedOrRemoved)
{
    const ForeignEntryRow &row = GetParam();
    TestDir dir;
    const Autostart autostart("/usr/bin/corvane", dir.file("corvane.ini"), dir.file("config"));
    const QString entry = autostart.entryLocation();
    const QString target = dir.file("elsewhere.desktop");
    ASSERT_TRUE(QDir().mkpath(dir.file("config/autostart")));
    QByteArray contents = row.contents;
    // A real entry of this program, but made for other.ini, so it is not this copy's.
    if (row.kind == ForeignEntryRow::OtherCopy)
        contents = Autostart::desktopEntry("/usr/bin/corvane", dir.file("other.ini"));
    const auto write = [](const QString &path, const QByteArray &bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    switch (row.kind) {
    case ForeignEntryRow::File:
    case ForeignEntryRow::OtherCopy:
        ASSERT_TRUE(write(entry, contents));
        break;
    case ForeignEntryRow::LinkToFile:
        ASSERT_TRUE(write(target, contents));
        ASSERT_TRUE(QFile::link(target, entry));
        break;
    case ForeignEntryRow::DanglingLink:
        ASSERT_TRUE(QFile::link(target, entry));
        break;
    }
    // A file must keep its bytes. A link must still be a link, with its target unchanged, or still
    // missing for the dangling row.
    const auto unchanged = [&] {
        if (row.kind == ForeignEntryRow::File || row.kind == ForeignEntryRow::OtherCopy)
            return readAll(entry) == contents;
        const bool targetAsItWas
            = row.kind == ForeignEntryRow::DanglingLink ? !QFile::exists(target) : readAll(target) == contents;
        return QFileInfo(entry).isSymLink() && targetAsItWas;
    };

    // Each call to setEnabled(true) here must fail, start with the row's complaint, name the
    // entry's path, and leave the entry unchanged.
    EXPECT_FALSE(autostart.isEnabled());
    EXPECT_EQ(autostart.setEnabled(false), QString());
    EXPECT_TRUE(unchanged());
    EXPECT_TRUE(autostart.setEnabled(true).startsWith(QString::fromUtf8(row.complaint)))
        << autostart.setEnabled(true).toStdString();
    EXPECT_TRUE(autostart.setEnabled(true).contains(entry));
    EXPECT_TRUE(unchanged());
    EXPECT_FALSE(autostart.isEnabled());
}

// Files that are not ours, including an empty file and an entry like ours without the key, are "in
// the way". Only another copy's entry names the settings file that is already in use.
INSTANTIATE_TEST_SUITE_P(
    Rows, ForeignEntry,
    ::testing::Values(ForeignEntryRow{"AnotherProgramsEntry", ForeignEntryRow::File,
                                      "[Desktop Entry]\nType=Application\nName=Other\nExec=/usr/bin/other\n",
                                      "A file of another program is in the way: "},
                      ForeignEntryRow{"AnEntryLikeOursWithoutTheKey", ForeignEntryRow::File,
                                      "[Desktop Entry]\nType=Application\nName=Corvane\nExec=/usr/bin/corvane --evil\n",
                                      "A file of another program is in the way: "},
                      ForeignEntryRow{"AnEmptyFile", ForeignEntryRow::File, "",
                                      "A file of another program is in the way: "},
                      ForeignEntryRow{"ALinkToAnotherFile", ForeignEntryRow::LinkToFile, "# the user's own notes\n",
                                      "A file of another program is in the way: "},
                      ForeignEntryRow{"ALinkThatLeadsNowhere", ForeignEntryRow::DanglingLink, "",
                                      "A file of another program is in the way: "},
                      ForeignEntryRow{"TheEntryOfACopyWithOtherSettings", ForeignEntryRow::OtherCopy, "",
                                      "Corvane already starts at login with the settings file "}),
    [](const auto &named) { return std::string(named.param.label); });

// An entry written before entries were marked is this program's own still.
TEST(Autostart, AnUnmarkedEntryOfThisVeryProgramIsStillOurs)
{
    TestDir dir;
    const Autostart autostart("/usr/bin/corvane", dir.file("corvane.ini"), dir.file("config"));
    ASSERT_TRUE(QDir().mkpath(dir.file("config/autostart")));
    QByteArray old = Autostart::desktopEntry("/usr/bin/corvane", dir.file("corvane.ini"));
    // Cuts the entry at its X-Corvane-Settings line, dropping that line and everything after it.
    // The entry still counts as on, and turning it off removes it.
    old.truncate(old.indexOf("X-Corvane-Settings="));
    {
        QFile file(autostart.entryLocation());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(old);
    }
    EXPECT_TRUE(autostart.isEnabled());
    ASSERT_EQ(autostart.setEnabled(false), QString());
    EXPECT_FALSE(QFile::exists(autostart.entryLocation()));
}

TEST(Autostart, AFolderThatCannotBeWrittenIsReported)
{
    TestDir dir;
    const OrdinaryUser user(dir.path());
    ASSERT_TRUE(QDir().mkpath(dir.file("config")));
    ASSERT_TRUE(QFile::setPermissions(dir.file("config"), QFile::ReadOwner | QFile::ExeOwner));
    const Autostart autostart("/usr/bin/corvane", dir.file("corvane.ini"), dir.file("config"));
    EXPECT_EQ(autostart.setEnabled(true),
              "Unable to write to " + dir.file("config/autostart/io.github.corvane.Corvane.desktop") + ".");
    EXPECT_FALSE(autostart.isEnabled());
    QFile::setPermissions(dir.file("config"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The form is built on the same settings path. The box is tied to `autostart`, which is a member
// and is destroyed after the form. `show` makes geometry and visibility real for the layout
// checks.
class StartAtLoginBox : public ::testing::Test
{
protected:
    void SetUp() override
    {
        form = std::make_unique<TForm1>(dir.file("corvane.ini"));
        box = addStartAtLoginBox(form.get(), autostart);
        form->show();
    }

    TestDir dir;
    Autostart autostart{"/usr/bin/corvane", dir.file("corvane.ini"), dir.file("config")};
    std::unique_ptr<TForm1> form;
    QCheckBox *box = nullptr;
};

// The box sits below GroupBox2, inside the 469-wide controls pane, overlaps no other visible
// control there, and comes after Button1 in the focus chain. If CORVANE_SCREENSHOTS is set, the
// window is saved there as an image.
TEST_F(StartAtLoginBox, SitsBelowTheOtherControlsAndLastInTabOrder)
{
    EXPECT_EQ(box->text(), "Start at login");
    const QRect place = box->geometry();
    EXPECT_GE(place.top(), form->GroupBox2->geometry().bottom());
    EXPECT_TRUE(form->controlsPane()->rect().contains(place));
    EXPECT_EQ(form->controlsPane()->width(), 469);
    EXPECT_EQ(form->Button1->nextInFocusChain(), box);
    for (QWidget *control : form->findChildren<QWidget *>()) {
        if (control != box && control->isVisible() && control->parentWidget() == form->controlsPane()) {
            EXPECT_FALSE(control->geometry().intersects(place)) << control->objectName().toStdString();
        }
    }
    const QString folder = qEnvironmentVariable("CORVANE_SCREENSHOTS");
    if (!folder.isEmpty())
        form->grab().save(folder + "/window-start-at-login.png");
}

TEST_F(StartAtLoginBox, ClickingWritesAndRemovesTheEntry)
{
    EXPECT_FALSE(box->isChecked());
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(QFile::exists(autostart.entryLocation()));
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_FALSE(box->isChecked());
    EXPECT_FALSE(QFile::exists(autostart.entryLocation()));
}

// A WindowActivate makes the box read the entry again, so changes made outside the window show up.
TEST_F(StartAtLoginBox, ShowsWhatOtherToolsDidWhenTheWindowComesBack)
{
    ASSERT_EQ(autostart.setEnabled(true), QString());
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(form.get(), &activate);
    EXPECT_TRUE(box->isChecked());
    ASSERT_EQ(autostart.setEnabled(false), QString());
    QApplication::sendEvent(form.get(), &activate);
    EXPECT_FALSE(box->isChecked());
}

// With a foreign file at the entry's path, the box stays unticked on activation. A click shows
// StartAtLoginErrorBox, and the wait lasts until it is visible. The box stays unticked and the
// file keeps its bytes.
TEST_F(StartAtLoginBox, AFileOfAnotherProgramInTheWaySaysSoAndStays)
{
    ASSERT_TRUE(QDir().mkpath(dir.file("config/autostart")));
    const QByteArray foreign = "[Desktop Entry]\nType=Application\nName=Other\nExec=/usr/bin/other\n";
    {
        QFile file(autostart.entryLocation());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(foreign);
    }
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(form.get(), &activate);
    EXPECT_FALSE(box->isChecked());
    QTest::mouseClick(box, Qt::LeftButton);
    QMessageBox *error = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        error = form->findChild<QMessageBox *>("StartAtLoginErrorBox");
        return error && error->isVisible();
    }));
    EXPECT_EQ(error->text(), "A file of another program is in the way: " + autostart.entryLocation() + ".");
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(readAll(autostart.entryLocation()), foreign);
    error->close();
}

// A folder at the entry's path makes the write fail, so the error box says "Unable to write to"
// and the box stays unticked.
TEST_F(StartAtLoginBox, AFailureSaysSoAndLeavesTheBoxAsItIs)
{
    ASSERT_TRUE(QDir().mkpath(dir.file("config/autostart")));
    // A folder where the entry belongs: it can be neither written nor read.
    ASSERT_TRUE(QDir().mkpath(autostart.entryLocation()));
    QTest::mouseClick(box, Qt::LeftButton);
    QMessageBox *error = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        error = form->findChild<QMessageBox *>("StartAtLoginErrorBox");
        return error && error->isVisible();
    }));
    EXPECT_EQ(error->text(), "Unable to write to " + autostart.entryLocation() + ".");
    EXPECT_FALSE(box->isChecked()); // the box tells the truth: nothing starts
    error->close();
}

} // namespace
