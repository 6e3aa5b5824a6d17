#pragma once
// ProbeCookieJar: the probe's cookies, in memory for the life of the client.
// QNetworkCookieJar matches them by domain, path and expiry; this jar adds
// the bounds a browser keeps (RFC 6265 section 6.1), so a server cannot make
// us hold or send without end: at most so many cookies per host, the oldest
// dropped first, and no cookie larger than the per-cookie limit. A cookie
// that holds a control character is refused too: it would go back out in a
// request header.
#include <QList>
#include <QNetworkCookie>
#include <QNetworkCookieJar>

#include <cstddef>
#include <string>

class ProbeCookieJar final : public QNetworkCookieJar
{
public:
    ProbeCookieJar(int maxPerHost, std::size_t maxCookieBytes);

    // The value of a "Cookie" header for `url` ("a=1; b=2"), or empty.
    std::string cookieHeaderFor(const QUrl &url) const;
    // Every cookie held, oldest first (for the tests).
    QList<QNetworkCookie> cookies() const { return allCookies(); }

protected:
    bool validateCookie(const QNetworkCookie &cookie, const QUrl &url) const override;
    bool insertCookie(const QNetworkCookie &cookie) override;

private:
    int maxPerHost_;
    std::size_t maxCookieBytes_;
};
