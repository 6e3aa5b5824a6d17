#pragma once
// Runs the calling thread as an ordinary user for the lifetime of the object,
// so file permissions apply as they do for the people who run the program.
// CI and containers run the tests as root, for whom a read-only file is
// still writable; without this a test of a read-only settings file would
// pass or fail for the wrong reason.
//
// Only this thread changes (the raw system calls act per thread, unlike the
// C library's wrappers), and the saved user id stays root so the destructor
// can switch back. Outside root it does nothing: permissions already apply.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>

class OrdinaryUser
{
public:
    // folder (the test's own) is handed to the ordinary user first, so the
    // test can still create and change files in it.
    explicit OrdinaryUser(const QString &folder)
    {
        if (::geteuid() != 0)
            return;
        const QByteArray path = QFile::encodeName(folder);
        if (::chown(path.constData(), nobody, nobody) != 0 || ::syscall(SYS_setresgid, nobody, nobody, 0) != 0
            || ::syscall(SYS_setresuid, nobody, nobody, 0) != 0)
            std::abort(); // a test run half as root would prove nothing
        switched_ = true;
    }

    ~OrdinaryUser()
    {
        if (switched_ && (::syscall(SYS_setresuid, 0, 0, 0) != 0 || ::syscall(SYS_setresgid, 0, 0, 0) != 0))
            std::abort();
    }

    OrdinaryUser(const OrdinaryUser &) = delete;
    OrdinaryUser &operator=(const OrdinaryUser &) = delete;

private:
    static constexpr uid_t nobody = 65534;
    bool switched_ = false;
};
