#pragma once
// Monitor ids: 1 to 40 characters of A-Z a-z 0-9 _ -, chosen by the program.
// An id names a section of the settings file, whose names are read without
// regard to letter case, so ids that differ only in case are the same id.
// An id is never given out twice within one file: a removed monitor's id
// stays used, so nothing written about the old monitor (a history row, a
// copy of an old file) can ever be taken for a new one.
#include <QSet>
#include <QString>
#include <QStringList>

namespace corvane {

bool isValidMonitorId(const QString &id);

// The id's one spelling for comparisons and look-ups.
QString monitorIdKey(const QString &id);

} // namespace corvane

class MonitorIds
{
public:
    // Whether `id` is in use now or was used before (any letter case).
    bool isUsed(const QString &id) const;
    // Records an id in use, or one a file used before; invalid ids are ignored.
    void markUsed(const QString &id);
    // A valid id never used before, now marked used.
    QString fresh();

private:
    QSet<QString> used_; // by monitorIdKey()
    // Where fresh() resumes, so handing out n ids costs n steps, not n².
    qint64 next_ = 1;
};
