/*
 * Sums the remainders of i * j by 7 over a 3000 by 3000 grid.
 */
#include <cstdint>
#include <iostream>

int main() {
  std::int64_t s = 0;
  for (std::int64_t i = 0; i < 3000; ++i)
    for (std::int64_t j = 0; j < 3000; ++j) s = s + (i * j) % 7;
  std::cout << s << '\n';
}
