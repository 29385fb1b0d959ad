#include "engine/Integer.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <utility>

namespace tabla {

// The conversions below move int64_t values through GMP's long and a single limb.
static_assert(sizeof(long) == sizeof(std::int64_t), "GMP's long must be 64 bits");
static_assert(GMP_NUMB_BITS == 64, "a limb must hold the magnitude of any int64_t");

namespace {

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

mp_limb_t magnitude(std::int64_t v) {
  return v < 0 ? mp_limb_t{0} - static_cast<mp_limb_t>(v) : static_cast<mp_limb_t>(v);
}

// A read-only mpz view of an Integer. An inline value borrows a limb on the stack, so mixing a
// small and a big operand allocates nothing for the small one.
class View {
 public:
  explicit View(const Integer& x) {
    if (!x.isSmall()) {
      p_ = x.big();
      return;
    }
    std::int64_t v = x.small();
    limb_ = magnitude(v);
    p_ = mpz_roinit_n(tmp_, &limb_, v < 0 ? -1 : v > 0 ? 1 : 0);
  }
  View(const View&) = delete;
  View& operator=(const View&) = delete;
  operator mpz_srcptr() const { return p_; }

 private:
  mp_limb_t limb_ = 0;
  mpz_t tmp_;
  mpz_srcptr p_;
};

int digitValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

void requireDivisor(const Integer& b) {
  if (b.isZero()) throw std::domain_error("Integer: division by zero");
}

// GMP's allocation functions may throw (a harness's limits refuse numbers too large that way):
// every GMP integer computed into here has an owner that clears it, or gives it back to the
// cache, however its scope ends, and GMP keeps each one valid when an allocation does not
// return, except a product: mpz_mul records the new size before it allocates (after freeing
// the old block), so a product goes into room made beforehand (see reserve).

// A GMP integer of this unit's own, cleared when its scope ends.
class Mpz {
 public:
  Mpz() { mpz_init(v_); }
  ~Mpz() { mpz_clear(v_); }
  Mpz(const Mpz&) = delete;
  Mpz& operator=(const Mpz&) = delete;
  operator mpz_ptr() { return v_; }

 private:
  mpz_t v_;
};

// Room for `limbs` limbs in z, whose value is dropped when it has less: mpz_realloc2 changes
// nothing until its allocation returns.
void reserve(mpz_ptr z, std::size_t limbs) {
  if (static_cast<std::size_t>(z->_mp_alloc) >= limbs) return;
  mpz_clear(z);  // nothing to copy into the new block
  mpz_init(z);
  mpz_realloc2(z, limbs * GMP_NUMB_BITS);
}

}  // namespace

// Freed big integers keep their limbs for the next results: a loop that makes one big number
// per pass (t = a + b) then cycles through a few blocks instead of allocating and freeing one
// each time. Each thread has its own; only blocks of moderate size are kept.
class Integer::Cache {
 public:
  ~Cache() {
    for (int i = 0; i < count_; ++i) destroy(items_[i]);
  }
  Big* take() {
    if (count_ > 0) {
      Big* b = items_[--count_];
      b->refs = 1;
      return b;
    }
    Big* b = new Big{1, {}};
    mpz_init(b->v);
    return b;
  }
  void give(Big* b) noexcept {
    if (count_ < kItems && b->v->_mp_alloc <= kMaxLimbs) {
      items_[count_++] = b;
    } else {
      destroy(b);
    }
  }

 private:
  static constexpr int kItems = 4;
  static constexpr int kMaxLimbs = 1 << 16;  // 512 KiB
  static void destroy(Big* b) noexcept {
    mpz_clear(b->v);
    delete b;
  }
  Big* items_[kItems];
  int count_ = 0;
};

thread_local Integer::Cache Integer::cache_;

// A result being computed into a block of the cache, which goes back there unless it is
// finished.
class Integer::Pending {
 public:
  Pending() : big_(cache_.take()) {}
  ~Pending() {
    if (big_) cache_.give(big_);
  }
  Pending(const Pending&) = delete;
  Pending& operator=(const Pending&) = delete;
  mpz_ptr v() { return big_->v; }
  Big* finished() { return std::exchange(big_, nullptr); }

 private:
  Big* big_;
};

void Integer::release() noexcept {
  if (--big_->refs == 0) cache_.give(big_);
  big_ = nullptr;
}

Integer Integer::adopt(mpz_ptr v) {
  Integer r;
  if (mpz_fits_slong_p(v)) {
    r.small_ = mpz_get_si(v);
    return r;
  }
  r.big_ = cache_.take();
  mpz_swap(r.big_->v, v);
  return r;
}

Integer Integer::finish(Big* r) noexcept {
  Integer out;
  if (mpz_fits_slong_p(r->v)) {
    out.small_ = mpz_get_si(r->v);
    r->refs = 0;
    cache_.give(r);
  } else {
    out.big_ = r;
  }
  return out;
}

Integer Integer::fromMpz(mpz_srcptr v) {
  Mpz c;
  mpz_set(c, v);
  return adopt(c);
}

namespace {
// The value of the leading digits that fit in an int64_t, accumulated inline (which also covers
// any run of leading zeros); returns how many digits that is.
[[gnu::always_inline]] inline std::size_t fitsInline(std::string_view digits, int base,
                                                     std::int64_t& v) {
  if (base < 2 || base > 36) throw std::invalid_argument("Integer: base out of range");
  if (digits.empty()) throw std::invalid_argument("Integer: no digits");
  v = 0;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    int d = digitValue(static_cast<unsigned char>(digits[i]));
    if (d >= base) throw std::invalid_argument("Integer: not a digit of the base");
    std::int64_t next;
    if (__builtin_mul_overflow(v, base, &next) || __builtin_add_overflow(next, d, &next)) return i;
    v = next;
  }
  return digits.size();
}

// Digits are converted two to a byte, as one digit of base², when that fits in a byte: the
// values then take half the digits' room.
int packedBase(int base) {
  return base * base <= 256 ? base * base : base;
}
std::size_t packedCount(std::size_t digits, int base) {
  return packedBase(base) == base ? digits : (digits + 1) / 2;
}

// Writes the values of the digits in the packed base to `out`, the first digit alone when a pair
// would be left over. `out` may be where the digits stand: no value overtakes the digits it is
// made of.
void packDigits(std::string_view digits, int base, unsigned char* out) {
  auto value = [&](std::size_t i) {
    int d = digitValue(static_cast<unsigned char>(digits[i]));
    if (d >= base) throw std::invalid_argument("Integer: not a digit of the base");
    return static_cast<unsigned char>(d);
  };
  std::size_t i = 0;
  if (packedBase(base) == base) {
    for (; i < digits.size(); ++i) *out++ = value(i);
    return;
  }
  if (digits.size() % 2 != 0) *out++ = value(i++);
  for (; i < digits.size(); i += 2) {
    unsigned char high = value(i);
    *out++ = static_cast<unsigned char>(high * base + value(i + 1));
  }
}
}  // namespace

Integer Integer::fromDigitValues(const unsigned char* values, std::size_t n, int base) {
  while (n > 1 && *values == 0) {
    ++values;
    --n;
  }
  // Room for the largest number of n digits and the extra limb that mpn_set_str asks for.
  auto limbs = static_cast<mp_size_t>(static_cast<double>(n) * std::log2(base) / GMP_NUMB_BITS) + 2;
  Mpz r;
  // GMP's conversion is subquadratic, so long texts stay fast.
  mpz_limbs_finish(r, mpn_set_str(mpz_limbs_write(r, limbs), values, n, base));
  return adopt(r);
}

Integer Integer::fromDigits(std::string_view digits, int base) {
  std::int64_t v;
  if (fitsInline(digits, base, v) == digits.size()) return v;
  std::size_t n = packedCount(digits.size(), base);
  auto values = std::make_unique_for_overwrite<unsigned char[]>(n);
  packDigits(digits, base, values.get());
  return fromDigitValues(values.get(), n, packedBase(base));
}

Integer Integer::fromDigitsOf(std::string text, std::size_t from, std::size_t size, int base) {
  std::string_view digits = std::string_view(text).substr(from, size);
  std::int64_t v;
  if (fitsInline(digits, base, v) == digits.size()) return v;
  packDigits(digits, base, reinterpret_cast<unsigned char*>(text.data()));
  text.resize(packedCount(digits.size(), base));
  text.shrink_to_fit();
  return fromDigitValues(reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                         packedBase(base));
}

mpz_srcptr Integer::big() const noexcept {
  return big_->v;
}

void Integer::toMpz(mpz_ptr out) const {
  if (big_) {
    mpz_set(out, big_->v);
  } else {
    mpz_set_si(out, small_);
  }
}

int Integer::sign() const noexcept {
  if (big_) return mpz_sgn(big_->v);
  return (small_ > 0) - (small_ < 0);
}

Integer Integer::addSlow(const Integer& a, const Integer& b) {
  Pending r;
  mpz_add(r.v(), View(a), View(b));
  return finish(r.finished());
}

Integer Integer::subSlow(const Integer& a, const Integer& b) {
  Pending r;
  mpz_sub(r.v(), View(a), View(b));
  return finish(r.finished());
}

Integer Integer::mulSlow(const Integer& a, const Integer& b) {
  Pending r;
  View x(a), y(b);
  reserve(r.v(), mpz_size(x) + mpz_size(y));
  mpz_mul(r.v(), x, y);
  return finish(r.finished());
}

Integer Integer::operator-() const {
  if (!big_ && small_ != kMin) return -small_;
  Mpz r;
  mpz_neg(r, View(*this));
  return adopt(r);
}

Integer Integer::floorDiv(const Integer& a, const Integer& b) {
  requireDivisor(b);
  std::int64_t q;
  if (!a.big_ && !b.big_ && floorDivSmall(a.small_, b.small_, q)) return q;
  Mpz r;
  mpz_fdiv_q(r, View(a), View(b));
  return adopt(r);
}

Integer Integer::floorMod(const Integer& a, const Integer& b) {
  requireDivisor(b);
  std::int64_t m;
  if (!a.big_ && !b.big_ && floorModSmall(a.small_, b.small_, m)) return m;
  Mpz r;
  mpz_fdiv_r(r, View(a), View(b));
  return adopt(r);
}

Integer Integer::mulPow10(const Integer& a, unsigned long e) {
  if (e == 0 || a.isZero()) return a;
  if (!a.big_ && e <= 18) {
    std::int64_t p = 1;
    for (unsigned long i = 0; i < e; ++i) p *= 10;
    std::int64_t s;
    if (!__builtin_mul_overflow(a.small_, p, &s)) return s;
  }
  Mpz p, r;
  mpz_ui_pow_ui(p, 10, e);
  View x(a);
  reserve(r, mpz_size(p) + mpz_size(x));
  mpz_mul(r, p, x);
  return adopt(r);
}

int Integer::compareSlow(const Integer& a, const Integer& b) noexcept {
  // Canonical form: a big value lies beyond every inline one, on the side of its sign.
  if (!b.big_) return mpz_sgn(a.big_->v);
  if (!a.big_) return -mpz_sgn(b.big_->v);
  return mpz_cmp(a.big_->v, b.big_->v);
}

void Integer::appendDecimal(std::string& out) const {
  if (!big_) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, small_);
    out.append(buf, res.ptr);
    return;
  }
  std::size_t old = out.size();
  out.resize(old + mpz_sizeinbase(big_->v, 10) + 2);  // digits (maybe one too many), sign, NUL
  mpz_get_str(out.data() + old, 10, big_->v);
  out.resize(old + std::strlen(out.data() + old));
}

std::string Integer::toString() const {
  std::string s;
  appendDecimal(s);
  return s;
}

}  // namespace tabla
