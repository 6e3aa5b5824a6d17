// Where each check puts its download: a name that follows the URL's
// extension, in a folder of the program's own that only this user can enter,
// so no URL can reach a file of the user's.
#include "check/failure_text.h"
#include "check/scratch_file.h"
#include "check/scratch_path.h"
#include "tests/support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using corvane::failureTextFor;
using corvane::removeScratchLeftover;
using corvane::scratchFileName;
using corvane::scratchFolderFor;
using corvane::scratchPathFor;
using corvane::scratchRootFolder;
using corvane::urlExtension;

namespace {

// Points XDG_RUNTIME_DIR at a test folder (or takes it away) while it lives.
class RuntimeFolder
{
public:
    explicit RuntimeFolder(const QString &path)
        : saved_(qgetenv("XDG_RUNTIME_DIR"))
        , wasSet_(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
    {
        if (path.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(path));
    }
    // Puts the variable back exactly as it was found, set to its old bytes or unset.
    ~RuntimeFolder()
    {
        if (wasSet_)
            qputenv("XDG_RUNTIME_DIR", saved_);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    }

private:
    QByteArray saved_;
    bool wasSet_;
};

// lstat reports a link's own mode, not its target's. The 07777 mask keeps the permission, setuid,
// setgid and sticky bits. When lstat fails, 0xFFFF is returned, which never equals 0700, so a
// missing path fails the mode checks.
unsigned modeOf(const QString &path)
{
    struct stat info = {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0xFFFFu;
}

TEST(ScratchPath, NameFollowsTheUrlExtensionAndNeverNamesAFolder)
{
    const QString settings = QStringLiteral("/opt/corvane/corvane.ini");
    const struct
    {
        const char *url;
        const char *extension;
        const char *name;
    } cases[] = {
        {"host/cam.jpg", ".jpg", "corvane.jpg"},
        {"host:8080/snap.JPG", ".JPG", "corvane.JPG"},
        {"host/notes.txt", ".txt", "corvane.txt"},
        {"host/x.ini", ".ini", "corvane.ini"},
        // The extension is cut at its first "/": no folder is ever named.
        {"host/dir.d/pic", ".d/pic", "corvane.d"},
        {"10.1.2.3/image", ".3/image", "corvane.3"},
        {"host/?x=.d/victim", ".d/victim", "corvane.d"},
        {"host/?x=./../../etc/passwd", "./etc/passwd", "corvane."},
        {"host/a.b\\c", "", "corvane"},
        {"host.example:81", "", "corvane"},
        {"host:80", "", "corvane"},
        {"host", "", "corvane"},
    };
    for (const auto &c : cases) {
        const QString url = QString::fromLatin1(c.url);
        EXPECT_EQ(urlExtension(url), QString::fromLatin1(c.extension)) << c.url;
        EXPECT_EQ(scratchFileName(url, settings), QString::fromLatin1(c.name)) << c.url;
        // For every URL the full path's folder is exactly the settings folder, so no extension
        // moves the file out of it.
        EXPECT_EQ(QFileInfo(scratchPathFor(url, settings)).path(), scratchFolderFor(settings)) << c.url;
    }
    EXPECT_EQ(scratchFileName(QStringLiteral("h/a.gif"), QStringLiteral("C:/Corvane/Corvane.INI")),
              QStringLiteral("Corvane.gif"));
}

// A usable XDG_RUNTIME_DIR gives <runtime>/corvane. Otherwise the root is <temp>/corvane-<uid>.
TEST(ScratchPath, FolderIsTheRuntimeFolderElseTheTemporaryOne)
{
    TestDir runtime;
    {
        const RuntimeFolder set(runtime.path());
        EXPECT_EQ(scratchRootFolder(), runtime.file(QStringLiteral("corvane")));
    }
    const QString shared = QDir(QDir::tempPath()).filePath(QStringLiteral("corvane-%1").arg(::getuid()));
    // The values that must fall back are unset, empty, relative, and a folder that does not exist.
    for (const QString &unusable : {QString(), QString(""), QStringLiteral("relative/run"), runtime.file("missing")}) {
        const RuntimeFolder set(unusable);
        EXPECT_EQ(scratchRootFolder(), shared) << unusable.toStdString();
    }
}

// Two settings files get different folders, both directly inside the root, and the same settings
// path maps to the same folder again.
TEST(ScratchPath, EachSettingsFileHasAFolderOfItsOwn)
{
    TestDir runtime;
    const RuntimeFolder set(runtime.path());
    const QString one = scratchFolderFor(QStringLiteral("/opt/a/corvane.ini"));
    const QString two = scratchFolderFor(QStringLiteral("/opt/b/corvane.ini"));
    EXPECT_NE(one, two);
    EXPECT_EQ(QFileInfo(one).path(), scratchRootFolder());
    EXPECT_EQ(scratchFolderFor(QStringLiteral("/opt/a/corvane.ini")), one);
}

class ScratchFileTest : public ::testing::Test
{
protected:
    QString pathFor(const char *url) { return scratchPathFor(QString::fromLatin1(url), settings); }

    TestDir runtime;
    // Declared after `runtime`, so the variable points at a folder that already exists. In
    // destruction it is restored before that folder is removed.
    const RuntimeFolder set{runtime.path()};
    TestDir program;
    const QString settings = program.file(QStringLiteral("corvane.ini"));
};

// While the object lives, the file exists and both folder levels are 0700. Once it is gone, only
// the file goes, the folder stays, and the program folder stays empty.
TEST_F(ScratchFileTest, PrivateFoldersAreMadeAndOnlyTheFileIsDeleted)
{
    const QString path = pathFor("host/pic.gif");
    QString message;
    {
        const auto scratch = ScratchFile::create(path, message);
        ASSERT_TRUE(scratch) << message.toStdString();
        EXPECT_TRUE(QFileInfo(path).isFile());
        EXPECT_EQ(modeOf(scratchRootFolder()), 0700u);
        EXPECT_EQ(modeOf(scratchFolderFor(settings)), 0700u);
    }
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(QFileInfo(scratchFolderFor(settings)).isDir());
    EXPECT_EQ(QDir(program.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

// The root already exists and is open to everyone, and create has to bring it back to 0700 before
// it uses it.
TEST_F(ScratchFileTest, FolderOpenToOthersIsClosedFirst)
{
    ASSERT_TRUE(QDir().mkpath(scratchFolderFor(settings)));
    ASSERT_EQ(::chmod(QFile::encodeName(scratchRootFolder()).constData(), 0777), 0);
    QString message;
    ASSERT_TRUE(ScratchFile::create(pathFor("host/pic.gif"), message)) << message.toStdString();
    EXPECT_EQ(modeOf(scratchRootFolder()), 0700u);
}

// Checks after the first find their folder as it is now, not as it was:
// opened to others, deleted, or replaced by a link since.
TEST_F(ScratchFileTest, FolderChangedBetweenChecksIsLookedAtAgain)
{
    const QString path = pathFor("host/pic.gif");
    const QString folder = scratchFolderFor(settings);
    TestDir elsewhere;
    const struct
    {
        const char *label;
        std::function<void()> change;
        bool created;
    } cases[] = {
        {"opened to others", [&] { ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0); }, true},
        {"deleted", [&] { ASSERT_TRUE(QDir(folder).removeRecursively()); }, true},
        {"replaced by a link",
         [&] {
             ASSERT_TRUE(QDir(folder).removeRecursively());
             ASSERT_TRUE(QFile::link(elsewhere.path(), folder));
         },
         false},
    };
    for (const auto &c : cases) {
        QString message;
        ASSERT_TRUE(ScratchFile::create(path, message)) << c.label << ": " << message.toStdString();
        c.change();
        // Called before the second create, as a later check would call it.
        removeScratchLeftover(path);
        const auto scratch = ScratchFile::create(path, message);
        EXPECT_EQ(scratch != nullptr, c.created) << c.label << ": " << message.toStdString();
        if (c.created) {
            EXPECT_TRUE(QFileInfo(path).isFile()) << c.label << ": the file went somewhere else";
            EXPECT_EQ(modeOf(folder), 0700u) << c.label;
        }
        EXPECT_EQ(QDir(elsewhere.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList()) << c.label;
    }
    // After the last row the folder is a link, and QFile::remove deletes the link itself.
    QFile::remove(folder);
}

// Runs only as root, because changing a folder's owner needs it.
TEST_F(ScratchFileTest, FolderPlantedByAnotherUserOrALinkIsNeverUsed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a folder to another user needs root";
    TestDir elsewhere;
    // `victim` has the settings folder's name inside `elsewhere`, so following the planted root
    // would put the scratch file exactly there.
    const QString victim = QDir(elsewhere.path()).filePath(QFileInfo(scratchFolderFor(settings)).fileName());
    const struct
    {
        const char *label;
        std::function<void()> plant;
    } cases[] = {
        {"folder of another user",
         [&] {
             ASSERT_TRUE(QDir().mkpath(scratchRootFolder()));
             ASSERT_EQ(::chown(QFile::encodeName(scratchRootFolder()).constData(), 65534, 65534), 0);
         }},
        {"link to a folder of the user's", [&] { ASSERT_TRUE(QFile::link(elsewhere.path(), scratchRootFolder())); }},
    };
    for (const auto &c : cases) {
        // Clears the root whether the previous row left a folder or a link.
        QDir(scratchRootFolder()).removeRecursively();
        QFile::remove(scratchRootFolder());
        c.plant();
        ASSERT_TRUE(QDir().mkpath(victim));
        // "corvane.gif" is the name that "host/pic.gif" gets with these settings. The file has to
        // survive untouched, and it has to stay the only entry in `victim`.
        QFile planted(QDir(victim).filePath(QStringLiteral("corvane.gif")));
        ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
        planted.close();

        const QString path = pathFor("host/pic.gif");
        removeScratchLeftover(path);
        QString message;
        EXPECT_FALSE(ScratchFile::create(path, message)) << c.label;
        // The message begins "Cannot create file "<path>". " and may carry more after that.
        EXPECT_TRUE(message.startsWith(QStringLiteral("Cannot create file \"%1\". ").arg(path)))
            << message.toStdString();
        EXPECT_TRUE(planted.exists()) << c.label;
        EXPECT_EQ(QDir(victim).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"corvane.gif"});
    }
    QFile::remove(scratchRootFolder());
}

// While the first object holds the file, a second create at the same path fails with "File
// exists".
TEST_F(ScratchFileTest, FileHeldByACheckCannotBeCreatedAgain)
{
    const QString path = pathFor("host/pic.gif");
    QString message;
    const auto first = ScratchFile::create(path, message);
    ASSERT_TRUE(first);
    EXPECT_FALSE(ScratchFile::create(path, message));
    EXPECT_EQ(message, QStringLiteral("Cannot create file \"%1\". File exists").arg(path));
}

// A fixed sentence, then CRLF, then the message in parentheses. The message's own CRLF is kept as
// it is.
TEST(FailureText, QuotesTheMessageOnItsOwnLine)
{
    EXPECT_EQ(failureTextFor(QStringLiteral("Socket Error # 10061\r\nConnection refused.")),
              QStringLiteral("Corvane has been unable to retrieve the image from the specified url.\r\n"
                             "(Socket Error # 10061\r\nConnection refused.)"));
}

} // namespace
