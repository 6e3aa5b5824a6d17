#include "check/scratch_file.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {
// The system's text for an error, without the trailing blanks and full
// stops some systems end it with.
QString systemText(int error)
{
    QString text = QString::fromLocal8Bit(std::strerror(error));
    while (!text.isEmpty() && (text.back() == QLatin1Char(' ') || text.back() == QLatin1Char('.')))
        text.chop(1);
    return text;
}
} // namespace

void removeScratchLeftover(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink() || info.isFile())
        QFile::remove(path);
}

std::unique_ptr<ScratchFile> ScratchFile::create(const QString &path, QString &message)
{
    const QByteArray native = QFile::encodeName(path);
    // O_EXCL with O_NOFOLLOW: a file or link that appeared since the leftover
    // was deleted is never opened, so nothing else is ever written through.
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        message = QStringLiteral("Cannot create file \"%1\". %2").arg(path, systemText(errno));
        return nullptr;
    }
    // Share it with nobody: another process that asks for the lock is told no.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(native.constData());
        message = QStringLiteral("Cannot create file \"%1\". %2").arg(path, systemText(error));
        return nullptr;
    }
    return std::unique_ptr<ScratchFile>(new ScratchFile(path, fd));
}

ScratchFile::ScratchFile(QString path, int fd)
    : path_(std::move(path))
    , fd_(fd)
{
}

ScratchFile::~ScratchFile()
{
    ::close(fd_);
    removeScratchLeftover(path_);
}
