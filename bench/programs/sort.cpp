/*
 * Bubble-sorts 6000 generated values and prints a sum weighted by index, so that the result
 * depends on their order.
 */
#include <cstdint>
#include <iostream>
#include <utility>
#include <vector>

int main() {
  const std::int64_t n = 6000;
  std::vector<std::int64_t> w(n);
  std::int64_t x = 1;
  for (std::int64_t k = 0; k < n; ++k) {
    // x stays below 2^31, so the product fits in 64 bits.
    x = (x * 48271) % 2147483647;
    w[k] = x % 1000000;
  }
  std::int64_t i = 0;
  while (i < n - 1) {
    std::int64_t j = 0;
    // After i passes the i largest values are already in place at the end.
    while (j < n - 1 - i) {
      if (w[j] > w[j + 1]) std::swap(w[j], w[j + 1]);
      j = j + 1;
    }
    i = i + 1;
  }
  std::int64_t s = 0;
  for (std::int64_t k = 0; k < n; ++k) s = s + w[k] * k;
  std::cout << s << '\n';
}
