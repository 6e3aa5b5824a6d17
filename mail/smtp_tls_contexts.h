#pragma once
// The TLS settings of the mail notice: one context that requires a
// certificate that passes the check (465, 587) and one that goes on without
// (STARTTLS on any other port). Each remembers its sessions, so the next
// notice to the same server resumes instead of paying a full handshake.
//
// Shared by every notice of a notifier; made and used on the network thread
// only, when the first notice needs it.
#include "net/tls_client_context.h"

#include <memory>

class SmtpTlsContexts
{
public:
    TlsClientContext &verified()
    {
        if (!verified_)
            verified_ = std::make_unique<TlsClientContext>(TlsVerification::required);
        return *verified_;
    }

    TlsClientContext &opportunistic()
    {
        if (!opportunistic_)
            opportunistic_ = std::make_unique<TlsClientContext>(TlsVerification::opportunistic);
        return *opportunistic_;
    }

private:
    std::unique_ptr<TlsClientContext> verified_;
    std::unique_ptr<TlsClientContext> opportunistic_;
};
