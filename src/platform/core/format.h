// core/format: numbers as the game's log lines print them.
//
// The "general decimal format": the shortest text that reads back as the same
// value, with at most 7 significant digits for 32-bit floats and 15 for
// 64-bit doubles, no trailing zeros, and scientific notation (mantissa, "E",
// sign, at least two exponent digits: "1E-05", "1.5E+15") when the decimal
// exponent is -5 or below, or at least the digit limit; so 0.0001 prints as
// "0.0001" but 0.00001 as "1E-05", and 1234567f as "1234567" but 1e7f as
// "1E+07". "NaN", "Infinity" and "-Infinity" for the special values; -0 prints
// as "-0". Conversion never depends on the C locale.
#pragma once

#include <string>

namespace rl::core {

// `value` in the general format: the shortest of up to 7 significant digits that reads
// back as `value`, else `value` rounded to 7 digits (as 1.0f / 3 is).
std::string formatGeneral(float value);
// Same with up to 15 significant digits, else rounded to 15 (0.1 + 0.2 gives "0.3").
std::string formatGeneral(double value);

} // namespace rl::core
