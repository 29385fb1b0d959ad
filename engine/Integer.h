#pragma once
// Unbounded signed integers for the language's values.

#include <gmp.h>

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace tabla {

// An unbounded signed integer. A value that fits in an int64_t is held inline and never touches
// the heap; a larger one lives in a shared, immutable GMP integer. The representation is
// canonical: a value is big exactly when it does not fit in an int64_t, so every result that fits
// comes back inline.
class Integer {
 public:
  Integer() noexcept : small_(0), big_(nullptr) {}
  Integer(std::int64_t v) noexcept : small_(v), big_(nullptr) {}  // NOLINT: implicit by design
  Integer(const Integer& o) noexcept;
  Integer(Integer&& o) noexcept : small_(o.small_), big_(o.big_) { o.big_ = nullptr; }
  Integer& operator=(const Integer& o) noexcept;
  Integer& operator=(Integer&& o) noexcept;
  ~Integer() {
    if (big_) release();
  }

  // The value of a non-empty string of digits in `base` (2 to 36; letters in either case).
  // Precondition: every character is a digit of that base.
  static Integer fromDigits(std::string_view digits, int base = 10);
  // A copy of a GMP integer.
  static Integer fromMpz(mpz_srcptr v);

  bool isSmall() const noexcept { return big_ == nullptr; }
  std::int64_t small() const noexcept { return small_; }  // precondition: isSmall()
  mpz_srcptr big() const noexcept;                        // precondition: !isSmall()
  // Copies the value into an initialised GMP integer.
  void toMpz(mpz_ptr out) const;

  int sign() const noexcept;
  bool isZero() const noexcept { return big_ == nullptr && small_ == 0; }

  friend Integer operator+(const Integer& a, const Integer& b);
  friend Integer operator-(const Integer& a, const Integer& b);
  friend Integer operator*(const Integer& a, const Integer& b);
  Integer operator-() const;
  // Quotient rounded toward minus infinity and the remainder with the sign of the divisor, as
  // mpz_fdiv_qr defines them. Precondition: b is not zero.
  static Integer floorDiv(const Integer& a, const Integer& b);
  static Integer floorMod(const Integer& a, const Integer& b);
  // a * 10^e.
  static Integer mulPow10(const Integer& a, unsigned long e);

  friend int compare(const Integer& a, const Integer& b) noexcept;  // <0, 0 or >0
  friend bool operator==(const Integer& a, const Integer& b) noexcept { return compare(a, b) == 0; }
  friend std::strong_ordering operator<=>(const Integer& a, const Integer& b) noexcept {
    return compare(a, b) <=> 0;
  }

  // Decimal digits without leading zeros, "-" first when negative.
  void appendDecimal(std::string& out) const;
  std::string toString() const;

 private:
  struct Big;  // a reference count and the mpz_t, allocated once and never changed
  void release() noexcept;
  static Integer adopt(mpz_ptr v);  // takes the value of v (and clears v), canonicalising

  std::int64_t small_;
  Big* big_;
};

}  // namespace tabla
