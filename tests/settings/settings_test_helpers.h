#pragma once
// Small helpers shared by the settings-file tests.
#include "settings/settings_file.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstddef>
#include <ostream>
#include <stdexcept>
#include <type_traits>

inline void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot prepare " + path.toStdString());
}

// A literal with NUL bytes in it, whole.
template <std::size_t N> QByteArray withNul(const char (&text)[N])
{
    return QByteArray(text, N - 1);
}

// The file's bytes, or a marker a real file never holds when it is missing.
inline QByteArray readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArrayLiteral("<no file>");
    return file.readAll();
}

// GoogleTest prints a failed comparison with this: every setting of the
// table, long texts cut. The password is a test value here, never a real one.
inline void PrintTo(const StoredSettings &s, std::ostream *os)
{
    const char *separator = "{";
    forEachSetting(s, [&](const SettingRow &row, const auto &value) {
        *os << separator << row.key.toString().toStdString() << '=';
        separator = " ";
        if constexpr (std::is_same_v<std::decay_t<decltype(value)>, QString>) {
            *os << value.left(40).toStdString();
            if (value.size() > 40)
                *os << "(" << value.size() << " chars)";
        } else {
            *os << value;
        }
    });
    *os << "}";
}
