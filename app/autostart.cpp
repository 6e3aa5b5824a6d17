#include "app/autostart.h"

#include "app/settings_location.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QTextStream>

Autostart::Autostart(const QString &programFilePath, const QString &configHome)
    : program_(programFilePath)
    , configHome_(configHome.isEmpty() ? userConfigHome() : configHome)
{
}

QString Autostart::quotedExecArgument(const QString &path)
{
    // The desktop entry rules: inside double quotes, ", `, $ and \ take a
    // backslash; the key's own escaping then doubles every backslash; and a
    // literal % is written %%.
    QString quoted;
    for (const QChar c : path) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    quoted.replace(u'%', QStringLiteral("%%"));
    return u'"' + quoted + u'"';
}

QByteArray Autostart::desktopEntry(const QString &programFilePath)
{
    QString text;
    QTextStream out(&text);
    out << "[Desktop Entry]\n"
        << "Type=Application\n"
        << "Name=Corvane\n"
        << "Comment=Watch whether a web server can be reached\n"
        << "Exec=" << quotedExecArgument(programFilePath) << "\n"
        << "Icon=" << desktopId << "\n"
        << "Terminal=false\n"
        << "X-GNOME-Autostart-enabled=true\n";
    return text.toUtf8();
}

#if !defined(Q_OS_WIN)
namespace {
// Where the entry is a file of its own: with `on`, writes `entry` whole (a
// failed write leaves the old file as it was); without, removes the file.
// Empty, or a message for the user.
QString placeEntryFile(const QString &path, bool on, const QByteArray &entry)
{
    if (!on) {
        if (QFileInfo::exists(path) && !QFile::remove(path))
            return QStringLiteral("Unable to remove %1.").arg(path);
        return QString();
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(entry) != entry.size() || !file.commit())
        return QStringLiteral("Unable to write to %1.").arg(path);
    return QString();
}
} // namespace
#endif

#if defined(Q_OS_WIN)

namespace {
const QString runKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
const QString valueName = QStringLiteral("Corvane");
} // namespace

QString Autostart::entryLocation() const
{
    return runKey + u'\\' + valueName;
}

bool Autostart::isEnabled() const
{
    return QSettings(runKey, QSettings::NativeFormat).contains(valueName);
}

QString Autostart::setEnabled(bool on) const
{
    QSettings run(runKey, QSettings::NativeFormat);
    if (on)
        run.setValue(valueName, u'"' + QDir::toNativeSeparators(program_) + u'"');
    else
        run.remove(valueName);
    run.sync();
    if (run.status() != QSettings::NoError)
        return QStringLiteral("Unable to write to %1.").arg(entryLocation());
    return QString();
}

#elif defined(Q_OS_MACOS)

QString Autostart::entryLocation() const
{
    return QDir::homePath() + QStringLiteral("/Library/LaunchAgents/") + desktopId + QStringLiteral(".plist");
}

bool Autostart::isEnabled() const
{
    return QFileInfo::exists(entryLocation());
}

QString Autostart::setEnabled(bool on) const
{
    const QString program = program_.toHtmlEscaped();
    const QByteArray plist = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                            "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                            "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                                            "<plist version=\"1.0\">\n<dict>\n"
                                            "  <key>Label</key><string>%1</string>\n"
                                            "  <key>ProgramArguments</key><array><string>%2</string></array>\n"
                                            "  <key>RunAtLoad</key><true/>\n"
                                            "</dict>\n</plist>\n")
                                 .arg(desktopId, program)
                                 .toUtf8();
    return placeEntryFile(entryLocation(), on, plist);
}

#else

QString Autostart::entryLocation() const
{
    return configHome_ + QStringLiteral("/autostart/") + desktopId + QStringLiteral(".desktop");
}

bool Autostart::isEnabled() const
{
    QFile file(entryLocation());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // An entry is small; a huge file is no entry of ours and is read no
    // further than this.
    const QList<QByteArray> lines = file.read(qint64{64} * 1024).split('\n');
    bool inMainGroup = false;
    for (const QByteArray &raw : lines) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[')) {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (!inMainGroup || equals < 0)
            continue;
        const QByteArray key = line.left(equals).trimmed();
        const QByteArray value = line.mid(equals + 1).trimmed();
        // How desktop settings tools switch an entry off without removing it.
        if ((key == "Hidden" && value == "true") || (key == "X-GNOME-Autostart-enabled" && value == "false"))
            return false;
    }
    return true;
}

QString Autostart::setEnabled(bool on) const
{
    return placeEntryFile(entryLocation(), on, on ? desktopEntry(program_) : QByteArray());
}

#endif
