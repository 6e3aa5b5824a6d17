#include "check/scratch_file.h"

#include "check/scratch_path.h"
#include "net/failure_messages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <unordered_map>
#include <utility>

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

// Open handles on private folders found sound, so that a check creates and
// deletes its file by name inside one (openat, unlinkat) instead of walking
// and checking every folder of the path each time: most of a check's cost
// was there. A handle also pins the very folder that was checked. Before
// each use a look at the handle itself tells whether the folder is still
// this user's, closed to others and not deleted; if not, the folders are
// checked (and mended or made) again by path.
class PrivateFolders
{
public:
    // A handle on the folder that holds `path` when that folder is a sound
    // private one (made now when create is set), else -1 with `problem` set
    // when it is unsound and left empty when path lies outside the root.
    // Deleting by name needs no fresh look: unlinkat never follows a link,
    // and the handle pins the folder that was checked.
    int handleFor(const QString &folder, const QString &path, bool create, QString &problem)
    {
        const std::lock_guard lock(mutex_);
        if (const auto it = handles_.find(folder); it != handles_.end()) {
            if (!create || stillSound(it->second))
                return it->second;
            ::close(it->second);
            handles_.erase(it);
        }
        if (privateFoldersOf(path).isEmpty())
            return -1;
        problem = folderProblem(path, create);
        if (!problem.isEmpty())
            return -1;
        const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            problem = systemText(errno);
            return -1;
        }
        // Checked by path, then opened: make sure it is still the folder checked.
        if (!stillSound(fd)) {
            ::close(fd);
            problem = QStringLiteral("The folder \"%1\" is not this user's own").arg(folder);
            return -1;
        }
        handles_.emplace(folder, fd);
        return fd;
    }

private:
    static bool stillSound(int fd)
    {
        static const uid_t self = ::geteuid();
        struct stat info = {};
        return ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == self && (info.st_mode & 077) == 0
            && info.st_nlink > 0;
    }

    std::mutex mutex_;
    std::unordered_map<QString, int> handles_;
};

PrivateFolders &privateFolders()
{
    static PrivateFolders folders;
    return folders;
}

// The folder and the file's own name; the name never holds a "/" (see
// scratchFileName()).
std::pair<QString, QByteArray> splitPath(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return {QStringLiteral("."), QFile::encodeName(path)};
    return {slash == 0 ? QStringLiteral("/") : path.left(slash), QFile::encodeName(path.mid(slash + 1))};
}
} // namespace

namespace corvane {

void removeScratchLeftover(const QString &path)
{
    const auto [folder, name] = splitPath(path);
    QString problem;
    const int dir = privateFolders().handleFor(folder, path, false, problem);
    if (!problem.isEmpty())
        return;
    if (dir >= 0) {
        // Removes a file or a link, never a folder.
        ::unlinkat(dir, name.constData(), 0);
        return;
    }
    const QFileInfo info(path);
    if (info.isSymLink() || info.isFile())
        QFile::remove(path);
}

} // namespace corvane

std::unique_ptr<ScratchFile> ScratchFile::create(const QString &path, QString &message)
{
    const auto [folder, name] = splitPath(path);
    QString problem;
    const int dir = privateFolders().handleFor(folder, path, true, problem);
    if (!problem.isEmpty()) {
        message = cannotCreateFile(path, problem);
        return nullptr;
    }
    // O_EXCL with O_NOFOLLOW: a file or link that appeared since the leftover
    // was deleted is never opened, so nothing else is ever written through.
    constexpr int kFlags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    const QByteArray native = QFile::encodeName(path);
    const int fd = dir >= 0 ? ::openat(dir, name.constData(), kFlags, 0600) : ::open(native.constData(), kFlags, 0600);
    if (fd < 0) {
        message = cannotCreateFile(path, systemText(errno));
        return nullptr;
    }
    // Share it with nobody: another process that asks for the lock is told no.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (dir >= 0)
            ::unlinkat(dir, name.constData(), 0);
        else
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
