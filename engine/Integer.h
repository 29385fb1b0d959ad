#pragma once
// Unbounded signed integers for the language's values.

#include <gmp.h>

#include <climits>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Forces inlining of the few tiny functions on the interpreter's hot paths, which the compiler
// would otherwise leave as calls because of the rare slow paths beside them.
#define TABLA_HOT [[gnu::always_inline]] inline

namespace tabla {

// An unbounded signed integer. A value that fits in an int64_t is held inline and never touches
// the heap; a larger one lives in a shared, immutable GMP integer. The representation is
// canonical: a value is big exactly when it does not fit in an int64_t, so every result that fits
// comes back inline.
class Integer {
 public:
  Integer() noexcept : small_(0), big_(nullptr) {}
  Integer(std::int64_t v) noexcept : small_(v), big_(nullptr) {}  // NOLINT: implicit by design
  Integer(const Integer& o) noexcept : small_(o.small_), big_(o.big_) {
    if (big_) ++big_->refs;
  }
  Integer(Integer&& o) noexcept : small_(o.small_), big_(o.big_) { o.big_ = nullptr; }
  Integer& operator=(const Integer& o) noexcept {
    // Take the new reference first, so that self-assignment keeps the value alive.
    std::int64_t small = o.small_;
    Big* big = o.big_;
    if (big) ++big->refs;
    if (big_) release();
    small_ = small;
    big_ = big;
    return *this;
  }
  Integer& operator=(Integer&& o) noexcept {
    if (this != &o) {
      if (big_) release();
      small_ = o.small_;
      big_ = o.big_;
      o.small_ = 0;
      o.big_ = nullptr;
    }
    return *this;
  }
  ~Integer() {
    if (big_) release();
  }

  // The value of a non-empty string of digits in `base` (2 to 36; letters in either case).
  // Precondition: every character is a digit of that base.
  static Integer fromDigits(std::string_view digits, int base = 10);
  // The same for the digits text[from, from + size), using up the text: a long number's digits
  // are packed where they stand and the text is cut down to them, so that no copy of the text
  // is made and the conversion keeps half of it.
  static Integer fromDigitsOf(std::string text, std::size_t from, std::size_t size, int base = 10);
  // A copy of a GMP integer.
  static Integer fromMpz(mpz_srcptr v);

  bool isSmall() const noexcept { return big_ == nullptr; }
  void replaceSmall(std::int64_t v) noexcept { small_ = v; }  // precondition: isSmall()
  std::int64_t small() const noexcept { return small_; }      // precondition: isSmall()
  mpz_srcptr big() const noexcept;                            // precondition: !isSmall()
  // Copies the value into an initialised GMP integer.
  void toMpz(mpz_ptr out) const;

  int sign() const noexcept;
  bool isZero() const noexcept { return big_ == nullptr && small_ == 0; }

  // Inline values take the fast path; the rest goes to GMP.
  friend Integer operator+(const Integer& a, const Integer& b) {
    std::int64_t s;
    if (!a.big_ && !b.big_ && !__builtin_add_overflow(a.small_, b.small_, &s)) return s;
    return addSlow(a, b);
  }
  friend Integer operator-(const Integer& a, const Integer& b) {
    std::int64_t s;
    if (!a.big_ && !b.big_ && !__builtin_sub_overflow(a.small_, b.small_, &s)) return s;
    return subSlow(a, b);
  }
  friend Integer operator*(const Integer& a, const Integer& b) {
    std::int64_t s;
    if (!a.big_ && !b.big_ && !__builtin_mul_overflow(a.small_, b.small_, &s)) return s;
    return mulSlow(a, b);
  }
  Integer operator-() const;
  // Quotient rounded toward minus infinity and the remainder with the sign of the divisor, as
  // mpz_fdiv_qr defines them. Precondition: b is not zero.
  static Integer floorDiv(const Integer& a, const Integer& b);
  static Integer floorMod(const Integer& a, const Integer& b);
  // The same on inline values, when the result is inline: false for a zero divisor and for the
  // one quotient that overflows (INT64_MIN / -1).
  static bool floorDivSmall(std::int64_t a, std::int64_t b, std::int64_t& q) noexcept {
    if (b == 0 || (b == -1 && a == INT64_MIN)) return false;
    q = a / b;
    // C++ truncates; step down when the remainder's sign differs from the divisor's.
    if (a % b != 0 && (a ^ b) < 0) --q;
    return true;
  }
  static bool floorModSmall(std::int64_t a, std::int64_t b, std::int64_t& m) noexcept {
    if (b == 0) return false;
    if (b == -1) {  // INT64_MIN % -1 would overflow
      m = 0;
      return true;
    }
    m = a % b;
    // |m| < |b| and the signs differ, so m + b cannot overflow.
    if (m != 0 && (m ^ b) < 0) m += b;
    return true;
  }
  // a * 10^e.
  static Integer mulPow10(const Integer& a, unsigned long e);

  friend int compare(const Integer& a, const Integer& b) noexcept {  // <0, 0 or >0
    if (!a.big_ && !b.big_) return (a.small_ > b.small_) - (a.small_ < b.small_);
    return compareSlow(a, b);
  }
  friend bool operator==(const Integer& a, const Integer& b) noexcept { return compare(a, b) == 0; }
  friend std::strong_ordering operator<=>(const Integer& a, const Integer& b) noexcept {
    return compare(a, b) <=> 0;
  }

  // Decimal digits without leading zeros, "-" first when negative.
  void appendDecimal(std::string& out) const;
  std::string toString() const;

 private:
  struct Big {  // never changed while it holds a value
    long refs;
    mpz_t v;
  };
  class Cache;
  class Pending;
  static thread_local Cache cache_;
  void release() noexcept;
  static Integer finish(Big* r) noexcept;  // r as a result: inline when it fits
  static Integer addSlow(const Integer& a, const Integer& b);
  static Integer subSlow(const Integer& a, const Integer& b);
  static Integer mulSlow(const Integer& a, const Integer& b);
  static int compareSlow(const Integer& a, const Integer& b) noexcept;
  // Takes the value of v, canonicalising; v is left for its owner to clear.
  static Integer adopt(mpz_ptr v);
  // The value of n > 0 digit values (not characters) in `base` (2 to 256), the most
  // significant first.
  static Integer fromDigitValues(const unsigned char* values, std::size_t n, int base);

  std::int64_t small_;
  Big* big_;
};

}  // namespace tabla
