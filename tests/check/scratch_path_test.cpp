// Where each check puts its download, and the two files it must never touch.
#include "check/failure_text.h"
#include "check/scratch_path.h"
#include "tests/support/temp_dir.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

TEST(ScratchPath, FollowsTheUrlExtension)
{
    const QString settings = QStringLiteral("/opt/corvane/corvane.ini");
    const QString program = QStringLiteral("/opt/corvane/corvane");
    const struct
    {
        const char *url;
        const char *extension;
        const char *scratch;
    } cases[] = {
        {"host/cam.jpg", ".jpg", "/opt/corvane/corvane.jpg"},
        {"host:8080/snap.JPG", ".JPG", "/opt/corvane/corvane.JPG"},
        {"host/dir.d/pic", ".d/pic", "/opt/corvane/corvane.d/pic"},
        {"10.1.2.3/image", ".3/image", "/opt/corvane/corvane.3/image"},
        {"host/a.b\\c", "", "/opt/corvane/corvane.probe"},
        {"host.example:81", "", "/opt/corvane/corvane.probe"},
        // Without an extension the plain rule would name the program file.
        {"host:80", "", "/opt/corvane/corvane.probe"},
        {"host", "", "/opt/corvane/corvane.probe"},
        // ... and ".ini" would name the settings file.
        {"host/x.ini", ".ini", "/opt/corvane/corvane.ini.probe"},
        {"host/x.INI", ".INI", "/opt/corvane/corvane.INI"},
    };
    for (const auto &c : cases) {
        const QString url = QString::fromLatin1(c.url);
        EXPECT_EQ(urlExtension(url), QString::fromLatin1(c.extension)) << c.url;
        EXPECT_EQ(scratchPathFor(url, settings, program), QString::fromLatin1(c.scratch)) << c.url;
    }
}

TEST(ScratchPath, ProgramWithAnExtensionKeepsThePlainRuleForOtherUrls)
{
    const QString settings = QStringLiteral("C:/Corvane/Corvane.ini");
    const QString program = QStringLiteral("C:/Corvane/Corvane.exe");
    EXPECT_EQ(scratchPathFor(QStringLiteral("host:80"), settings, program), QStringLiteral("C:/Corvane/Corvane"));
    EXPECT_EQ(scratchPathFor(QStringLiteral("host/a.exe"), settings, program),
              QStringLiteral("C:/Corvane/Corvane.exe.probe"));
}

TEST(ScratchPath, AnotherNameOfTheSettingsFileIsAvoided)
{
    TestDir dir;
    const QString settings = dir.file(QStringLiteral("corvane.ini"));
    QFile(settings).open(QIODevice::WriteOnly);
    // A link planted where the scratch file would go leads to the settings file.
    ASSERT_TRUE(QFile::link(settings, dir.file(QStringLiteral("corvane.gif"))));
    EXPECT_EQ(scratchPathFor(QStringLiteral("h/x.gif"), settings, dir.file(QStringLiteral("corvane"))),
              dir.file(QStringLiteral("corvane.gif.probe")));
}

TEST(FailureText, QuotesTheMessageOnItsOwnLine)
{
    EXPECT_EQ(failureTextFor(QStringLiteral("Socket Error # 10061\r\nConnection refused.")),
              QStringLiteral("Corvane has been unable to retrieve the image from the specified url.\r\n"
                             "(Socket Error # 10061\r\nConnection refused.)"));
}

} // namespace
