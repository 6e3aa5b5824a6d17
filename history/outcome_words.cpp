/*
 * Turns a stored outcome of the form category name, colon, number back into the message that
 * category gives for that number. It matches the name against a fixed list of the categories this
 * program's checks can report.
 */
#include "history/outcome_words.h"

#include "net/failure_kind.h"
#include "net/tls_error.h"

#include <asio/error.hpp>
#include <asio/ssl/error.hpp>

#include <array>
#include <cstring>

namespace {

// Every category a check's failure kind can come from.
std::array<const std::error_category *, 10> knownCategories()
{
    return {&std::generic_category(),
            &std::system_category(),
            &asio::error::get_system_category(),
            &asio::error::get_netdb_category(),
            &asio::error::get_addrinfo_category(),
            &asio::error::get_misc_category(),
            &asio::error::get_ssl_category(),
            &asio::ssl::error::get_stream_category(),
            &corvane::failureKindCategory(),
            &corvane::tlsCategory()};
}

} // namespace

QString outcomeWords(const QString &storedOutcome)
{
    const qsizetype colon = storedOutcome.lastIndexOf(QLatin1Char(':'));
    // No colon, or a colon at the start leaving no name, means the text is not of that form, so it
    // is returned unchanged.
    if (colon <= 0)
        return storedOutcome;
    bool isNumber = false;
    const int value = storedOutcome.mid(colon + 1).toInt(&isNumber);
    const QByteArray name = storedOutcome.left(colon).toLatin1();
    if (!isNumber)
        return storedOutcome;
    for (const std::error_category *category : knownCategories()) {
        if (std::strcmp(category->name(), name.constData()) == 0) {
            const std::string words = category->message(value);
            // An empty message falls back to the stored text as well.
            return words.empty() ? storedOutcome : QString::fromStdString(words);
        }
    }
    return storedOutcome;
}
