#include "check/probe_request.h"

std::string buildProbeRequest(const QString &target, const QString &host, const QString &portText,
                              const std::string &cookieHeader, bool secure)
{
    std::string request;
    request.reserve(256);
    // The target goes out as typed: no percent-encoding, blanks included.
    request += "GET ";
    request += target.toStdString();
    request += " HTTP/1.1\r\nContent-Type: text/html\r\nHost: ";
    request += host.toStdString();
    if (portText != (secure ? QLatin1String("443") : QLatin1String("80"))) {
        request += ':';
        request += portText.toStdString();
    }
    request += "\r\nAccept: text/html, */*\r\nUser-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";
    if (!cookieHeader.empty()) {
        request += "Cookie: ";
        request += cookieHeader;
        request += "\r\n";
    }
    request += "\r\n";
    return request;
}
