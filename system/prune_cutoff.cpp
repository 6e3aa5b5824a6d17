#include "system/prune_cutoff.h"

#include <algorithm>

namespace corvane {

QDateTime pruneCutoff(const QDateTime &newestRow, std::chrono::milliseconds measuredSince, const QDateTime &now,
                      int historyDays)
{
    if (!newestRow.isValid())
        return QDateTime();
    const QDateTime measuredNow = newestRow.addMSecs(std::max<qint64>(measuredSince.count(), 0));
    const QDateTime trustedNow = now.isValid() ? std::min(measuredNow, now) : measuredNow;
    // Days of 24 hours: a day with a daylight-saving change is no shorter
    // for the record.
    return trustedNow.addSecs(-qint64{historyDays} * 24 * 3600);
}

} // namespace corvane
