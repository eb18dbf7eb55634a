#include "platform/core/format.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "platform/core/random.h"

namespace rl::core {
namespace {

template <typename T> struct FormatCase {
    T value;
    const char* text;
};

TEST(FormatGeneral, FloatsPrintShortestWithinSevenDigits) {
    const FormatCase<float> cases[] = {
        {0.0f, "0"},
        {-0.0f, "-0"},
        {1.5f, "1.5"},
        {0.1f, "0.1"},              // 0.100000001490116 reads back from "0.1"
        {1.0f / 3.0f, "0.3333333"}, // needs 9 digits to round-trip: capped at 7
        {100.0f, "100"},
        {1234567.0f, "1234567"},       // exponent 6: still plain
        {1e7f, "1E+07"},               // exponent 7 reaches the digit limit
        {12345678.0f, "1.234568E+07"}, // rounded to 7 digits
        {0.0001f, "0.0001"},           // exponent -4: plain
        {0.00001f, "1E-05"},           // exponent -5: scientific
        {1.25e-5f, "1.25E-05"},
        {-2.5f, "-2.5"},
        {-1234.5f, "-1234.5"},
        {0.99999994f, "0.9999999"}, // no 7-digit text reads back: rounded to 7
        {999999.96875f, "1000000"}, // rounding to 7 digits carries into a new exponent
        {FLT_MAX, "3.402823E+38"},
        {1e-45f, "1E-45"}, // smallest subnormal
        {std::numeric_limits<float>::quiet_NaN(), "NaN"},
        {std::numeric_limits<float>::infinity(), "Infinity"},
        {-std::numeric_limits<float>::infinity(), "-Infinity"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatGeneral(c.value), c.text) << "expected " << c.text;
    }
}

TEST(FormatGeneral, DoublesPrintShortestWithinFifteenDigits) {
    const FormatCase<double> cases[] = {
        {0.0, "0"},
        {123.456, "123.456"},
        {0.1 + 0.2, "0.3"}, // 0.30000000000000004 needs 17 digits: 15 round it to 0.3
        {0.1, "0.1"},
        {0.9999999999999999, "1"}, // 15-digit rounding carries into a new exponent
        {1e15, "1E+15"},
        {123456789012345.0, "123456789012345"},
        {1.5e15, "1.5E+15"},
        {-4.25e-7, "-4.25E-07"},
        {0.00012, "0.00012"},
        {1e100, "1E+100"}, // three exponent digits when needed
        {2.5e-300, "2.5E-300"},
        {DBL_MAX, "1.79769313486232E+308"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatGeneral(c.value), c.text) << "expected " << c.text;
    }
    // The float overload keeps float precision: 0.1f widened to double is not "0.1".
    EXPECT_EQ(formatGeneral(static_cast<double>(0.1f)), "0.100000001490116");
}

// The nearest float (double) to a decimal of n <= 7 (15) digits reads back from
// that decimal, so its text must read back too and use at most n digits.
template <typename T> void expectShortDecimalsRoundTrip(int digits, int minExp, int maxExp) {
    Random rng(7);
    for (int i = 0; i < 2000; ++i) {
        const int length = rng.range(1, digits + 1);
        uint64_t mantissa = static_cast<uint64_t>(rng.range(1, 10));
        for (int d = 1; d < length; ++d) {
            mantissa = mantissa * 10 + static_cast<uint64_t>(rng.range(0, 10));
        }
        std::string decimal = rng.range(0, 2) == 0 ? "-" : "";
        decimal += std::to_string(mantissa);
        decimal += 'e';
        decimal += std::to_string(rng.range(minExp, maxExp + 1));
        T value{};
        std::from_chars(decimal.data(), decimal.data() + decimal.size(), value);
        if (value == 0 || std::isinf(value)) {
            continue;
        }
        std::string text = formatGeneral(value);
        T back{};
        auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), back);
        ASSERT_EQ(ec, std::errc{}) << text;
        ASSERT_EQ(ptr, text.data() + text.size()) << text;
        ASSERT_EQ(back, value) << decimal << " printed as " << text;
        // Significant digits: those of the mantissa between the first and last non-zero.
        std::string mantissaDigits;
        for (char ch : text.substr(0, text.find('E'))) {
            if (ch >= '0' && ch <= '9') {
                mantissaDigits.push_back(ch);
            }
        }
        size_t first = mantissaDigits.find_first_not_of('0');
        size_t last = mantissaDigits.find_last_not_of('0');
        size_t significant = last - first + 1;
        ASSERT_LE(significant, static_cast<size_t>(length)) << decimal << " printed as " << text;
    }
}

TEST(FormatGeneral, ShortDecimalsRoundTripWithinTheDigitLimit) {
    expectShortDecimalsRoundTrip<float>(7, -40, 30);
    expectShortDecimalsRoundTrip<double>(15, -300, 300);
}

} // namespace
} // namespace rl::core
