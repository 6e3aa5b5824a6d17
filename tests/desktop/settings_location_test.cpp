// Where the settings file lies: beside a program unpacked into a folder of
// its own, in the user's configuration folder for an installed one.
#include "settings/settings_location.h"
#include "tests/support/ordinary_user.h"
#include "tests/support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

struct LocationCase
{
    const char *name;
    bool programFolderWritable;
    bool settingsFileBeside;
    bool expectBeside;
};

void PrintTo(const LocationCase &c, std::ostream *out)
{
    *out << c.name;
}

class SettingsLocation : public ::testing::TestWithParam<LocationCase>
{
};

TEST_P(SettingsLocation, BesideTheProgramOrInTheUsersConfigFolder)
{
    const LocationCase &c = GetParam();
    TestDir dir;
    // As an ordinary user, for whom a read-only folder is read-only.
    const OrdinaryUser user(dir.path());
    const QString bin = dir.file("bin");
    ASSERT_TRUE(QDir().mkpath(bin));
    if (c.settingsFileBeside) {
        QFile file(bin + "/corvane.ini");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    if (!c.programFolderWritable) {
        ASSERT_TRUE(QFile::setPermissions(bin, QFile::ReadOwner | QFile::ExeOwner));
    }

    const QString config = dir.file("config");
    const QString path = settingsLocation(bin + "/corvane", config);
    if (c.expectBeside) {
        EXPECT_EQ(path, bin + "/corvane.ini");
        EXPECT_FALSE(QFileInfo::exists(config + "/corvane"));
    } else {
        EXPECT_EQ(path, config + "/corvane/corvane.ini");
        // Made ready for the first save, and private to the user.
        const QFileInfo folder(config + "/corvane");
        EXPECT_TRUE(folder.isDir());
        EXPECT_TRUE(folder.isWritable());
        EXPECT_EQ(folder.permissions() & (QFile::ReadOther | QFile::ReadGroup | QFile::WriteOther),
                  QFile::Permissions());
    }
    QFile::setPermissions(bin, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsLocation,
                         ::testing::Values(
                             // Unpacked into a folder of its own.
                             LocationCase{"WritableFolder", true, false, true},
                             LocationCase{"WritableFolderWithFile", true, true, true},
                             // A file put beside an installed program on purpose wins.
                             LocationCase{"ReadOnlyFolderWithFile", false, true, true},
                             // Installed: /usr/bin is not the user's.
                             LocationCase{"ReadOnlyFolder", false, false, false}),
                         [](const auto &named) { return std::string(named.param.name); });

TEST(SettingsLocationName, KeepsTheProgramsNameInTheConfigFolder)
{
    TestDir dir;
    const OrdinaryUser user(dir.path());
    const QString bin = dir.file("bin");
    ASSERT_TRUE(QDir().mkpath(bin));
    ASSERT_TRUE(QFile::setPermissions(bin, QFile::ReadOwner | QFile::ExeOwner));
    EXPECT_EQ(settingsLocation(bin + "/corvane-beta.x86_64", dir.file("cfg")),
              dir.file("cfg/corvane/corvane-beta.ini"));
    QFile::setPermissions(bin, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST(UserConfigHome, FollowsXdgConfigHomeOnlyWhenAbsolute)
{
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    const bool wasSet = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/somewhere/config");
    EXPECT_EQ(userConfigHome(), "/somewhere/config");
    qputenv("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(userConfigHome(), QDir::homePath() + "/.config");
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(userConfigHome(), QDir::homePath() + "/.config");
    if (wasSet)
        qputenv("XDG_CONFIG_HOME", saved);
}

} // namespace
