// Text to 32-bit integer, as the edit boxes are read.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>

#include "int_convert.h"

namespace {

using verdalis::EConvertError;
using verdalis::StrToInt;

// A test name that spells out the text: "-$10" is MinusDollar10, "" Empty.
std::string Spelled(std::string_view text)
{
    // GoogleTest takes only letters, digits and underscores in a parameter's name, and no empty
    // one, so the empty text gets a word.
    if (text.empty()) return "Empty";
    std::string name;
    for (const char c : text) {
        switch (c) {
        case ' ':
            name += "Space";
            break;
        case '-':
            name += "Minus";
            break;
        case '+':
            name += "Plus";
            break;
        case '$':
            name += "Dollar";
            break;
        case '.':
            name += "Dot";
            break;
        default:
            // isalnum is undefined for negative values other than EOF, and a plain char from 0x80
            // up may be negative, hence the cast.
            if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
                name += c;
            } else {
                // Room for x, two hex digits and the terminating zero. The two bytes C3 BC become
                // xC3xBC.
                char hex[4];
                std::snprintf(hex, sizeof hex, "x%02X", static_cast<unsigned char>(c));
                name += hex;
            }
        }
    }
    return name;
}

struct Good {
    const char* text;
    std::int32_t value;
};

class StrToIntAccepts : public ::testing::TestWithParam<Good> {};

TEST_P(StrToIntAccepts, Text) { EXPECT_EQ(StrToInt(GetParam().text), GetParam().value); }

// Hexadecimal texts may fill all 32 bits and are read as two's complement: $FFFFFFFF gives -1,
// while a decimal stops at 2147483647. Leading spaces are skipped and the minus stands before the
// $.
INSTANTIATE_TEST_SUITE_P(Cases, StrToIntAccepts,
                         ::testing::Values(Good{"50", 50}, Good{"0", 0}, Good{"-1", -1},
                                           Good{"+7", 7}, Good{"   30", 30}, Good{"007", 7},
                                           Good{"2147483647", 2147483647},
                                           Good{"-2147483648", INT32_MIN}, Good{"$1F", 31},
                                           Good{"0x1f", 31}, Good{"0X10", 16}, Good{"-$10", -16},
                                           Good{"$FFFFFFFF", -1}, Good{"$80000000", INT32_MIN},
                                           Good{"150", 150}),
                         [](const auto& info) { return Spelled(info.param.text); });

class StrToIntRejects : public ::testing::TestWithParam<const char*> {};

TEST_P(StrToIntRejects, WithTheRuntimeMessage)
{
    const std::string text = GetParam();
    try {
        // Only EConvertError is caught, so an exception of another type fails the test too.
        StrToInt(text);
        FAIL() << "accepted '" << text << "'";
    } catch (const EConvertError& e) {
        // The message is UTF-8. The escape \xBC ends at the l, which is no hex digit, so the
        // literal needs no split there.
        EXPECT_EQ(std::string(e.what()), "'" + text + "' ist kein g\xC3\xBCltiger Integerwert");
    }
}

// The numbers lie one past each end of the range, and $100000000 needs a 33rd bit. A trailing
// space is refused although leading ones are accepted.
INSTANTIATE_TEST_SUITE_P(Cases, StrToIntRejects,
                         ::testing::Values("", " ", "30a", "3 0", "30 ", "-", "+", "$", "0x",
                                           "2147483648", "-2147483649", "$100000000",
                                           "99999999999999999999", "1.5", "a30", "--1", "$G",
                                           "0x-1", "\xC3\xBC"),
                         [](const auto& info) { return Spelled(info.param); });

} // namespace
