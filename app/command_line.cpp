/*
 * Reads argv into one CommandLine action in a single pass and returns at the first argument it
 * cannot place. After the pass, --help outranks --version, and both outrank the later consistency
 * checks. Qt's own options are only recognised so they can be stepped over, along with any value,
 * and noted for the headless check. A refusal is a fresh CommandLine carrying only the Refused
 * action and its reason, with none of the partly parsed fields.
 */
#include "app/command_line.h"

#include <array>

namespace {

// Options QGuiApplication takes out of argv for itself (with `true` when it
// takes the next argument too); they pass through to the window.
struct QtOption
{
    const char *name;
    bool takesValue;
};
// Looked up by exact name in a linear scan; an option written as "-platform=xcb" matches nothing
// here and is refused as unknown.
constexpr std::array qtOptions{
    QtOption{"-platform", true},        QtOption{"-platformpluginpath", true},
    QtOption{"-platformtheme", true},   QtOption{"-plugin", true},
    QtOption{"-qwindowgeometry", true}, QtOption{"-qwindowicon", true},
    QtOption{"-qwindowtitle", true},    QtOption{"-reverse", false},
    QtOption{"-session", true},         QtOption{"-display", true},
    QtOption{"-geometry", true},        QtOption{"-style", true},
    QtOption{"-stylesheet", true},      QtOption{"-widgetcount", false},
    QtOption{"-nograb", false},         QtOption{"-dograb", false},
    QtOption{"-sync", false},           QtOption{"-name", true},
    QtOption{"-title", true},           QtOption{"-visual", true},
};

const QtOption *qtOption(const QString &argument)
{
    // Qt reads its options with one dash or two.
    const QString name = argument.startsWith(u"--") ? argument.mid(1) : argument;
    for (const QtOption &option : qtOptions) {
        if (name == QLatin1String(option.name))
            return &option;
    }
    return nullptr;
}

CommandLine refused(const QString &why)
{
    CommandLine line;
    line.action = CommandLine::Action::Refused;
    line.error = why;
    return line;
}

} // namespace

CommandLine parseCommandLine(const QStringList &arguments)
{
    CommandLine line;
    bool headless = false;
    bool help = false;
    bool version = false;
    bool settingsGiven = false;
    bool qtOptionsGiven = false;
    // Starts at 1 to pass over the program's name.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (argument == u"--headless") {
            headless = true;
        } else if (argument == u"--check-all") {
            line.checkAll = true;
        } else if (argument == u"--help" || argument == u"-h") {
            help = true;
        } else if (argument == u"--version") {
            version = true;
        } else if (argument == u"--settings" || argument.startsWith(u"--settings=")) {
            // A second --settings, in either spelling, is refused instead of letting the last one
            // win.
            if (settingsGiven)
                return refused(QStringLiteral("--settings is given twice."));
            settingsGiven = true;
            if (argument == u"--settings") {
                if (i + 1 >= arguments.size())
                    return refused(QStringLiteral("--settings needs the path of a settings file."));
                // The ++i consumes the next argument whatever it is, so "--settings --headless"
                // takes "--headless" as the path.
                line.settingsPath = arguments[++i];
            } else {
                // "--settings=a.ini" gives "a.ini"; a bare "--settings=" gives an empty path,
                // refused just below.
                line.settingsPath = argument.mid(QStringLiteral("--settings=").size());
            }
            if (line.settingsPath.isEmpty())
                return refused(QStringLiteral("--settings needs the path of a settings file."));
        } else if (const QtOption *option = qtOption(argument)) {
            qtOptionsGiven = true;
            // The ++i steps over the value so it is not read as an argument of its own, even if it
            // begins with a dash.
            if (option->takesValue && ++i >= arguments.size())
                return refused(QStringLiteral("%1 needs a value.").arg(argument));
        } else if (argument.startsWith(u'-')) {
            // This includes a lone "-".
            return refused(QStringLiteral("Unknown option %1.").arg(argument));
        } else {
            return refused(QStringLiteral("Unexpected argument %1.").arg(argument));
        }
    }
    // Help wins over the checks below: "--check-all --help" shows help. A refusal already returned
    // during the loop still wins over help.
    if (help) {
        line.action = CommandLine::Action::Help;
        return line;
    }
    if (version) {
        line.action = CommandLine::Action::Version;
        return line;
    }
    // --check-all is still refused without --headless, even when the window would have run.
    if (line.checkAll && !headless)
        return refused(QStringLiteral("--check-all works with --headless only."));
    if (headless && qtOptionsGiven)
        return refused(QStringLiteral("--headless has no window to pass display options to."));
    line.action = headless ? CommandLine::Action::Headless : CommandLine::Action::Window;
    return line;
}

QString usageText()
{
    return QStringLiteral("Usage: corvane [--settings FILE]\n"
                          "       corvane --headless [--settings FILE] [--check-all]\n"
                          "\n"
                          "Watches whether web servers can be reached and tells you when one cannot.\n"
                          "\n"
                          "  --settings FILE  use this settings file instead of the usual one\n"
                          "  --headless       run the monitors without a window, tray or display;\n"
                          "                   SIGHUP reads the settings file again, SIGTERM ends\n"
                          "  --check-all      with --headless: run every monitor, not only those\n"
                          "                   whose Checking is 1\n"
                          "  --help           show this text\n"
                          "  --version        show the version\n");
}
