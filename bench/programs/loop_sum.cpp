/*
 * Sums 0 to 9999999 in a counting loop, printing 49999995000000.
 */
#include <cstdint>
#include <iostream>

int main() {
  std::int64_t s = 0;
  std::int64_t i = 0;
  while (i < 10000000) {
    s = s + i;
    i = i + 1;
  }
  std::cout << s << '\n';
}
