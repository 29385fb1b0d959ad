#pragma once
// 128-bit integers for the tests that work out values beyond the inline range: every sum and
// product of two int64 values fits, and so do the loop counters of the program generator.

#include <string>

namespace tabla {

__extension__ typedef __int128 Wide;

inline std::string decimal(Wide v) {
  if (v == 0) return "0";
  bool negative = v < 0;
  std::string digits;
  for (; v != 0; v /= 10)
    digits.insert(digits.begin(), static_cast<char>('0' + (negative ? -(v % 10) : v % 10)));
  return negative ? "-" + digits : digits;
}

// Floor division and its remainder, as the language rounds them, from C++'s truncating ones.
inline Wide floorDiv(Wide a, Wide b) {
  Wide q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}
inline Wide floorMod(Wide a, Wide b) {
  Wide m = a % b;
  return (m != 0 && (m < 0) != (b < 0)) ? m + b : m;
}

}  // namespace tabla
