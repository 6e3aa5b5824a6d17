#pragma once
// The file one check downloads into. It exists only while its check runs:
// a leftover of the same name is deleted first, the new file is created
// exclusively and locked, and the destructor closes and deletes it whatever
// happened in between.
//
// Inside the program's private folder (scratchRootFolder()), create() makes
// the folders the file goes in, mode 0700, and both it and the leftover
// removal act only when every one of those folders is a real folder of this
// user's that nobody else can enter: a folder planted in the shared temporary
// folder by someone else, or a link, is never written through.
#include <QString>

#include <memory>

class ScratchFile
{
public:
    // Creates the file at path. On failure returns null and sets message to
    // "Cannot create file "<path>". <reason>".
    static std::unique_ptr<ScratchFile> create(const QString &path, QString &message);

    ~ScratchFile();
    ScratchFile(const ScratchFile &) = delete;
    ScratchFile &operator=(const ScratchFile &) = delete;

    const QString &path() const { return path_; }
    // The open descriptor, for the download to write the body into.
    int descriptor() const { return fd_; }

private:
    ScratchFile(QString path, int fd);

    QString path_;
    int fd_;
};

namespace corvane {

// Deletes path if it names a file (not a directory); failures are ignored.
void removeScratchLeftover(const QString &path);

} // namespace corvane
