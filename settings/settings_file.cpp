#include "settings/settings_file.h"

#include "settings/profile_file.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString section = QStringLiteral("Corvane");

// Every key, in table order.
QList<QStringView> settingKeys()
{
    QList<QStringView> keys;
    StoredSettings values;
    forEachSetting(values, [&](const SettingRow &row, const auto &) { keys << row.key; });
    return keys;
}

// A value as the file holds it; booleans are the integers 0 and 1.
QString valueText(const QString &value)
{
    return value;
}
QString valueText(int value)
{
    return profileIntegerText(value);
}
QString valueText(bool value)
{
    return profileBoolText(value);
}

// Reads one value, or leaves the default in place when it cannot be read.
void readValue(const std::optional<QString> &text, QString &value)
{
    value = text.value_or(value);
}
// A number out of the setting's range counts as unreadable.
void readValue(const SettingRow &row, const std::optional<QString> &text, int &value)
{
    const int read = profileInteger(text, value);
    if (row.kind == SettingKind::Clamped || (read >= row.lowest && read <= row.highest))
        value = read;
}
void readValue(const std::optional<QString> &text, bool &value)
{
    value = profileBool(text, value);
}
template <typename Value> void readValue(const SettingRow &, const std::optional<QString> &text, Value &value)
{
    readValue(text, value);
}

} // namespace

QString settingsFilePath(const QString &programFilePath)
{
    // Only the file name counts: a dot in a directory name is no extension.
    const QFileInfo program(programFilePath);
    QString name = program.fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot >= 0)
        name.truncate(dot);
    name += QStringLiteral(".ini");
    const QString directory = programFilePath.left(programFilePath.size() - program.fileName().size());
    return directory + name;
}

StoredSettings loadSettings(const QString &path)
{
    const ProfileFile file = ProfileFile::read(path).value_or(ProfileFile());
    const QList<std::optional<QString>> text = file.values(section, settingKeys());
    StoredSettings values;
    qsizetype index = 0;
    forEachSetting(values, [&](const SettingRow &row, auto &value) { readValue(row, text[index++], value); });
    return values;
}

QString saveSettings(const QString &path, const StoredSettings &values, FilePassword filePassword)
{
    QString failure
        = QStringLiteral("Unable to write to %1.").arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()));
    // The file is read again so that what others wrote into it since the
    // start survives. One that exists but cannot be read is not replaced:
    // its contents would be lost.
    std::optional<ProfileFile> file = ProfileFile::read(path);
    if (!file)
        return failure;
    QList<ProfileFile::Change> changes;
    forEachSetting(values, [&](const SettingRow &row, const auto &value) {
        if (row.kind != SettingKind::Secret)
            changes.append({row.key, valueText(value)});
        else if (filePassword == FilePassword::Remove)
            changes.append({row.key, std::nullopt}); // never written: the credential store holds it
    });
    file->apply(section, changes);
    if (!file->save(path))
        return failure;
    return QString();
}
