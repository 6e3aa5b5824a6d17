// The command line, read before any application object exists.
#include "app/command_line.h"

#include <gtest/gtest.h>

using Action = CommandLine::Action;

// One row of the table: the arguments after the program name, and the action, settings path and
// check-all flag the parse must give. The name becomes the test's suffix, so it may hold only
// letters, digits and underscores.
struct LineCase
{
    const char *name;
    QStringList arguments;
    Action action;
    QString settings;
    bool checkAll;
};

class CommandLineTable : public ::testing::TestWithParam<LineCase>
{
};

TEST_P(CommandLineTable, IsReadAsItSays)
{
    // The parser is given the whole argument list with the program name first, so each row lists
    // only what follows that name.
    const CommandLine line = parseCommandLine(QStringList{QStringLiteral("corvane")} + GetParam().arguments);
    // On a mismatch the parser's error text is printed, which shows why a row that should pass was
    // refused.
    EXPECT_EQ(line.action, GetParam().action) << qPrintable(line.error);
    EXPECT_EQ(line.settingsPath, GetParam().settings);
    EXPECT_EQ(line.checkAll, GetParam().checkAll);
    // The error text is set exactly when the line is refused; every other action leaves it empty,
    // Help and Version included.
    EXPECT_EQ(line.error.isEmpty(), GetParam().action != Action::Refused);
}

// The rows pin the precedence. --help wins over --headless but not over an unknown option after
// it. Qt's own options such as -platform pass for a window but refuse a headless run, and refuse
// with no value. --check-all is refused without --headless. A second --settings or an empty one is
// refused.
INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLineTable,
    ::testing::Values(
        LineCase{"nothing", {}, Action::Window, {}, false},
        LineCase{"settings", {"--settings", "/etc/c.ini"}, Action::Window, "/etc/c.ini", false},
        LineCase{"settings_equals", {"--settings=/etc/c.ini"}, Action::Window, "/etc/c.ini", false},
        LineCase{"headless", {"--headless"}, Action::Headless, {}, false},
        LineCase{"headless_all", {"--check-all", "--headless", "--settings", "x.ini"}, Action::Headless, "x.ini", true},
        LineCase{"help", {"--help"}, Action::Help, {}, false}, LineCase{"help_short", {"-h"}, Action::Help, {}, false},
        LineCase{"help_wins", {"--headless", "--help"}, Action::Help, {}, false},
        LineCase{"version", {"--version"}, Action::Version, {}, false},
        LineCase{"qt_option_window", {"-platform", "offscreen"}, Action::Window, {}, false},
        LineCase{"qt_session", {"-session", "abc_123"}, Action::Window, {}, false},
        LineCase{"unknown", {"--bogus"}, Action::Refused, {}, false},
        LineCase{"unknown_after_help", {"--help", "--bogus"}, Action::Refused, {}, false},
        LineCase{"argument", {"file.ini"}, Action::Refused, {}, false},
        LineCase{"settings_missing", {"--settings"}, Action::Refused, {}, false},
        LineCase{"settings_empty", {"--settings="}, Action::Refused, {}, false},
        LineCase{"settings_twice", {"--settings", "a", "--settings", "b"}, Action::Refused, {}, false},
        LineCase{"check_all_alone", {"--check-all"}, Action::Refused, {}, false},
        LineCase{"qt_option_headless", {"--headless", "-platform", "xcb"}, Action::Refused, {}, false},
        LineCase{"qt_option_no_value", {"-platform"}, Action::Refused, {}, false}),
    [](const auto &row) { return std::string(row.param.name); });

TEST(CommandLine, UsageNamesEveryOption)
{
    // --settings is looked for with its FILE placeholder, so the usage must show that option and
    // the value it takes.
    for (const char *option : {"--settings FILE", "--headless", "--check-all", "--help", "--version"})
        EXPECT_TRUE(usageText().contains(QLatin1String(option))) << option;
}
