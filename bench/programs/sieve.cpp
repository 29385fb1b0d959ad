/*
 * Counts the primes up to 10000000 with a sieve of Eratosthenes.
 */
#include <cstdint>
#include <iostream>
#include <vector>

int main() {
  const std::int64_t n = 10000000;
  std::vector<char> w(n + 1, 1);
  // Crossing out starts at i * i: smaller multiples have a smaller prime factor.
  for (std::int64_t i = 2; i * i <= n; ++i)
    if (w[i])
      for (std::int64_t j = i * i; j <= n; j += i) w[j] = 0;
  std::int64_t c = 0;
  for (std::int64_t i = 2; i <= n; ++i) c = c + w[i];
  std::cout << c << '\n';
}
