/*
 * Checks an id's spelling, folds ids to one case for look-ups, and remembers every id a file has
 * used, so fresh() never returns one of them.
 */
#include "settings/monitor_ids.h"

#include <algorithm>

namespace corvane {

namespace {
constexpr qsizetype kMaxIdLength = 40;
} // namespace

bool isValidMonitorId(const QString &id)
{
    if (id.isEmpty() || id.size() > kMaxIdLength)
        return false;
    return std::all_of(id.cbegin(), id.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'_'
            || u == u'-';
    });
}

QString monitorIdKey(const QString &id)
{
    // Ids are ASCII, so this is the INI reader's case folding too.
    return id.toLower();
}

} // namespace corvane

using corvane::isValidMonitorId;
using corvane::monitorIdKey;

bool MonitorIds::isUsed(const QString &id) const
{
    return used_.contains(monitorIdKey(id));
}

void MonitorIds::markUsed(const QString &id)
{
    if (isValidMonitorId(id))
        used_.insert(monitorIdKey(id));
}

QString MonitorIds::fresh()
{
    // Tries m1, m2, … from next_. With m1 and m3 used and next_ at 1, it skips m1, returns m2 and
    // leaves next_ at 3.
    for (;; ++next_) {
        QString id = QStringLiteral("m%1").arg(next_);
        if (!isUsed(id)) {
            ++next_;
            markUsed(id);
            return id;
        }
    }
}
