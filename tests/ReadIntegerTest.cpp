/*
 * Pins down which lines readInteger accepts as an integer, the value each one gives, and which of
 * two refusals the others get: NotAnInteger for a malformed line, TooLarge for a well-formed one
 * whose exponent is out of bounds. Short lines sit in tables whose rows go one by one through a
 * shared checking helper. Lines of a million characters or more are built in code and checked
 * directly, because their results need cheaper comparisons or shorter failure messages. The tests
 * share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/ModPread.h"

namespace tabla {
namespace {

using Status = ReadResult::Status;

struct LineCase {
  std::string line;
  Status status;
  std::string value;  // decimal, when Ok
};

// A status mismatch makes ASSERT_EQ return from this helper alone: the value check is skipped, but
// the caller's loop still goes on to its remaining rows. The line is printed because every row
// fails at the same source position.
void expectReads(const LineCase& c) {
  ReadResult r = readInteger(c.line);
  ASSERT_EQ(r.status, c.status) << "line \"" << c.line << "\"";
  if (c.status == Status::Ok) {
    EXPECT_EQ(r.value.toString(), c.value) << "line \"" << c.line << "\"";
  }
}

// A minus sign may stand inside parentheses but not in front of them, so "(-42)" reads and "-(42)"
// does not. After 0x, an e is a digit and not an exponent: 0x1e3 is 256 + 224 + 3 = 483.
TEST(ReadIntegerTest, LineForms) {
  const LineCase cases[] = {
      {"42", Status::Ok, "42"},
      {"0042", Status::Ok, "42"},
      {"  42  ", Status::Ok, "42"},
      {"\t42\t", Status::Ok, "42"},
      {"-42", Status::Ok, "-42"},
      {"- 42", Status::Ok, "-42"},
      {"(-42)", Status::Ok, "-42"},
      {"( - 42 )", Status::Ok, "-42"},
      {"((42))", Status::Ok, "42"},
      {"0x2a", Status::Ok, "42"},
      {"0X2A", Status::Ok, "42"},
      {"0o52", Status::Ok, "42"},
      {"0O52", Status::Ok, "42"},
      {"-0x2a", Status::Ok, "-42"},
      {"4e1", Status::Ok, "40"},
      {"4E1", Status::Ok, "40"},
      {"4e+1", Status::Ok, "40"},
      {"4e0", Status::Ok, "4"},
      {"4e-0", Status::Ok, "4"},
      {"0x1e3", Status::Ok, "483"},
      {"42\r", Status::Ok, "42"},
      {"", Status::NotAnInteger, ""},
      {"   ", Status::NotAnInteger, ""},
      {"+42", Status::NotAnInteger, ""},
      {"--42", Status::NotAnInteger, ""},
      {"- -42", Status::NotAnInteger, ""},
      {"-(42)", Status::NotAnInteger, ""},
      {"4.2", Status::NotAnInteger, ""},
      {"42.", Status::NotAnInteger, ""},
      {"4.2e1", Status::NotAnInteger, ""},
      {"42e-1", Status::NotAnInteger, ""},
      {"4 2", Status::NotAnInteger, ""},
      {"42x", Status::NotAnInteger, ""},
      {"x", Status::NotAnInteger, ""},
      {"4,2", Status::NotAnInteger, ""},
      {"1_000", Status::NotAnInteger, ""},
      {"0x", Status::NotAnInteger, ""},
      {"0x2g", Status::NotAnInteger, ""},
      {"0b101", Status::NotAnInteger, ""},
      {"(42", Status::NotAnInteger, ""},
      {"42)", Status::NotAnInteger, ""},
  };
  for (const LineCase& c : cases) expectReads(c);
}

TEST(ReadIntegerTest, BlanksParenthesesAndNumberTokens) {
  // Two literals are split on purpose. A hex escape takes in every hex digit after it, so "\xA0"
  // must end before "42"; likewise "\0" followed by 2 would be a single octal escape. The explicit
  // length 3 keeps the zero byte from ending the string.
  const LineCase cases[] = {
      // Every whitespace byte, 0xA0 included, around the tokens.
      {" \t\n\v\f\r\xA0( \xA0-\t7\r)\xA0\r", Status::Ok, "-7"},
      {"\xA0"
       "42",
       Status::Ok, "42"},
      {"(((( 5 ) ) ))", Status::Ok, "5"},
      {"((-0x10))", Status::Ok, "-16"},
      {"-0", Status::Ok, "0"},
      {"0o17", Status::Ok, "15"},
      {"0xFFFFFFFFFFFFFFFFFF", Status::Ok, "4722366482869645213695"},
      {"123456789012345678901234567890", Status::Ok, "123456789012345678901234567890"},
      {"-9223372036854775808", Status::Ok, "-9223372036854775808"},
      {"12e20", Status::Ok, "1200000000000000000000"},
      {"0e999", Status::Ok, "0"},
      // A number is one token: no blank inside it.
      {"0 x2a", Status::NotAnInteger, ""},
      {"4 e1", Status::NotAnInteger, ""},
      {"4e 1", Status::NotAnInteger, ""},
      {"4e", Status::NotAnInteger, ""},
      {"4e+", Status::NotAnInteger, ""},
      {"4e+-1", Status::NotAnInteger, ""},
      {"4e1.5", Status::NotAnInteger, ""},
      {"0x2a.", Status::NotAnInteger, ""},
      {"0o8", Status::NotAnInteger, ""},
      {"0o", Status::NotAnInteger, ""},
      {"-", Status::NotAnInteger, ""},
      {"()", Status::NotAnInteger, ""},
      {"(42))", Status::NotAnInteger, ""},
      {"((42)", Status::NotAnInteger, ""},
      {"(4)2", Status::NotAnInteger, ""},
      {"- (42)", Status::NotAnInteger, ""},
      {"42\n42", Status::NotAnInteger, ""},
      {std::string("4\0"
                   "2",
                   3),
       Status::NotAnInteger, ""},
  };
  for (const LineCase& c : cases) expectReads(c);
}

// The largest exponent accepted is 1000000, judged by its value and not its length: leading zeros
// do not count, so 0000000000005 is 5. The 26-digit exponents would not fit in 64 bits.
TEST(ReadIntegerTest, ExponentBound) {
  const LineCase cases[] = {
      {"1e0000000000005", Status::Ok, "100000"},
      {"1e-0000000000000000000", Status::Ok, "1"},
      {"1e1000001", Status::TooLarge, ""},
      {"1e00000000001000001", Status::TooLarge, ""},
      {"1e99999999999999999999999999", Status::TooLarge, ""},
      {"(-1E+9999999)", Status::TooLarge, ""},
      // A negative exponent rejects the line whatever its size.
      {"1e-99999999999999999999999999", Status::NotAnInteger, ""},
      // The bound applies to a line that is otherwise well formed.
      {"1e1000001)", Status::NotAnInteger, ""},
      {"1e1000001 x", Status::NotAnInteger, ""},
  };
  for (const LineCase& c : cases) expectReads(c);

  // Exactly at the bound, the number is still built in full: a minus, a 1 and a million zeros.
  ReadResult r = readInteger("-1e1000000");
  ASSERT_EQ(r.status, Status::Ok);
  std::string digits = r.value.toString();
  EXPECT_TRUE(digits == "-1" + std::string(1000000, '0')) << digits.substr(0, 20);
}

TEST(ReadIntegerTest, TenMillionDigits) {
  std::string digits;
  for (int i = 0; i < 1000000; ++i) digits += "1234567890";
  // Makes the first block of ten digits differ from the 999,999 others, so a result with its
  // blocks out of order cannot match.
  digits[0] = '9';
  ReadResult r = readInteger(" (" + digits + ") ");
  ASSERT_EQ(r.status, Status::Ok);
  // Compared as a flag: a failure would otherwise print ten million digits.
  std::string back = r.value.toString();
  EXPECT_TRUE(back == digits) << back.size() << " digits, starting " << back.substr(0, 20);

  r = readInteger("-0x" + std::string(1000000, 'f'));
  ASSERT_EQ(r.status, Status::Ok);
  // A million f digits are 16^1000000 - 1, just as ff is 0x100 - 1 = 255. Comparing integers
  // avoids a conversion to decimal.
  EXPECT_TRUE(r.value == -(Integer::fromDigits("1" + std::string(1000000, '0'), 16) - 1));
}

// A reader that recursed once per parenthesis would need a million nested calls here.
TEST(ReadIntegerTest, MillionParenthesesDoNotOverflowTheStack) {
  const std::string open(1000000, '('), close(1000000, ')');
  ReadResult r = readInteger(open + "-1" + close);
  ASSERT_EQ(r.status, Status::Ok);
  EXPECT_EQ(r.value, Integer(-1));
  // One closing parenthesis is dropped, leaving 999,999 against a million opening ones, so the
  // imbalance shows only at the very end of the line.
  EXPECT_EQ(readInteger(open + "1" + close.substr(1)).status, Status::NotAnInteger);
  EXPECT_EQ(readInteger(open).status, Status::NotAnInteger);
}

}  // namespace
}  // namespace tabla
