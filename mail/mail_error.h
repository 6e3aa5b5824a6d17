#pragma once
// The one error type of the mail notice. Its text is what a caller would
// show; the notice itself drops it (the outcome of a notice is never shown).
#include <stdexcept>
#include <string>

class MailError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};
