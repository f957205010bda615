/*
 * Parses text as a 32-bit integer in one pass from the left: blanks, sign, hexadecimal prefix,
 * digits. Whatever breaks that form or the range, trailing blanks included, throws EConvertError
 * quoting the whole text.
 */
#include "int_convert.h"

namespace verdalis {

namespace {

[[noreturn]] void Fail(std::string_view text)
{
    throw EConvertError("'" + std::string(text) + "' ist kein g\u00fcltiger Integerwert");
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

std::int32_t StrToInt(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

    bool hex = false;
    if (i < text.size() && text[i] == '$') {
        hex = true;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' &&
               (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    // Empty text, blanks alone, a bare sign or a prefix without digits would otherwise pass as 0.
    if (i == text.size()) Fail(text);

    // Magnitude in 64 bits; the limits below keep it far from overflowing.
    std::uint64_t value = 0;
    const std::uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    for (; i < text.size(); ++i) {
        const int digit =
            hex ? HexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
        if (digit < 0) Fail(text);
        value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
        // Tested after each digit, so leading zeros of any length are accepted.
        if (value > limit) Fail(text);
    }
    // Two's complement: the pattern's low 32 bits, negated when a minus stood before it.
    const auto bits = static_cast<std::uint32_t>(value);
    // "$FFFFFFFF" gives -1 and "-$FFFFFFFF" gives 1; unsigned negation also yields -2147483648
    // without signed overflow.
    return static_cast<std::int32_t>(negative ? 0u - bits : bits);
}

} // namespace verdalis
