/*
 * Reads the endpoint's three settings texts into the endpoint, labels and header the server and
 * collector use, keeping no state between calls.
 */
#include "metrics/metrics_config.h"

#include "metrics/metrics_messages.h"

#include <QByteArray>
#include <QRegularExpression>

namespace corvane {

std::optional<asio::ip::tcp::endpoint> parseMetricsAddress(const QString &text)
{
    // A bracketed run of hex digits, colons and dots, or a dotted run, then one to five port
    // digits; make_address decides whether the address is valid.
    static const QRegularExpression form(QStringLiteral(R"(^\s*(?:\[([0-9A-Fa-f:.]+)\]|([0-9.]+)):([0-9]{1,5})\s*$)"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const int port = match.captured(3).toInt();
    // The pattern lets 0 and 99999 through; both stop here.
    if (port < 1 || port > 65535)
        return std::nullopt;
    const bool v6 = match.capturedLength(1) > 0;
    std::error_code error;
    const asio::ip::address address
        = asio::ip::make_address((v6 ? match.captured(1) : match.captured(2)).toStdString(), error);
    if (error || address.is_v6() != v6)
        return std::nullopt;
    return asio::ip::tcp::endpoint(address, static_cast<unsigned short>(port));
}

MetricsLabels parseMetricsLabels(const QString &text)
{
    static const QRegularExpression name(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    static const QStringList taken{QStringLiteral("monitor"), QStringLiteral("id"),      QStringLiteral("url"),
                                   QStringLiteral("result"),  QStringLiteral("channel"), QStringLiteral("outcome"),
                                   QStringLiteral("version"), QStringLiteral("job"),     QStringLiteral("instance")};
    MetricsLabels out;
    for (const QString &rawItem : text.split(u',', Qt::SkipEmptyParts)) {
        const QString item = rawItem.trimmed();
        if (item.isEmpty())
            continue;
        const qsizetype equals = item.indexOf(u'=');
        const QString key = item.left(equals).trimmed();
        QString value = item.mid(equals + 1).trimmed();
        // Only a surrounding pair of quotes is removed: "fra1" in quotes gives fra1, while a lone
        // quote stays in the value.
        if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
            value = value.mid(1, value.size() - 2);
        const bool duplicate = std::any_of(out.labels.begin(), out.labels.end(),
                                           [&](const auto &label) { return label.first == key.toStdString(); });
        // Each fault leaves out just that item and adds a line: no "=", a bad or reserved name, a
        // "__" prefix, or a repeat ("a=1, a=2" keeps the first).
        if (equals < 0 || !name.match(key).hasMatch() || key.startsWith(QStringLiteral("__")) || taken.contains(key)
            || duplicate) {
            out.problems << MetricsTexts::badLabel(item);
            continue;
        }
        out.labels.emplace_back(key.toStdString(), value.toStdString());
    }
    return out;
}

std::optional<std::string> requiredAuthorization(const asio::ip::tcp::endpoint &endpoint, const QString &user,
                                                 const QString &password)
{
    const asio::ip::address address = endpoint.address();
    // An IPv4 loopback written as an IPv4-mapped IPv6 address counts as loopback too.
    const bool loopback = address.is_loopback()
        || (address.is_v6() && address.to_v6().is_v4_mapped()
            && asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).is_loopback());
    if (user.isEmpty() || password.isEmpty()) {
        // The empty string tells the server to ask for no Authorization at all.
        if (loopback)
            return std::string();
        return std::nullopt;
    }
    // A user set for a loopback address is asked for there too.
    const QByteArray credentials = (user + u':' + password).toUtf8().toBase64();
    return "Basic " + credentials.toStdString();
}

} // namespace corvane
