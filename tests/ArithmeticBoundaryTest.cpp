// The operators on inline integers (applySmall, which the compiled programs take) against the
// unbounded Integer arithmetic of the plain nodes, on every pair of boundary values: applySmall
// gives exactly Integer's result, or declines exactly when that result is no int64 (or the divisor
// is 0). Integer itself is checked against 128-bit arithmetic, which holds every result of these
// operands, and must be inline exactly when its value fits.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/Instructions.h"
#include "engine/Integer.h"
#include "tests/Numbers.h"
#include "tests/Wide.h"

namespace tabla {
namespace {

constexpr Wide kTwo32 = Wide(1) << 32;

// The inline boundaries, then values one and two past them, which only Integer takes (every
// product of two of them still fits in 128 bits).
const std::vector<Wide> kSmall = {kMin, kMin + 1, -kTwo32, -3,     -2,       -1,  0,
                                  1,    2,        3,       kTwo32, kMax - 1, kMax};
const std::vector<Wide> kBig = {Wide{kMin} - 2, Wide{kMin} - 1, Wide{kMax} + 1, Wide{kMax} + 2};

bool fits(Wide v) {
  return v >= kMin && v <= kMax;
}

Integer integer(Wide v) {
  if (fits(v)) return static_cast<std::int64_t>(v);
  return num(decimal(v));
}

struct Operator {
  const char* name;
  OpCode code;
  Wide (*expected)(Wide a, Wide b);
  Integer (*apply)(const Integer& a, const Integer& b);
  bool divides;  // a zero divisor is the caller's fault: applySmall declines, Integer is not asked
};

void PrintTo(const Operator& op, std::ostream* os) {
  *os << op.name;
}

const Operator kOperators[] = {
    {"Add", OpCode::Add, [](Wide a, Wide b) { return a + b; },
     [](const Integer& a, const Integer& b) { return a + b; }, false},
    {"Sub", OpCode::Sub, [](Wide a, Wide b) { return a - b; },
     [](const Integer& a, const Integer& b) { return a - b; }, false},
    {"Mul", OpCode::Mul, [](Wide a, Wide b) { return a * b; },
     [](const Integer& a, const Integer& b) { return a * b; }, false},
    {"Div", OpCode::Div, floorDiv, Integer::floorDiv, true},
    {"Mod", OpCode::Mod, floorMod, Integer::floorMod, true},
    {"Eq", OpCode::Eq, [](Wide a, Wide b) { return Wide(a == b); },
     [](const Integer& a, const Integer& b) { return Integer(a == b); }, false},
    {"Ne", OpCode::Ne, [](Wide a, Wide b) { return Wide(a != b); },
     [](const Integer& a, const Integer& b) { return Integer(a != b); }, false},
    {"Lt", OpCode::Lt, [](Wide a, Wide b) { return Wide(a < b); },
     [](const Integer& a, const Integer& b) { return Integer(a < b); }, false},
    {"Le", OpCode::Le, [](Wide a, Wide b) { return Wide(a <= b); },
     [](const Integer& a, const Integer& b) { return Integer(a <= b); }, false},
    {"Gt", OpCode::Gt, [](Wide a, Wide b) { return Wide(a > b); },
     [](const Integer& a, const Integer& b) { return Integer(a > b); }, false},
    {"Ge", OpCode::Ge, [](Wide a, Wide b) { return Wide(a >= b); },
     [](const Integer& a, const Integer& b) { return Integer(a >= b); }, false},
};

class ArithmeticBoundary : public ::testing::TestWithParam<Operator> {};

TEST_P(ArithmeticBoundary, InlineOperatorAgreesWithInteger) {
  const Operator& op = GetParam();
  std::vector<Wide> values = kSmall;
  values.insert(values.end(), kBig.begin(), kBig.end());
  for (Wide a : values) {
    for (Wide b : values) {
      SCOPED_TRACE(decimal(a) + " " + op.name + " " + decimal(b));
      const bool small = fits(a) && fits(b);
      std::int64_t r = 0;
      if (op.divides && b == 0) {
        if (small) {
          EXPECT_FALSE(applySmall(op.code, static_cast<std::int64_t>(a), 0, r));
        }
        continue;
      }
      const Wide want = op.expected(a, b);
      const Integer got = op.apply(integer(a), integer(b));
      EXPECT_EQ(got.toString(), decimal(want));
      EXPECT_EQ(got.isSmall(), fits(want));
      if (!small) continue;
      const bool taken =
          applySmall(op.code, static_cast<std::int64_t>(a), static_cast<std::int64_t>(b), r);
      EXPECT_EQ(taken, fits(want)) << "applySmall " << (taken ? "took" : "declined") << " it";
      if (taken) {
        EXPECT_EQ(decimal(r), decimal(want));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Operators, ArithmeticBoundary, ::testing::ValuesIn(kOperators),
                         [](const ::testing::TestParamInfo<Operator>& info) {
                           return std::string(info.param.name);
                         });

// A result that leaves the inline range is big, and the operation that undoes it brings it back
// inline, equal to where it started.
TEST(ArithmeticBoundaryTransitions, OverflowingResultsComeBackInline) {
  for (Wide a : kSmall) {
    for (Wide b : kSmall) {
      SCOPED_TRACE(decimal(a) + ", " + decimal(b));
      const Integer x = integer(a), y = integer(b);
      const Integer sum = x + y;
      EXPECT_EQ(sum.isSmall(), fits(a + b));
      const Integer back = sum - y;
      EXPECT_TRUE(back.isSmall());
      EXPECT_EQ(back, x);
      const Integer difference = x - y;
      EXPECT_EQ(difference.isSmall(), fits(a - b));
      EXPECT_EQ(difference + y, x);
      EXPECT_TRUE((difference + y).isSmall());
      if (b == 0) continue;
      const Integer product = x * y;
      EXPECT_EQ(product.isSmall(), fits(a * b));
      const Integer quotient = Integer::floorDiv(product, y);
      EXPECT_TRUE(quotient.isSmall());
      EXPECT_EQ(quotient, x);
      EXPECT_TRUE(Integer::floorMod(product, y).isZero());
    }
  }
}

}  // namespace
}  // namespace tabla
