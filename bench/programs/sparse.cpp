/*
 * Fills a hash map with 400000 generated keys, then looks them up again and sums their values.
 */
#include <cstdint>
#include <iostream>
#include <unordered_map>

int main() {
  std::unordered_map<std::int64_t, std::int64_t> w;
  std::int64_t x = 1;
  for (std::int64_t k = 1; k <= 400000; ++k) {
    x = (x * 48271) % 2147483647;
    w[x] = k;
  }
  // The same seed replays the same keys, so the lookups below insert nothing.
  x = 1;
  std::int64_t s = 0;
  for (std::int64_t k = 1; k <= 400000; ++k) {
    x = (x * 48271) % 2147483647;
    s = s + w[x];
  }
  std::cout << s << '\n';
}
