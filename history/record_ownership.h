#pragma once
// Whether the file at the history's path is Corvane's own record, found
// before a single byte of it is written. A file is ours when it carries our
// application id; the one exception is a record of the first layout, written
// before the id existed, which is recognised by its table and stamped. The
// schema version is a separate question (history_store.cpp): the mark says
// whose file it is, the version says how it is laid out.
#include <QString>

#include <cstdint>
#include <optional>
#include <sys/types.h>

namespace corvane {

// Corvane's SQLite application id ("Corv" in ASCII), in the header of every
// record it creates.
constexpr std::int32_t historyApplicationId = 0x436F7276;

// The file a name leads to, without following a symbolic link: a record that
// is deleted or replaced while the program runs has another identity.
struct FileIdentity
{
    dev_t device = 0;
    ino_t inode = 0;
    // A regular file (not a link, folder, pipe or device).
    bool regular = false;
    bool operator==(const FileIdentity &) const = default;
};

// Nothing when no file has the name.
std::optional<FileIdentity> fileIdentity(const QString &path);

// What the record's side files may be: absent, or regular files. SQLite
// opens them by name, so a link there would have it write elsewhere.
bool sideFilesArePlain(const QString &recordPath);

enum class RecordOwner {
    // Carries our mark; `schemaVersion` says which layout.
    Ours,
    // No mark, and nothing in it yet: ours to fill.
    Empty,
    // Today's layout without the mark: a record of an earlier Corvane.
    Unstamped,
    // Another program's database, or one with a table we did not write.
    Foreign,
    // SQLite could not read it: its code says why (damaged, locked, ...).
    Unreadable,
};

struct RecordIdentity
{
    RecordOwner owner = RecordOwner::Foreign;
    int schemaVersion = 0;
    // SQLite's result code when the file could not be read.
    int code = 0;
    QString detail;
};

// Looks at the file through a read-only connection, which neither rolls back
// nor checkpoints anything of its own accord. The file must exist and be a
// regular file.
RecordIdentity identifyRecord(const QString &path, int busyTimeoutMs);

} // namespace corvane
