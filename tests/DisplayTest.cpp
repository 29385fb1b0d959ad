/*
 * Checks how values and strings turn into display text, and that a value gives back what it was
 * built from. String tests build their input from character codes, so bytes that are awkward in a
 * literal can be named, and compare the result with a quoted, escaped form. A table covers chosen
 * bytes and pairs, while loops cover whole ranges of single bytes. The later tests append to text
 * already present, display each kind of value, and read fields back through the accessors.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "engine/ModEnvironment.h"
#include "tests/Numbers.h"

namespace tabla {
namespace {

// A text from character codes (0 to 255).
std::string bytes(std::initializer_list<int> codes) {
  std::string s;
  // Appending one char at a time keeps a zero byte as content, where building from a C string
  // would end at it.
  for (int c : codes) s += static_cast<char>(c);
  return s;
}

// Built with append: g++ 12 at -O3 gives a false -Wrestrict on a literal plus a temporary string.
std::string inQuotes(const std::string& inner) {
  std::string s = "\"";
  s.append(inner).append("\"");
  return s;
}

// The input is a std::string because it may hold zero bytes; the expected text is printable, so a
// C string is enough.
struct TextCase {
  std::string text;
  const char* want;
};

TEST(DisplayTest, ShowTextEscapes) {
  // The `\&` separator keeps neighbours apart: byte 233 then '5' would otherwise read as `\2335`,
  // and byte 14 then 'H' as `\SOH`, which is byte 1.
  const TextCase cases[] = {
      {"", R"("")"},
      {"abc", R"("abc")"},
      {" '~", R"(" '~")"},
      {bytes({34}), R"("\"")"},
      {bytes({92}), R"("\\")"},
      {bytes({0}), R"("\NUL")"},
      {bytes({1, 2, 3, 4, 5, 6}), R"("\SOH\STX\ETX\EOT\ENQ\ACK")"},
      {bytes({7, 8, 9, 10, 11, 12, 13}), R"("\a\b\t\n\v\f\r")"},
      {bytes({14}), R"("\SO")"},
      {bytes({15, 16, 17, 18, 19, 20, 21, 22, 23}), R"("\SI\DLE\DC1\DC2\DC3\DC4\NAK\SYN\ETB")"},
      {bytes({24, 25, 26, 27, 28, 29, 30, 31}), R"("\CAN\EM\SUB\ESC\FS\GS\RS\US")"},
      {bytes({127}), R"("\DEL")"},
      {bytes({128}), R"("\128")"},
      {bytes({233}), R"("\233")"},
      {bytes({255}), R"("\255")"},
      // Separator after a decimal escape: only before a digit.
      {bytes({233, '5'}), R"("\233\&5")"},
      {bytes({233, '5', '5'}), R"("\233\&55")"},
      {bytes({128, '0'}), R"("\128\&0")"},
      {bytes({255, '9'}), R"("\255\&9")"},
      {bytes({233, 'x'}), R"("\233x")"},
      {bytes({233, '/'}), R"("\233/")"},
      {bytes({233, ':'}), R"("\233:")"},
      {bytes({233, 233}), R"("\233\233")"},
      {bytes({233, 233, '1'}), R"("\233\233\&1")"},
      {bytes({233, 9}), R"("\233\t")"},
      {bytes({233, 92}), R"("\233\\")"},
      {bytes({'a', 233}), R"("a\233")"},
      // Separator after "\SO": only before "H".
      {bytes({14, 'H'}), R"("\SO\&H")"},
      {bytes({14, 'H', 'H'}), R"("\SO\&HH")"},
      {bytes({14, 14, 'H'}), R"("\SO\SO\&H")"},
      {bytes({14, 'h'}), R"("\SOh")"},
      {bytes({14, 'I'}), R"("\SOI")"},
      {bytes({14, '5'}), R"("\SO5")"},
      {bytes({14, 1}), R"("\SO\SOH")"},
      // Never after the other escapes.
      {bytes({1, 'H'}), R"("\SOHH")"},
      {bytes({0, '1'}), R"("\NUL1")"},
      {bytes({127, '5'}), R"("\DEL5")"},
      {bytes({127, 'H'}), R"("\DELH")"},
      {bytes({10, '5'}), R"("\n5")"},
      {bytes({15, 'H'}), R"("\SIH")"},
      {bytes({92, '5'}), R"("\\5")"},
      {bytes({34, 'H'}), R"("\"H")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(showText(c.text), c.want);
  }
}

TEST(DisplayTest, ShowTextRanges) {
  for (int c = 32; c <= 126; ++c) {
    // The quote (34) and the backslash (92) are the printable characters that do get escaped; the
    // table above covers them.
    if (c == 34 || c == 92) continue;
    EXPECT_EQ(showText(bytes({c})), inQuotes(bytes({c}))) << c;
  }
  for (int c = 128; c <= 255; ++c) {
    // The escape is the decimal code, so byte 200 must show as `"\200"`, quotes included.
    EXPECT_EQ(showText(bytes({c})), inQuotes(std::string(1, '\\').append(std::to_string(c)))) << c;
  }
}

TEST(DisplayTest, AppendKeepsWhatIsThere) {
  std::string out = "x ";
  appendText(out, bytes({0, 233, '7'}));
  EXPECT_EQ(out, R"(x "\NUL\233\&7")");
  out = "v=";
  appendVal(out, IntVal(Integer(-12)));
  EXPECT_EQ(out, "v=-12");
}

struct ValCase {
  Val v;
  std::string want;
};

TEST(DisplayTest, ShowVal) {
  // Ten digits followed by 90 zeros make a 100-digit number, far beyond 64 bits.
  Integer hundred = Integer::mulPow10(1234567890, 90);
  const ValCase cases[] = {
      {IntVal(0), "0"},
      {IntVal(-5), "-5"},
      {IntVal(hundred), withZeros("1234567890", 90)},
      {IntVal(-hundred), withZeros("-1234567890", 90)},
      {StrVal("abc"), R"("abc")"},
      {StrVal(bytes({'a', 0, 9})), R"("a\NUL\t")"},
      {FunVal("", "f", ""), "(lambda  f. (...)) "},
      {FunVal("x", "g\"\t", "y"), "(lambda  g\"\t. (...)) "},  // the name is not escaped
  };
  for (const auto& c : cases) {
    EXPECT_EQ(showVal(c.v), c.want);
  }
}

TEST(DisplayTest, ValuesKeepTheirFields) {
  // The zero byte in the middle shows whether the text is kept at full length.
  Val i = IntVal(Integer(42)), s = StrVal(bytes({'a', 0, 'b'})), f = FunVal("one", "two", "three");
  EXPECT_EQ(i.kind(), Val::Kind::Int);
  EXPECT_EQ(Val().kind(), Val::Kind::Int);
  EXPECT_EQ(Val().integer(), Integer(0));
  EXPECT_EQ(i.integer(), Integer(42));
  EXPECT_EQ(s.kind(), Val::Kind::Str);
  EXPECT_FALSE(s.isInt());
  EXPECT_EQ(s.text(), bytes({'a', 0, 'b'}));
  EXPECT_EQ(f.kind(), Val::Kind::Fun);
  EXPECT_EQ(f.funFirst(), "one");
  EXPECT_EQ(f.funName(), "two");
  EXPECT_EQ(f.funThird(), "three");
  Val copy = s;
  // Overwriting the source with an integer must leave the earlier copy's text untouched.
  s = i;
  EXPECT_EQ(copy.text(), bytes({'a', 0, 'b'}));
}

}  // namespace
}  // namespace tabla
