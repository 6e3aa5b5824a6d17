#pragma once
// Hosts written as numbers. A host whose last dot-separated part is a number
// (decimal, or hexadecimal with "0x") can never be a name, since no top-level
// domain is all digits, so the system's resolver would read it as an IPv4
// address of its own making: "1.2.3.0300" as 1.2.3.192 (octal), "1.2.3" as
// 1.2.0.3, "2130706433" as 127.0.0.1. Such a host is read here instead: as
// four decimal numbers from 0 to 255, whatever their leading zeros, or not at
// all. The probe and the mail notice both go through this.
#include <asio/ip/address_v4.hpp>

#include <QString>

#include <string>
#include <string_view>

namespace corvane {

struct NumericHost
{
    enum class Form {
        Name,      // not written as numbers: for the resolver
        Address,   // four decimal numbers: `address`
        Malformed, // written as numbers, but no address we read the same way as everyone
    };
    Form form = Form::Name;
    asio::ip::address_v4 address = {};
};

NumericHost readNumericHost(std::string_view host);

// readNumericHost() for a host as the user typed it.
NumericHost readNumericHost(const QString &host);

// The name a server's certificate must name for `host` as typed: the name
// itself, or for a host written as numbers the address it was read as.
std::string certificateNameFor(const QString &host);

} // namespace corvane
