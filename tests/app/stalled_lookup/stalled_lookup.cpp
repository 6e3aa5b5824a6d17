// Preloaded into a test's child process: a name server that never answers.
// A lookup of a name under ".invalid" sits in getaddrinfo() for a minute,
// as one does behind a black-holed name server; every other name goes to the
// system's resolver. The file named by CORVANE_STALL_MARKER appears when a
// lookup starts to stall, so the test knows the moment.
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <unistd.h>

namespace {
bool stalls(const char *node)
{
    constexpr char suffix[] = ".invalid";
    const std::size_t length = node ? std::strlen(node) : 0;
    return length >= sizeof suffix - 1 && std::strcmp(node + length - (sizeof suffix - 1), suffix) == 0;
}
} // namespace

extern "C" int getaddrinfo(const char *node, const char *service, const addrinfo *hints, addrinfo **result)
{
    if (!stalls(node)) {
        using Real = int (*)(const char *, const char *, const addrinfo *, addrinfo **);
        const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "getaddrinfo"));
        return real ? real(node, service, hints, result) : EAI_FAIL;
    }
    if (const char *marker = std::getenv("CORVANE_STALL_MARKER")) {
        const int fd = ::open(marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
    }
    ::sleep(60);
    return EAI_AGAIN;
}
