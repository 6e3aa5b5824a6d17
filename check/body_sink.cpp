/*
 * Writes the whole byte span to the descriptor, looping over partial writes and retrying a write
 * that a signal interrupted. Any other error becomes a NetFailure that names the file and the
 * system's text.
 */
#include "check/body_sink.h"

#include "net/failure_messages.h"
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
            const std::error_code error(errno, std::generic_category());
            throw NetFailure(corvane::FailureMessages::cannotWriteFile(path_, QString::fromLocal8Bit(error.message())),
                             error);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}
