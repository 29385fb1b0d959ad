/*
 * Prints the 100000th Fibonacci number, reached by additions alone.
 */
#include <gmpxx.h>

#include <iostream>
#include <utility>

int main() {
  mpz_class a = 0;
  mpz_class b = 1;
  for (int i = 0; i < 100000; ++i) {
    // The pair (a, b) becomes (b, a + b): (1, 2) gives (2, 3).
    a += b;
    std::swap(a, b);
  }
  std::cout << a << '\n';
}
