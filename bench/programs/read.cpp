/*
 * Sums 2000000 integers from standard input; a missing or malformed one ends it with status 1 and
 * no sum.
 */
#include <cstdint>
#include <iostream>

int main() {
  std::ios::sync_with_stdio(false);
  std::int64_t s = 0;
  for (int i = 0; i < 2000000; ++i) {
    std::int64_t x;
    if (!(std::cin >> x)) {
      std::cerr << "read: end of input\n";
      return 1;
    }
    s = s + x;
  }
  std::cout << s << '\n';
}
