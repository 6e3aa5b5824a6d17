#include "check/body_sink.h"

#include "net/net_failure.h"

#include <cerrno>
#include <system_error>
#include <unistd.h>

void FileDescriptorSink::write(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw NetFailure(QStringLiteral("Cannot write file \"%1\". %2")
                                 .arg(path_, QString::fromLocal8Bit(std::generic_category().message(errno))));
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}
