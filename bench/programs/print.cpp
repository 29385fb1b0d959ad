/*
 * Prints the numbers 1 to 2000000, one to a line.
 */
#include <iostream>

int main() {
  std::ios::sync_with_stdio(false);
  for (long i = 1; i <= 2000000; ++i) std::cout << i << '\n';
}
