/*
 * Computes 50000! by repeated multiplication in one GMP integer and prints it.
 */
#include <gmpxx.h>

#include <iostream>

int main() {
  mpz_class f = 1;
  for (unsigned long i = 2; i <= 50000; ++i) f *= i;
  std::cout << f << '\n';
}
