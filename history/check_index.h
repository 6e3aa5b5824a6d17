#pragma once
// CheckIndex: the recent checks in time order, with their failure messages
// kept once each. It answers the window's questions without a database
// query, so switching periods only walks memory.
#include "history/check_point.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <span>
#include <vector>

class CheckIndex
{
public:
    // Keeps the order by time even when the clock stepped back.
    void add(qint64 timeMs, bool ok, qint64 latencyMs, bool noticeSent, const QString &message,
             CheckMark mark = CheckMark::Plain);
    // Forgets the checks that started before `timeMs`.
    void dropBefore(qint64 timeMs);
    void clear();

    std::span<const CheckPoint> all() const { return points_; }
    // The checks that started in [fromMs, toMs).
    std::span<const CheckPoint> between(qint64 fromMs, qint64 toMs) const;
    const QString &message(const CheckPoint &point) const;
    std::size_t size() const { return points_.size(); }
    bool empty() const { return points_.empty(); }

private:
    quint16 messageId(const QString &message);
    void compactMessages();

    std::vector<CheckPoint> points_;
    QStringList messages_{QString()};
    QHash<QString, quint16> messageIds_{{QString(), 0}};
};
