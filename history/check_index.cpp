/*
 * Keeps check points sorted by start time in a vector and stores each distinct failure text once,
 * in a table of 16-bit ids where id 0 is the empty text. add keeps the order, dropBefore and
 * between rely on it for binary search, and the table is rebuilt from the texts still in use when
 * it fills or the points are cleared.
 */
#include "history/check_index.h"

#include <algorithm>
#include <limits>

namespace {

bool earlier(const CheckPoint &point, qint64 timeMs)
{
    return point.timeMs < timeMs;
}

} // namespace

void CheckIndex::add(qint64 timeMs, bool ok, qint64 latencyMs, bool noticeSent, const QString &message, CheckMark mark)
{
    CheckPoint point;
    point.timeMs = timeMs;
    // Clamped to fit the packed point: a negative latency becomes 0, one above the qint32 maximum
    // becomes that maximum.
    point.latencyMs = static_cast<qint32>(std::clamp<qint64>(latencyMs, 0, std::numeric_limits<qint32>::max()));
    point.ok = ok;
    point.noticeSent = noticeSent;
    // notChecked is only set on a failed check and slow only on an ok one.
    point.notChecked = mark == CheckMark::NotChecked && !ok;
    point.slow = mark == CheckMark::Slow && ok;
    // A slow check keeps the condition that held, for the tooltip.
    point.message = ok && !point.slow ? 0 : messageId(message);
    // Appending in time order is the common case; only an earlier time pays for a search and
    // insert.
    if (points_.empty() || points_.back().timeMs <= timeMs) {
        points_.push_back(point);
        return;
    }
    // upper_bound places the point after any with the same time, so equal times keep the order
    // they arrived in.
    const auto at = std::upper_bound(points_.begin(), points_.end(), timeMs,
                                     [](qint64 time, const CheckPoint &p) { return time < p.timeMs; });
    points_.insert(at, point);
}

void CheckIndex::dropBefore(qint64 timeMs)
{
    const auto end = std::lower_bound(points_.begin(), points_.end(), timeMs, earlier);
    points_.erase(points_.begin(), end);
}

void CheckIndex::clear()
{
    points_.clear();
    compactMessages();
}

std::span<const CheckPoint> CheckIndex::between(qint64 fromMs, qint64 toMs) const
{
    const auto begin = std::lower_bound(points_.begin(), points_.end(), fromMs, earlier);
    const auto end = std::lower_bound(begin, points_.end(), toMs, earlier);
    return {begin, end};
}

const QString &CheckIndex::message(const CheckPoint &point) const
{
    // An id outside the table reads as the empty text at id 0.
    return point.message < messages_.size() ? messages_[point.message] : messages_.front();
}

quint16 CheckIndex::messageId(const QString &message)
{
    if (const auto found = messageIds_.constFind(message); found != messageIds_.cend())
        return *found;
    // A server that words every failure differently must not grow the table
    // without end: drop the texts no kept check refers to.
    if (messages_.size() > std::numeric_limits<quint16>::max())
        compactMessages();
    // The table is full at 65536 texts, ids 0 to 65535; if compaction freed none, the new text is
    // stored as id 0, the empty message.
    if (messages_.size() > std::numeric_limits<quint16>::max())
        return 0;
    const auto id = static_cast<quint16>(messages_.size());
    messages_.append(message);
    messageIds_.insert(message, id);
    return id;
}

void CheckIndex::compactMessages()
{
    // Rebuilds the table with the empty text at 0 and renumbers texts in the order the points
    // first use them, so every id stays below the new size.
    QStringList kept{QString()};
    QHash<QString, quint16> ids{{QString(), 0}};
    for (CheckPoint &point : points_) {
        if (point.message == 0)
            continue;
        const QString &text = messages_[point.message];
        auto found = ids.constFind(text);
        if (found == ids.cend()) {
            found = ids.insert(text, static_cast<quint16>(kept.size()));
            kept.append(text);
        }
        point.message = *found;
    }
    messages_ = std::move(kept);
    messageIds_ = std::move(ids);
}
