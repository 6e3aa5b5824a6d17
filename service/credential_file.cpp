/*
 * Reads one secret from a file in a given directory and returns it with a status and, on failure,
 * a reason that names the file. It refuses symlinks, anything that is not a regular file, files
 * that group or others may read, and files longer than maxCredentialBytes. A file that does not
 * exist is reported as Missing, with no reason given.
 */
#include "service/credential_file.h"

#include "service/service_messages.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

bool readableByOthers(unsigned int mode)
{
    // Group or world: either may be someone else.
    return (mode & (S_IRGRP | S_IROTH)) != 0;
}

CredentialFile readCredentialFile(const QString &directory, const QString &name)
{
    using namespace corvane;
    CredentialFile out;
    // A name holding '/' could reach outside the directory, so it is treated like an absent file:
    // the default status, Missing.
    if (directory.isEmpty() || name.isEmpty() || name.contains(u'/'))
        return out;
    const QString path = QDir(directory).filePath(name);
    // O_NOFOLLOW makes open fail on a symlink. O_NONBLOCK keeps the open from hanging on a FIFO,
    // which fstat then turns away as not a regular file.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        // A credential that was never given is normal, so it is Missing with no reason rather than
        // Unreadable.
        if (errno == ENOENT)
            return out;
        out.status = CredentialFile::Status::Unreadable;
        out.why = ServiceTexts::secretUnreadable(path, QString::fromStdString(std::generic_category().message(errno)));
        return out;
    }
    struct stat info = {};
    // fstat runs on the descriptor already open, so the checks apply to the same file that is
    // read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        out.status = CredentialFile::Status::Unreadable;
        out.why = ServiceTexts::secretUnreadable(path, ServiceTexts::notAFile());
        return out;
    }
    if (readableByOthers(info.st_mode)) {
        ::close(fd);
        out.status = CredentialFile::Status::Refused;
        out.why = ServiceTexts::secretReadableByOthers(path);
        return out;
    }
    QFile file;
    // AutoCloseHandle hands the descriptor to QFile, which closes it from here on; only a failed
    // open closes it by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        out.status = CredentialFile::Status::Unreadable;
        out.why = ServiceTexts::secretUnreadable(path, file.errorString());
        return out;
    }
    // Reading one byte past the limit tells an exact fit from an overrun: 65536 bytes pass, 65537
    // are refused.
    QByteArray bytes = file.read(maxCredentialBytes + 1);
    if (bytes.size() > maxCredentialBytes) {
        out.status = CredentialFile::Status::Unreadable;
        out.why = ServiceTexts::secretUnreadable(path, ServiceTexts::secretTooLong(maxCredentialBytes));
        return out;
    }
    // Only one line end goes: "pw\r\n" gives "pw", but "pw\n\n" gives "pw\n".
    if (bytes.endsWith("\r\n"))
        bytes.chop(2);
    else if (bytes.endsWith('\n'))
        bytes.chop(1);
    out.status = CredentialFile::Status::Found;
    out.secret = QString::fromUtf8(bytes);
    return out;
}
