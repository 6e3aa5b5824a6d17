#include "check/first_check_offset.h"

#include "settings/monitor_ids.h"

#include <QCryptographicHash>

namespace corvane {

std::chrono::milliseconds firstCheckOffset(const QString &id, std::chrono::milliseconds interval)
{
    if (interval.count() <= 1)
        return std::chrono::milliseconds(1);
    // qHash is seeded per process; a digest is the same everywhere and
    // spreads even ids that differ in one character.
    const QByteArray digest = QCryptographicHash::hash(monitorIdKey(id).toUtf8(), QCryptographicHash::Sha256);
    quint64 value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | static_cast<unsigned char>(digest.at(i));
    const auto span = static_cast<quint64>(interval.count());
    return std::chrono::milliseconds(static_cast<qint64>(value % span) + 1);
}

} // namespace corvane
