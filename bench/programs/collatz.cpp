/*
 * Counts the 3m + 1 steps that bring each start from 1 to 300000 down to 1.
 */
#include <cstdint>
#include <iostream>

int main() {
  std::int64_t t = 0;
  for (std::int64_t n = 1; n <= 300000; ++n) {
    std::int64_t m = n;
    while (m != 1) {
      if (m % 2 == 0)
        m = m / 2;
      else
        m = 3 * m + 1;
      t = t + 1;
    }
  }
  std::cout << t << '\n';
}
