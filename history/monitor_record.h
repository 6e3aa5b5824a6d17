#pragma once
// MonitorRecord: one monitor's checks and notices of a period, read from the
// record when its History window shows it, and where its address changed.
#include "history/check_index.h"
#include "history/notice_record.h"

#include <QString>

#include <vector>

// The first check of an address after checks of another.
struct AddressChange
{
    qint64 timeMs = 0;
    QString url;
    bool operator==(const AddressChange &) const = default;
};

struct MonitorRecord
{
    QString monitorId;
    qint64 fromMs = 0;
    qint64 toMs = 0;
    CheckIndex checks;
    // In time order; at most History::maxNoticesShown, the newest.
    std::vector<NoticeRecord> notices;
    // In time order; the period's first address is not a change.
    std::vector<AddressChange> addressChanges;
    // The address of the period's first check; empty without checks.
    QString firstUrl;
};
