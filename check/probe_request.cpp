#include "check/probe_request.h"

#include "net/failure_kind.h"
#include "net/failure_messages.h"
#include "net/net_failure.h"
#include "net/outside_text.h"

namespace corvane {

namespace {

// Each value we send is checked on its way out, whatever checked it before:
// a CR or LF in one would end it early and let its text become a header or
// a request of its own.
void appendHeader(std::string &request, const char *name, const std::string &value)
{
    const std::size_t bad = firstControlCharacter(value);
    if (bad != std::string::npos)
        throw NetFailure(
            FailureMessages::controlCharacterInRequest(QString::fromLatin1(name) + QStringLiteral(" header"),
                                                       static_cast<unsigned char>(value[bad])),
            FailureKind::ControlCharacter);
    request += name;
    request += ": ";
    request += value;
    request += "\r\n";
}

} // namespace

std::string buildProbeRequest(const QString &target, const QString &host, const QString &portText,
                              const std::string &cookieHeader, bool secure)
{
    const std::string targetBytes = target.toStdString();
    const std::size_t bad = firstControlCharacter(targetBytes);
    if (bad != std::string::npos)
        throw NetFailure(FailureMessages::controlCharacterInRequest(QStringLiteral("request target"),
                                                                    static_cast<unsigned char>(targetBytes[bad])),
                         FailureKind::ControlCharacter);
    std::string hostHeader = host.toStdString();
    if (portText != (secure ? QLatin1String("443") : QLatin1String("80"))) {
        hostHeader += ':';
        hostHeader += portText.toStdString();
    }

    std::string request;
    request.reserve(256);
    // The target goes out as typed: no percent-encoding, blanks included.
    request += "GET ";
    request += targetBytes;
    request += " HTTP/1.1\r\n";
    appendHeader(request, "Content-Type", "text/html");
    appendHeader(request, "Host", hostHeader);
    appendHeader(request, "Accept", "text/html, */*");
    appendHeader(request, "User-Agent", "Mozilla/3.0 (compatible; Indy Library)");
    if (!cookieHeader.empty())
        appendHeader(request, "Cookie", cookieHeader);
    request += "\r\n";
    return request;
}

} // namespace corvane
