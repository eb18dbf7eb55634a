/*
 * Writes a number in two stages: toDecimal finds the fewest digits that read back as the same
 * value, and render lays them out in fixed or scientific form. formatImpl answers NaN, the
 * infinities and zero first, because both stages rely on a finite, non-zero value. The digit limit
 * bounds the search and also sets where scientific form begins.
 */
#include "platform/core/format.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace rl::core {

namespace {

// Significant digits and decimal exponent of a finite, non-zero value, as
// "d.ddde+XX" from std::to_chars splits into.
struct Decimal {
    bool negative = false;
    std::string digits; // no leading or trailing zeros
    int exponent = 0;   // value = 0.d1d2d3... * 10^(exponent + 1)
};

// Renders with one digit, then two, and so on, stopping at the first text that parses back to the
// value: 0.25 fails at one digit and stops at "2.5e-01", giving digits "25" and exponent -1.
template <typename T> Decimal toDecimal(T value, int maxDigits) {
    char buf[64];
    std::to_chars_result written{};
    for (int digits = 1; digits <= maxDigits; ++digits) {
        written = std::to_chars(buf, buf + sizeof(buf), value, std::chars_format::scientific, digits - 1);
        T back{};
        std::from_chars_result read = std::from_chars(buf, written.ptr, back);
        // Subnormals may report out-of-range while still parsing the right value.
        bool parsed = read.ec == std::errc{} || read.ec == std::errc::result_out_of_range;
        if (parsed && read.ptr == written.ptr && back == value) {
            break;
        }
    }
    // After a full loop without a match `buf` holds the maxDigits rendering, as intended.
    Decimal d;
    const char* p = buf;
    if (*p == '-') {
        d.negative = true;
        ++p;
    }
    while (p < written.ptr && *p != 'e') {
        if (*p != '.') {
            d.digits.push_back(*p);
        }
        ++p;
    }
    if (p < written.ptr) {
        ++p; // 'e'
        if (*p == '+') {
            ++p; // from_chars rejects a leading '+'
        }
        std::from_chars(p, written.ptr, d.exponent);
    }
    // Zeros remain here when no rendering read back: 0.1 + 0.2 ends as "3.00000000000000e-01" and
    // shrinks to "3".
    while (d.digits.size() > 1 && d.digits.back() == '0') {
        d.digits.pop_back();
    }
    return d;
}

std::string render(const Decimal& d, int maxDigits) {
    std::string out;
    if (d.negative) {
        out.push_back('-');
    }
    const int n = static_cast<int>(d.digits.size());
    const int e = d.exponent;
    // Fixed form places the point by exponent: "15" with e = 3 is padded to "1500", "125" with e =
    // 1 splits into "12.5", and "12" with e = -4 gets three zeros after "0." to give "0.00012".
    if (e > -5 && e < maxDigits) {
        if (e >= 0) {
            if (n <= e + 1) {
                out += d.digits;
                out.append(static_cast<size_t>(e + 1 - n), '0');
            } else {
                out.append(d.digits, 0, static_cast<size_t>(e + 1));
                out.push_back('.');
                out.append(d.digits, static_cast<size_t>(e + 1));
            }
        } else {
            out += "0.";
            out.append(static_cast<size_t>(-e - 1), '0');
            out += d.digits;
        }
        return out;
    }
    out.push_back(d.digits[0]);
    if (n > 1) {
        out.push_back('.');
        out.append(d.digits, 1);
    }
    out.push_back('E');
    out.push_back(e < 0 ? '-' : '+');
    int magnitude = std::abs(e);
    if (magnitude < 10) {
        out.push_back('0');
    }
    char exp[8];
    out.append(exp, std::to_chars(exp, exp + sizeof(exp), magnitude).ptr);
    return out;
}

template <typename T> std::string formatImpl(T value, int maxDigits) {
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value > 0 ? "Infinity" : "-Infinity";
    }
    if (value == 0) {
        // -0 compares equal to 0, so only the sign bit tells them apart.
        return std::signbit(value) ? "-0" : "0";
    }
    return render(toDecimal(value, maxDigits), maxDigits);
}

} // namespace

std::string formatGeneral(float value) { return formatImpl(value, 7); }

std::string formatGeneral(double value) { return formatImpl(value, 15); }

} // namespace rl::core
