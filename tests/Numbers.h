#pragma once
// The numbers the unit tests write: the bounds of an inline integer, and large integers and
// digit strings written briefly.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "engine/Integer.h"

namespace tabla {

inline constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
inline constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// An Integer from decimal text with an optional leading "-".
inline Integer num(std::string_view s) {
  if (s[0] == '-') return -Integer::fromDigits(s.substr(1));
  return Integer::fromDigits(s);
}

// A head followed by `zeros` zeros. Built with append: g++ 12 at -O3 gives a false -Wrestrict
// on a literal plus a temporary string.
inline std::string withZeros(const char* head, std::size_t zeros) {
  std::string s(head);
  s.append(zeros, '0');
  return s;
}

}  // namespace tabla
