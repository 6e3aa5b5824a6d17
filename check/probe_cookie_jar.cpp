#include "check/probe_cookie_jar.h"

#include "net/outside_text.h"

#include <QUrl>

using corvane::firstControlCharacter;

namespace {

// A host-only cookie's domain is the host; a domain cookie's has a leading
// dot. Both count against the same host.
QString hostOf(const QNetworkCookie &cookie)
{
    const QString domain = cookie.domain();
    return domain.startsWith(QLatin1Char('.')) ? domain.mid(1).toLower() : domain.toLower();
}

} // namespace

ProbeCookieJar::ProbeCookieJar(int maxPerHost, std::size_t maxCookieBytes)
    : maxPerHost_(maxPerHost)
    , maxCookieBytes_(maxCookieBytes)
{
}

std::string ProbeCookieJar::cookieHeaderFor(const QUrl &url) const
{
    std::string header;
    for (const QNetworkCookie &cookie : cookiesForUrl(url)) {
        if (!header.empty())
            header += "; ";
        header += cookie.toRawForm(QNetworkCookie::NameAndValueOnly).toStdString();
    }
    return header;
}

bool ProbeCookieJar::validateCookie(const QNetworkCookie &cookie, const QUrl &url) const
{
    // RFC 6265 section 6.1 counts a cookie's name and value (and attributes,
    // which we never send back) toward its size.
    const auto size = static_cast<std::size_t>(cookie.name().size() + cookie.value().size());
    if (size > maxCookieBytes_)
        return false;
    const QByteArray nameAndValue = cookie.toRawForm(QNetworkCookie::NameAndValueOnly);
    if (firstControlCharacter(std::string_view(nameAndValue.constData(), static_cast<std::size_t>(nameAndValue.size())))
        != std::string_view::npos)
        return false;
    return QNetworkCookieJar::validateCookie(cookie, url);
}

bool ProbeCookieJar::insertCookie(const QNetworkCookie &cookie)
{
    // The base class appends a new cookie, and a replaced one anew, so the
    // list runs from the oldest to the newest.
    if (!QNetworkCookieJar::insertCookie(cookie))
        return false;
    const QString host = hostOf(cookie);
    QList<QNetworkCookie> all = allCookies();
    qsizetype count = 0;
    for (const QNetworkCookie &held : all) {
        if (hostOf(held) == host)
            ++count;
    }
    if (count <= maxPerHost_)
        return true;
    for (auto it = all.begin(); it != all.end() && count > maxPerHost_;) {
        if (hostOf(*it) == host) {
            it = all.erase(it);
            --count;
        } else {
            ++it;
        }
    }
    setAllCookies(all);
    return true;
}
