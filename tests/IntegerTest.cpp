/*
 * Checks Integer against written-out decimal results and against GMP's mpz_class, mainly around
 * the edges of int64_t, where a value changes between its inline and its big form. Results are
 * compared by value or text, and in many tests by form too, since a right value held in the wrong
 * form would pass a text comparison. Later tests cover sharing between copies, reuse of freed
 * blocks, and allocations that fail by throwing. The allocation test replaces GMP's process-wide
 * memory functions, so it has to put the old ones back before other tests run.
 */
#include "engine/Integer.h"

#include <gmpxx.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "tests/Numbers.h"

namespace tabla {
namespace {

// Reads the value out through Integer's own export, so comparisons in GMP don't depend on the
// decimal conversion.
mpz_class toMpz(const Integer& x) {
  mpz_class m;
  x.toMpz(m.get_mpz_t());
  return m;
}

// Canonical form: inline exactly when the value fits in an int64_t.
void expectCanonical(const Integer& x) {
  // fits_slong_p asks about long, so this matches the int64_t rule where long has 64 bits.
  EXPECT_EQ(x.isSmall(), toMpz(x).fits_slong_p()) << x.toString();
}

// The order shows in failure traces, which print the number: Add is op0 and Neg is op5.
enum class Op { Add, Sub, Mul, Div, Mod, Neg };

// Neg ignores b. Div and Mod pass b straight on, so callers choose a nonzero divisor.
Integer apply(Op op, const Integer& a, const Integer& b) {
  switch (op) {
    case Op::Add:
      return a + b;
    case Op::Sub:
      return a - b;
    case Op::Mul:
      return a * b;
    case Op::Div:
      return Integer::floorDiv(a, b);
    case Op::Mod:
      return Integer::floorMod(a, b);
    case Op::Neg:
      return -a;
  }
  // Not reached for the six enumerators, each of which returns above; it gives the function a
  // value on the remaining path.
  return 0;
}

// Operands are decimal text because many lie outside every built-in integer type. For Neg, b is
// only a filler "0".
struct ArithCase {
  Op op;
  const char* a;
  const char* b;
  const char* want;
};

// Floor division rounds towards minus infinity and the remainder takes the divisor's sign: -7 / 2
// is -3.5, so the quotient is -4 and the remainder -7 - (-4 * 2) = 1. The two squares bracket the
// multiplication limit: 3037000499 squared still fits in an int64_t, 3037000500 squared doesn't.
TEST(IntegerTest, ArithmeticTable) {
  const ArithCase cases[] = {
      // Overflow into big and back.
      {Op::Add, "9223372036854775807", "1", "9223372036854775808"},
      {Op::Add, "9223372036854775808", "-1", "9223372036854775807"},
      {Op::Add, "-9223372036854775808", "-1", "-9223372036854775809"},
      {Op::Add, "-9223372036854775809", "1", "-9223372036854775808"},
      {Op::Add, "9223372036854775807", "9223372036854775807", "18446744073709551614"},
      {Op::Add, "9223372036854775808", "-9223372036854775808", "0"},
      {Op::Sub, "-9223372036854775808", "1", "-9223372036854775809"},
      {Op::Sub, "9223372036854775807", "-1", "9223372036854775808"},
      {Op::Sub, "0", "-9223372036854775808", "9223372036854775808"},
      {Op::Sub, "-1", "9223372036854775807", "-9223372036854775808"},
      {Op::Sub, "18446744073709551616", "18446744073709551615", "1"},
      {Op::Mul, "4294967296", "2147483648", "9223372036854775808"},
      {Op::Mul, "-4294967296", "2147483648", "-9223372036854775808"},
      {Op::Mul, "3037000499", "3037000499", "9223372030926249001"},
      {Op::Mul, "3037000500", "3037000500", "9223372037000250000"},
      {Op::Mul, "-9223372036854775808", "-1", "9223372036854775808"},
      {Op::Mul, "-9223372036854775808", "1", "-9223372036854775808"},
      {Op::Mul, "9223372036854775808", "-1", "-9223372036854775808"},
      {Op::Mul, "18446744073709551616", "0", "0"},
      {Op::Neg, "-9223372036854775808", "0", "9223372036854775808"},
      {Op::Neg, "9223372036854775808", "0", "-9223372036854775808"},
      {Op::Neg, "9223372036854775807", "0", "-9223372036854775807"},
      {Op::Neg, "0", "0", "0"},
      // Floor division and modulo, the four sign cases inline.
      {Op::Div, "7", "2", "3"},
      {Op::Mod, "7", "2", "1"},
      {Op::Div, "-7", "2", "-4"},
      {Op::Mod, "-7", "2", "1"},
      {Op::Div, "7", "-2", "-4"},
      {Op::Mod, "7", "-2", "-1"},
      {Op::Div, "-7", "-2", "3"},
      {Op::Mod, "-7", "-2", "-1"},
      {Op::Div, "6", "-2", "-3"},
      {Op::Mod, "6", "-2", "0"},
      {Op::Div, "-9223372036854775808", "-1", "9223372036854775808"},
      {Op::Mod, "-9223372036854775808", "-1", "0"},
      {Op::Div, "-9223372036854775808", "2", "-4611686018427387904"},
      {Op::Div, "-9223372036854775807", "-9223372036854775808", "0"},
      {Op::Mod, "-9223372036854775807", "-9223372036854775808", "-9223372036854775807"},
      {Op::Div, "9223372036854775807", "-9223372036854775808", "-1"},
      {Op::Mod, "9223372036854775807", "-9223372036854775808", "-1"},
      // The four sign cases with big operands.
      {Op::Div, "700000000000000000000", "200000000000000000000", "3"},
      {Op::Mod, "700000000000000000000", "200000000000000000000", "100000000000000000000"},
      {Op::Div, "-700000000000000000000", "200000000000000000000", "-4"},
      {Op::Mod, "-700000000000000000000", "200000000000000000000", "100000000000000000000"},
      {Op::Div, "700000000000000000000", "-200000000000000000000", "-4"},
      {Op::Mod, "700000000000000000000", "-200000000000000000000", "-100000000000000000000"},
      {Op::Div, "-700000000000000000000", "-200000000000000000000", "3"},
      {Op::Mod, "-700000000000000000000", "-200000000000000000000", "-100000000000000000000"},
      // Big and small mixed.
      {Op::Div, "100000000000000000000", "7", "14285714285714285714"},
      {Op::Mod, "100000000000000000000", "7", "2"},
      {Op::Div, "-100000000000000000000", "7", "-14285714285714285715"},
      {Op::Mod, "-100000000000000000000", "7", "5"},
      {Op::Div, "100000000000000000000", "-7", "-14285714285714285715"},
      {Op::Mod, "100000000000000000000", "-7", "-5"},
      {Op::Div, "5", "100000000000000000000", "0"},
      {Op::Mod, "5", "100000000000000000000", "5"},
      {Op::Div, "-5", "100000000000000000000", "-1"},
      {Op::Mod, "-5", "100000000000000000000", "99999999999999999995"},
      {Op::Div, "5", "-100000000000000000000", "-1"},
      {Op::Mod, "5", "-100000000000000000000", "-99999999999999999995"},
      {Op::Div, "-5", "-100000000000000000000", "0"},
      {Op::Mod, "-5", "-100000000000000000000", "-5"},
      {Op::Div, "9223372036854775808", "-1", "-9223372036854775808"},
      {Op::Add, "100000000000000000000", "-99999999999999999999", "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " op" + std::to_string(static_cast<int>(c.op)) + " " + c.b);
    Integer r = apply(c.op, num(c.a), num(c.b));
    EXPECT_EQ(r.toString(), c.want);
    // The text can't show the form: 9223372036854775808 + -1 must also come back inline.
    expectCanonical(r);
  }
}

// Operands that straddle every overflow boundary of the inline path.
mpz_class boundaryOperand(std::mt19937_64& rng) {
  // Gives 0 to n - 1; n must be positive.
  auto k = [&](int n) { return static_cast<long>(rng() % n); };
  // Built in GMP because 2^63 is one more than an int64_t can hold.
  mpz_class two63 = mpz_class(1) << 63;
  mpz_class v;
  switch (rng() % 8) {
    case 0:
      v = k(2001) - 1000;
      break;
    case 1:
      v = kMax - k(1000);
      break;
    case 2:
      v = mpz_class(kMin) + k(1000);
      break;
    case 3:
      // Once negated below, the lowest value here, 2^63, becomes kMin, which is inline again,
      // while the others stay big.
      v = two63 + k(1000);
      break;  // just beyond kMax
    case 4:
      v = (mpz_class(1) << 32) + k(20) - 10;
      break;  // products cross 2^63
    case 5:
      // Gives 3037000497 to 3037000501, so products of two such operands fall on both sides of
      // 2^63.
      v = mpz_class(3037000499L) + k(5) - 2;
      break;  // about sqrt(kMax)
    case 6:
      v = static_cast<long>(rng());
      break;  // any int64_t
    default:
      // The high half is drawn in a statement of its own, which fixes the order of the two draws
      // and so keeps the sequence reproducible.
      mpz_class w = rng();
      v = (w << 64) + rng();
      break;  // up to 128 bits
  }
  // Mirrors each range to the negative side, so one list of cases covers both ends of int64_t.
  if (rng() % 2 && v != 0) v = -v;
  return v;
}

// The fixed seed gives the same 20000 operand pairs on every run, so a failure can be repeated;
// the trace names the pair.
TEST(IntegerTest, AgreesWithGmpNearTheBoundary) {
  std::mt19937_64 rng(20240611);
  for (int i = 0; i < 20000; ++i) {
    mpz_class ma = boundaryOperand(rng), mb = boundaryOperand(rng);
    Integer a = Integer::fromMpz(ma.get_mpz_t()), b = Integer::fromMpz(mb.get_mpz_t());
    SCOPED_TRACE(ma.get_str() + " , " + mb.get_str());
    expectCanonical(a);
    mpz_class q, r;
    // The GMP sums and products are converted to mpz_class on entry, so each expected value is
    // computed before the comparisons start.
    std::vector<std::pair<Integer, mpz_class>> results = {
        {a + b, ma + mb}, {a - b, ma - mb}, {a * b, ma * mb}, {-a, -ma}};
    // GMP raises a division by zero for a zero divisor, which would end the test program, and case
    // 0 of boundaryOperand can give zero.
    if (mb != 0) {
      mpz_fdiv_qr(q.get_mpz_t(), r.get_mpz_t(), ma.get_mpz_t(), mb.get_mpz_t());
      results.push_back({Integer::floorDiv(a, b), q});
      results.push_back({Integer::floorMod(a, b), r});
    }
    for (const auto& [got, want] : results) {
      ASSERT_EQ(toMpz(got), want);
      ASSERT_EQ(got.toString(), want.get_str());
      // The form is checked against GMP's range test, independently of the value and text checks
      // above.
      ASSERT_EQ(got.isSmall(), want.fits_slong_p());
    }
    int want = cmp(ma, mb);
    // Only the sign of compare's result is relied on, so both sides are reduced to -1, 0 or 1
    // first.
    ASSERT_EQ((compare(a, b) > 0) - (compare(a, b) < 0), (want > 0) - (want < 0));
    ASSERT_EQ(a == b, ma == mb);
    // Stricter than the check of compare: sgn gives exactly -1, 0 or 1, and sign() must equal it.
    ASSERT_EQ(a.sign(), sgn(ma));
  }
}

TEST(IntegerTest, ExactAtLargeSize) {
  // Powers of 100 up and back down across the boundary.
  Integer x = 1;
  // Five steps give 10^10 and fifteen more 10^40. The boundary is crossed at the tenth step, from
  // 10^18, which fits in an int64_t, to 10^20, which doesn't.
  for (int i = 0; i < 5; ++i) x = x * 100;
  EXPECT_EQ(x.toString(), "10000000000");
  for (int i = 0; i < 15; ++i) x = x * 100;
  EXPECT_EQ(x.toString(), withZeros("1", 40));
  EXPECT_FALSE(x.isSmall());
  for (int i = 0; i < 20; ++i) x = Integer::floorDiv(x, 100);
  EXPECT_TRUE(x.isSmall());
  EXPECT_EQ(x, Integer(1));

  Integer f = 1;
  // Builds 70 factorial; 20 factorial is the last one that fits inline.
  for (int i = 2; i <= 70; ++i) f = f * i;
  EXPECT_EQ(f.toString(),
            "119785716699698917960727837216890987364589381425464258575553628646280095827898453196"
            "80000000000000000");
  EXPECT_EQ((-f).toString()[0], '-');
  // Going down, f is i factorial at the start of each step, so i divides it without remainder and
  // the floor quotient is exact.
  for (int i = 70; i >= 2; --i) {
    EXPECT_TRUE(Integer::floorMod(f, i).isZero());
    f = Integer::floorDiv(f, i);
  }
  EXPECT_EQ(f, Integer(1));
}

// The two big values lie one step outside the inline range, at kMax + 1 and kMin - 1, where a
// comparison by truncated low bits would go wrong.
TEST(IntegerTest, CompareBigWithSmall) {
  Integer big = num("9223372036854775808"), negBig = num("-9223372036854775809");
  EXPECT_GT(big, Integer(kMax));
  EXPECT_LT(negBig, Integer(kMin));
  EXPECT_LT(negBig, big);
  EXPECT_GT(big, negBig);
  EXPECT_LT(Integer(0), big);
  EXPECT_GT(Integer(0), negBig);
  EXPECT_EQ(big, num("9223372036854775808"));  // distinct objects, same value
  EXPECT_NE(big, num("9223372036854775809"));
  EXPECT_EQ(num("9223372036854775808") - 1, Integer(kMax));
}

TEST(IntegerTest, CopiesShareAndOutliveTheOriginal) {
  // On the heap so that it can be destroyed while its copies are still in use.
  Integer* a = new Integer(num("123456789012345678901234567890"));
  Integer b = *a;
  Integer c;
  c = b;
  // The reference makes the next line a real self-assignment without writing `c = c`, which
  // compilers warn about.
  Integer& same = c;
  c = same;  // self-assignment keeps the value
  delete a;
  EXPECT_EQ(b.toString(), "123456789012345678901234567890");
  EXPECT_EQ(c, b);
  Integer d = std::move(c);
  EXPECT_EQ(d, b);
  // Overwriting one holder must leave the value that d still holds untouched.
  b = Integer(5);
  EXPECT_EQ(d.toString(), "123456789012345678901234567890");
  Integer& alsoD = d;
  d = std::move(alsoD);  // self-move keeps the value
  EXPECT_EQ(d.toString(), "123456789012345678901234567890");
  d = Integer(7);
  EXPECT_TRUE(d.isSmall());
}

// Runs a Fibonacci-like sequence in Integer and GMP side by side. Each round drops an old value,
// which makes its block available for reuse, while kept and copies hold on to earlier values that
// must not change.
TEST(IntegerTest, ReusedBlocksNeverChangeLiveValues) {
  // Results take the blocks of freed values: a block must come back only when no copy is left.
  Integer a = num("98765432109876543210"), b = num("12345678901234567890");
  mpz_class ma("98765432109876543210"), mb("12345678901234567890");
  const Integer kept = a;
  std::vector<Integer> copies;
  for (int i = 0; i < 300; ++i) {
    Integer t = a + b;
    a = b;
    b = t;
    mpz_class mt = ma + mb;
    ma = mb;
    mb = mt;
    if (i % 50 == 0) copies.push_back(t);
    Integer back = t - t + Integer(i);  // a big intermediate whose result is inline again
    ASSERT_TRUE(back.isSmall());
    ASSERT_EQ(back, Integer(i));
  }
  EXPECT_EQ(toMpz(a), ma);
  EXPECT_EQ(toMpz(b), mb);
  EXPECT_EQ(kept.toString(), "98765432109876543210");
  // Replays the sequence from its start, because the copies are checked only after all later
  // rounds had a chance to overwrite them. They were taken at rounds 0, 50 and so on up to 250,
  // hence the index i / 50.
  mpz_class x("98765432109876543210"), y("12345678901234567890");
  for (int i = 0; i < 300; ++i) {
    mpz_class t = x + y;
    x = y;
    y = t;
    if (i % 50 == 0) {
      EXPECT_EQ(toMpz(copies[static_cast<std::size_t>(i / 50)]), t);
    }
  }
}

// GMP's allocation functions refusing blocks above a size by throwing, as a fuzz harness's do;
// they keep the blocks they handed out that are still allocated.
struct Refused {};
// SIZE_MAX refuses nothing; the test lowers it only around the operation it is trying.
std::size_t refuseAbove = SIZE_MAX;
// The set allocates through the C++ allocator, not through GMP, so its own bookkeeping is never
// refused or counted.
std::unordered_set<void*>& handedOut() {
  static std::unordered_set<void*> blocks;
  return blocks;
}
void* refusingAllocate(std::size_t size) {
  // Thrown before anything is allocated or recorded, so a refusal leaves the set as it was.
  if (size > refuseAbove) throw Refused{};
  void* p = std::malloc(size);
  handedOut().insert(p);
  return p;
}
void* refusingReallocate(void* old, std::size_t, std::size_t size) {
  // Refusing before realloc leaves the old block allocated and still owned by the caller.
  if (size > refuseAbove) throw Refused{};
  void* p = std::realloc(old, size);
  // Erase comes before insert because realloc may return the same address; the other order would
  // drop a live block from the set.
  handedOut().erase(old);
  handedOut().insert(p);
  return p;
}
void refusingFree(void* p, std::size_t) {
  handedOut().erase(p);
  std::free(p);
}

// Runs each operation under rising size caps, so that allocations are refused at different points
// inside it. A refusal must leave the operands unchanged and leak no block.
TEST(IntegerTest, RefusedAllocationsLeaveEveryValueWholeAndNothingBehind) {
  void* (*allocate)(std::size_t);
  void* (*reallocate)(void*, std::size_t, std::size_t);
  void (*release)(void*, std::size_t);
  mp_get_memory_functions(&allocate, &reallocate, &release);
  // Blocks from before this call may still reach refusingFree; erasing a pointer the set doesn't
  // hold does nothing.
  mp_set_memory_functions(refusingAllocate, refusingReallocate, refusingFree);
  {
    // These and the other values live in an inner scope, so they are destroyed before the blocks
    // are counted and while the replaced functions are still installed.
    const Integer a = num(withZeros("7", 3000)) + 1, b = num(withZeros("-3", 700)) - 1;
    const std::string digits(10000, '4'), aText = a.toString(), bText = b.toString();
    const std::vector<std::function<Integer()>> ops = {
        [&] { return a * b; },
        [&] { return b * b * b; },  // into a block of the cache too small for the product
        [&] { return a + b; },
        [&] { return a - b - b; },
        [&] { return -a; },
        [&] { return Integer::floorDiv(a, b); },
        [&] { return Integer::floorMod(a, b); },
        [&] { return Integer::mulPow10(b, 3000); },
        [&] { return Integer::fromDigits(digits); },
        [&] { return Integer(static_cast<std::int64_t>(a.toString().size())); },
    };
    int refused = 0;
    // Gives 500 caps, 0 to 11976 bytes, and so 5000 attempts over the ten operations.
    for (std::size_t cap = 0; cap < 12000; cap += 24) {
      for (const auto& op : ops) {
        refuseAbove = cap;
        try {
          Integer r = op();
          // Lifts the cap before r is used again, so that only op itself can be refused.
          refuseAbove = SIZE_MAX;
          r = r + r;  // a whole value
        } catch (const Refused&) {
          ++refused;
        }
      }
    }
    refuseAbove = SIZE_MAX;
    // Guards against passing without having tested anything, as would happen if the caps never
    // took effect.
    EXPECT_GT(refused, 100);
    EXPECT_EQ(a.toString(), aText);
    EXPECT_EQ(b.toString(), bText);
  }
  // Every block is freed but the few that the cache of freed blocks keeps for new results.
  EXPECT_LE(handedOut().size(), 4u);
  mp_set_memory_functions(allocate, reallocate, release);
}

// Leading zeros must not make a value big: the 40-digit text for 123 is still inline. The hex and
// octal rows meet the same boundary: 21 octal sevens are 63 one bits, which is kMax, and 1 with 21
// zeros is 2^63.
TEST(IntegerTest, FromDigits) {
  struct Case {
    const char* digits;
    int base;
    const char* want;
  } cases[] = {
      {"0", 10, "0"},
      {"0000000000000000000000000000000000000123", 10, "123"},
      {"0000000000000000000000000000000000000009223372036854775807", 10, "9223372036854775807"},
      {"9223372036854775808", 10, "9223372036854775808"},
      {"00000000000000000000000000000000000000100000000000000000000", 10, "100000000000000000000"},
      {"ff", 16, "255"},
      {"FF", 16, "255"},
      {"7fffffffffffffff", 16, "9223372036854775807"},
      {"8000000000000000", 16, "9223372036854775808"},
      {"FfFfFfFfFfFfFfFfFfFf", 16, "1208925819614629174706175"},
      {"777", 8, "511"},
      {"0777", 8, "511"},
      {"777777777777777777777", 8, "9223372036854775807"},
      {"1000000000000000000000", 8, "9223372036854775808"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.digits);
    Integer r = Integer::fromDigits(c.digits, c.base);
    EXPECT_EQ(r.toString(), c.want);
    expectCanonical(r);
  }
}

// Both conversions, the one that copies and the one that packs the digits two to a byte where
// they stand in a longer text, at odd and even lengths.
TEST(IntegerTest, FromDigitsAgreesWithGmpAtEveryLength) {
  std::mt19937_64 rng(7);
  for (int len = 1; len <= 60; ++len) {
    for (int base : {8, 10, 16, 36}) {
      std::string s;
      // Taking the remainder by base keeps to the digits valid in that base; the first may be
      // zero.
      for (int i = 0; i < len; ++i) s += "0123456789abcdefghijklmnopqrstuvwxyz"[rng() % base];
      SCOPED_TRACE(s);
      Integer r = Integer::fromDigits(s, base);
      EXPECT_EQ(toMpz(r), mpz_class(s, base));
      expectCanonical(r);
      // The digits start at index 3, after the space, bracket and minus sign. The sign lies
      // outside the given range, so the expected value is positive.
      Integer inText = Integer::fromDigitsOf(" (-" + s + ") ", 3, s.size(), base);
      EXPECT_EQ(toMpz(inText), mpz_class(s, base));
      expectCanonical(inText);
    }
  }
}

TEST(IntegerTest, TenMillionDigits) {
  // Both conversions go through GMP's subquadratic ones: a quadratic conversion would keep this
  // test running for many minutes.
  std::string s = withZeros("3", 9'999'999);
  // Leaves 4,999,999 digits after the 7, which is the exponent used in the sum below.
  s[5'000'000] = '7';
  Integer r = Integer::fromDigits(s);
  EXPECT_EQ(r.toString(), s);
  // Checks the value by arithmetic too, since two conversions with matching errors could still
  // give back the same text.
  EXPECT_EQ(r, Integer::mulPow10(3, 9'999'999) + Integer::mulPow10(7, 4'999'999));
}

// The rows sit around the inline limit: 9 * 10^18 fits and 10 * 10^18 doesn't. Zero stays an
// inline zero whatever the exponent.
TEST(IntegerTest, MulPow10) {
  struct Case {
    const char* a;
    unsigned long e;
    const char* want;
  } cases[] = {
      {"3", 0, "3"},
      {"3", 18, "3000000000000000000"},
      {"9", 18, "9000000000000000000"},
      {"10", 18, "10000000000000000000"},
      {"-9", 18, "-9000000000000000000"},
      {"-10", 18, "-10000000000000000000"},
      {"1", 19, "10000000000000000000"},
      {"-922337203685477580", 1, "-9223372036854775800"},
      {"9223372036854775808", 2, "922337203685477580800"},
      {"0", 1000000, "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + "e" + std::to_string(c.e));
    Integer r = Integer::mulPow10(num(c.a), c.e);
    EXPECT_EQ(r.toString(), c.want);
    expectCanonical(r);
  }
  std::string million = Integer::mulPow10(-1, 1000000).toString();
  EXPECT_EQ(million, withZeros("-1", 1000000));
}

// The text already in the string must survive, so each case starts from "x=" and expects the
// number after it.
TEST(IntegerTest, AppendDecimal) {
  struct Case {
    Integer v;
    const char* want;
  } cases[] = {
      {0, "0"},
      {-1, "-1"},
      {kMax, "9223372036854775807"},
      {kMin, "-9223372036854775808"},
      {num("-123456789012345678901234567890"), "-123456789012345678901234567890"},
      {num("99999999999999999999"), "99999999999999999999"},
      {num("10000000000000000000"), "10000000000000000000"},
  };
  for (const auto& c : cases) {
    std::string out = "x=";
    c.v.appendDecimal(out);
    EXPECT_EQ(out, std::string("x=") + c.want);
    EXPECT_EQ(c.v.toString(), c.want);
  }
}

}  // namespace
}  // namespace tabla
