// StrToInt against a plain model of its rule, written here from the rule and
// not from the code: leading blanks, an optional sign, decimal digits or
// hexadecimal after '$' or "0x", the value within 32 bits (hexadecimal as a
// bit pattern), and otherwise the runtime's message with the text quoted.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "int_convert.h"

namespace {

std::optional<std::int32_t> Model(const std::string& text)
{
    std::size_t i = text.find_first_not_of(' ');
    if (i == std::string::npos) return std::nullopt;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
    std::string digits = text.substr(i);
    bool hex = false;
    if (digits.rfind("$", 0) == 0) {
        hex = true;
        digits.erase(0, 1);
    } else if (digits.rfind("0x", 0) == 0 || digits.rfind("0X", 0) == 0) {
        hex = true;
        digits.erase(0, 2);
    }
    const char* allowed = hex ? "0123456789abcdefABCDEF" : "0123456789";
    if (digits.empty() || digits.find_first_not_of(allowed) != std::string::npos)
        return std::nullopt;
    digits.erase(0, digits.find_first_not_of('0')); // all zeros: empty, the value 0
    if (digits.size() > (hex ? 8u : 10u)) return std::nullopt;
    const std::uint64_t value = digits.empty() ? 0 : std::stoull(digits, nullptr, hex ? 16 : 10);
    if (hex) {
        if (value > 0xFFFFFFFFu) return std::nullopt;
        const auto bits = static_cast<std::uint32_t>(value);
        return static_cast<std::int32_t>(negative ? 0u - bits : bits);
    }
    if (value > (negative ? 2147483648u : 2147483647u)) return std::nullopt;
    return static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(value)
                                              : static_cast<std::int64_t>(value));
}

[[noreturn]] void Disagree(const std::string& text, const char* what)
{
    std::fprintf(stderr, "StrToInt and the model disagree (%s) on %zu bytes\n", what, text.size());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::optional<std::int32_t> expected = Model(text);
    try {
        const std::int32_t value = verdalis::StrToInt(text);
        if (!expected) Disagree(text, "accepted");
        if (value != *expected) Disagree(text, "value");
    } catch (const verdalis::EConvertError& e) {
        if (expected) Disagree(text, "refused");
        // what() is a C string: it ends at the text's first NUL, if any.
        const std::string message = "'" + text + "' ist kein g\xC3\xBCltiger Integerwert";
        if (e.what() != message.substr(0, message.find('\0'))) Disagree(text, "message");
    }
    return 0;
}
