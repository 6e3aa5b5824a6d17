#pragma once
// A profile (INI) file held in memory, with the lenient reading rules that a
// hand-edited settings file needs and a writer that leaves every line it does
// not change exactly as it was. QtCore only, so it is tested and fuzzed
// without a window.
//
// Reading:
//   - section and key names match without regard to case; blanks around
//     names and values are ignored; lines end in LF or CR LF;
//   - a text value loses a matching pair of single or double quotes around
//     it, ends at a NUL byte, and is cut to its first 2047 characters;
//   - an integer is read by parseProfileInteger(); a boolean is an integer,
//     0 being false and any other number true;
//   - whatever cannot be read gives the caller's fallback.
// Text is the system's 8-bit encoding (UTF-8 here); a value that is not valid
// in it is taken byte for byte as Latin-1, so no byte is lost.
//
// Writing a key replaces its value where it stands (the key's spelling and
// the blanks around "=" stay), or adds the key at the end of its section (adding the section at the end of the file when it is missing).
// Other sections, keys, comments and odd lines survive byte for byte.
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

class ProfileFile
{
public:
    // A value longer than this is cut when read.
    static constexpr qsizetype maxValueLength = 2047;
    // A bigger file is no settings file of ours (a 10 MB line still fits);
    // it is neither read nor overwritten, and reading stays quick.
    static constexpr qint64 maxFileSize = qint64{16} * 1024 * 1024;

    ProfileFile() = default;
    explicit ProfileFile(const QByteArray &contents);

    // Reads the file at path. A missing file gives an empty profile. Returns
    // nothing when something is there but cannot be read as a whole (a
    // directory, no read permission, an I/O error, a huge file, a file that
    // starts with a UTF-16 or UTF-32 byte-order mark), so that a
    // save does not replace what it never saw.
    static std::optional<ProfileFile> read(const QString &path);

    // Several keys of one section, in one pass over the file: each one's
    // text by the reading rules, or nothing when no section of that name
    // holds the key. The first line of a key counts.
    QList<std::optional<QString>> values(QStringView section, const QList<QStringView> &keys) const;
    // The same for several sections in one pass, one list per name in
    // `sections`; a name given twice gets its values once, at its first place.
    QList<QList<std::optional<QString>>> values(const QList<QString> &sections, const QList<QStringView> &keys) const;
    // Which of `sections` the file has, in one pass.
    QList<bool> hasSections(const QList<QString> &sections) const;
    // One key's text by the reading rules but without the length cut, for a
    // list that may grow long; the file's size bounds it.
    std::optional<QString> longValue(QStringView section, QStringView key) const;

    // A change to one key of a section: its new text, or nothing to remove it.
    struct Change
    {
        QStringView key;
        std::optional<QString> value;
    };
    // Applies changes (each key at most once) to a section in one pass. A
    // new text replaces the value of the key's first line, or is added
    // after the last non-blank line of the first section of that name (the
    // section is added at the end of the file when missing). A removal takes
    // out every line of the key in every section of that name.
    void apply(QStringView section, const QList<Change> &changes);
    // Changes to several sections in one pass, each as apply() above makes
    // it; a section to remove loses every line of every section of its name,
    // its name line too. Sections added at the end come in the given order.
    struct SectionChanges
    {
        QString section;
        QList<Change> changes;
        bool remove = false;
    };
    void apply(const QList<SectionChanges> &sections);

    QByteArray contents() const;

    // Writes contents() through a temporary file renamed over path, so a
    // crash or a full disk leaves the old file whole. Refuses a read-only
    // file. Returns false when nothing was replaced.
    bool save(const QString &path) const;

private:
    // One line of data_: its text runs from begin to end, its line ending
    // from end to next.
    struct LineSpan
    {
        qsizetype begin = 0;
        qsizetype end = 0;
        qsizetype next = 0;
    };
    enum class Kind { Other, Section, Entry };
    // What a line is. For a section the name is inside the brackets; for an
    // entry the name is before the first "=" and the value after it.
    struct LineInfo
    {
        Kind kind = Kind::Other;
        QByteArrayView name;
        QByteArrayView value;
    };

    template <typename Visit> void forEachLine(Visit visit) const;
    LineInfo classify(const LineSpan &line) const;
    QByteArray lineEnding() const;
    // Where an entry's value starts in data_, past the blanks after "=".
    qsizetype valueBegin(const LineInfo &entry) const;

    // The whole file; lines are found by scanning, so a hostile file of
    // millions of short lines costs no per-line memory.
    QByteArray data_;
};

// The integer grammar of the settings file: after any leading blanks, an
// optional "+" or "-", then either decimal digits whose value lies in the
// signed 32-bit range, or a hexadecimal number after "$", "x", "X", "0x" or
// "0X" whose value fits in 32 bits, taken as a two's-complement pattern
// ("$FFFFFFFF" is -1). A leading zero never means octal. Anything else,
// including a trailing character, is no integer.
std::optional<int> parseProfileInteger(QStringView text);

// A value read as an integer or a boolean (0 false, any other integer true);
// the fallback when the key is missing or its text is no integer.
int profileInteger(const std::optional<QString> &text, int fallback);
bool profileBool(const std::optional<QString> &text, bool fallback);

// How integers and booleans are written.
QString profileIntegerText(int value);
QString profileBoolText(bool value);
