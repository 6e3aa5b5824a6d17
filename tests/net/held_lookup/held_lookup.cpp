// Preloaded into a test's child process: a name server that answers only
// when the test lets it. A lookup of a name under ".invalid" leaves the file
// "<name>.started" in $CORVANE_LOOKUP_DIR, then holds in getaddrinfo() until
// the file "<name>" appears there (at most a minute), and then answers that
// the name does not exist. Every other name goes to the system's resolver.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <string>
#include <unistd.h>

namespace {
bool held(const char *node)
{
    constexpr char suffix[] = ".invalid";
    const std::size_t length = node ? std::strlen(node) : 0;
    return length >= sizeof suffix - 1 && std::strcmp(node + length - (sizeof suffix - 1), suffix) == 0;
}

void touch(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
}
} // namespace

extern "C" int getaddrinfo(const char *node, const char *service, const addrinfo *hints, addrinfo **result)
{
    const char *dir = std::getenv("CORVANE_LOOKUP_DIR");
    if (!held(node) || !dir) {
        using Real = int (*)(const char *, const char *, const addrinfo *, addrinfo **);
        const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "getaddrinfo"));
        return real ? real(node, service, hints, result) : EAI_FAIL;
    }
    const std::string base = std::string(dir) + "/" + node;
    touch(base + ".started");
    const timespec pause = {0, 5'000'000};
    for (int i = 0; i < 12'000 && ::access(base.c_str(), F_OK) != 0; ++i)
        ::nanosleep(&pause, nullptr);
    return EAI_NONAME;
}
