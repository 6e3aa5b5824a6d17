#include "net/numeric_host.h"

#include <charconv>

namespace corvane {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A part the C library's inet_aton() takes as a number: decimal, octal with
// a leading 0, or hexadecimal with 0x (digits after the x may be none).
bool isNumber(std::string_view part)
{
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        for (const char c : part.substr(2)) {
            if (!isHexDigit(c))
                return false;
        }
        return true;
    }
    if (part.empty())
        return false;
    for (const char c : part) {
        if (!isDigit(c))
            return false;
    }
    return true;
}

// Whether the resolver would read `host` as an address rather than a name:
// its last part is a number. A trailing dot ("1.2.3.4.") does not hide it.
bool writtenAsNumbers(std::string_view host)
{
    if (!host.empty() && host.back() == '.')
        host.remove_suffix(1);
    const std::size_t dot = host.rfind('.');
    return isNumber(dot == std::string_view::npos ? host : host.substr(dot + 1));
}

} // namespace

NumericHost readNumericHost(std::string_view host)
{
    if (!writtenAsNumbers(host))
        return {};
    asio::ip::address_v4::bytes_type bytes{};
    std::size_t part = 0;
    while (true) {
        const std::size_t dot = host.find('.');
        const std::string_view number = host.substr(0, dot);
        if (number.empty() || part == bytes.size())
            return {NumericHost::Form::Malformed, {}};
        // Decimal whatever its length: from_chars reads any count of leading
        // zeros, takes no sign, no blank and no "0x", and fails on overflow.
        unsigned value = 0;
        const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
        if (error != std::errc() || end != number.data() + number.size() || value > 255)
            return {NumericHost::Form::Malformed, {}};
        bytes[part++] = static_cast<unsigned char>(value);
        if (dot == std::string_view::npos)
            break;
        host.remove_prefix(dot + 1);
    }
    if (part != bytes.size())
        return {NumericHost::Form::Malformed, {}};
    return {NumericHost::Form::Address, asio::ip::address_v4(bytes)};
}

NumericHost readNumericHost(const QString &host)
{
    // Anything beyond Latin-1 makes it a name, and so does the '?' that
    // toLatin1() puts in its place.
    const QByteArray latin1 = host.toLatin1();
    return readNumericHost(std::string_view(latin1.constData(), static_cast<std::size_t>(latin1.size())));
}

std::string certificateNameFor(const QString &host)
{
    const NumericHost numeric = readNumericHost(host);
    return numeric.form == NumericHost::Form::Address ? numeric.address.to_string() : host.toStdString();
}

} // namespace corvane
