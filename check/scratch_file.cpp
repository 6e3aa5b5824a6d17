#include "check/scratch_file.h"

#include "check/scratch_path.h"
#include "net/failure_messages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

using corvane::removeScratchLeftover;
using corvane::scratchRootFolder;
using corvane::FailureMessages::cannotCreateFile;

namespace {
// The system's text for an error, without the trailing blanks and full
// stops some systems end it with.
QString systemText(int error)
{
    QString text = QString::fromStdString(std::generic_category().message(error));
    while (!text.isEmpty() && (text.back() == QLatin1Char(' ') || text.back() == QLatin1Char('.')))
        text.chop(1);
    return text;
}

// The folders from the private root down to the one that holds path, or
// nothing when path lies elsewhere.
QStringList privateFoldersOf(const QString &path)
{
    const QString root = QDir::cleanPath(scratchRootFolder());
    const QString folder = QFileInfo(QDir::cleanPath(path)).path();
    if (folder != root && !folder.startsWith(root + QLatin1Char('/')))
        return {};
    QStringList folders{root};
    for (const QString &part : folder.mid(root.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts))
        folders << folders.back() + QLatin1Char('/') + part;
    return folders;
}

// Makes folder (when create is set and it is missing) and checks that it is
// a folder of this user's, closed to everyone else. Returns the reason when
// it is not.
QString privateFolderProblem(const QString &folder, bool create)
{
    const QByteArray native = QFile::encodeName(folder);
    if (create && ::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return systemText(errno);
    struct stat info = {};
    if (::lstat(native.constData(), &info) != 0)
        return systemText(errno);
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return QStringLiteral("The folder \"%1\" is not this user's own").arg(folder);
    // Ours but open to others (made by an older umask, or by hand): close it.
    if ((info.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0)
        return systemText(errno);
    return QString();
}

// Empty when path may be used: it lies outside the private root, or every
// private folder above it is sound (made now when create is set).
QString folderProblem(const QString &path, bool create)
{
    for (const QString &folder : privateFoldersOf(path)) {
        QString problem = privateFolderProblem(folder, create);
        if (!problem.isEmpty())
            return problem;
    }
    return QString();
}
} // namespace

namespace corvane {

void removeScratchLeftover(const QString &path)
{
    if (!folderProblem(path, false).isEmpty())
        return;
    const QFileInfo info(path);
    if (info.isSymLink() || info.isFile())
        QFile::remove(path);
}

} // namespace corvane

std::unique_ptr<ScratchFile> ScratchFile::create(const QString &path, QString &message)
{
    if (const QString problem = folderProblem(path, true); !problem.isEmpty()) {
        message = cannotCreateFile(path, problem);
        return nullptr;
    }
    const QByteArray native = QFile::encodeName(path);
    // O_EXCL with O_NOFOLLOW: a file or link that appeared since the leftover
    // was deleted is never opened, so nothing else is ever written through.
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        message = cannotCreateFile(path, systemText(errno));
        return nullptr;
    }
    // Share it with nobody: another process that asks for the lock is told no.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(native.constData());
        message = cannotCreateFile(path, systemText(error));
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
