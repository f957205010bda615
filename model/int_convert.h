#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace verdalis {

// The conversion error of the classic desktop runtime; what() is the message the
// user sees.
class EConvertError : public std::runtime_error {
public:
    explicit EConvertError(const std::string& message) : std::runtime_error(message) {}
};

// Text to a 32-bit signed integer, as the desktop runtime's standard conversion
// reads it: leading blanks, an optional sign, decimal digits or hexadecimal
// after '$' or "0x". Hexadecimal takes any 32-bit pattern ("$FFFFFFFF" is -1).
// Empty text, a trailing character or a value outside 32 bits throws
// EConvertError with "'<text>' ist kein gültiger Integerwert".
std::int32_t StrToInt(std::string_view text);

} // namespace verdalis
