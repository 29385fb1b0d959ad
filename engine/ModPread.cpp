#include "engine/ModPread.h"

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "driver/ModConsole.h"
#include "engine/LoopCompiler.h"
#include "engine/ModPdeclnume.h"
#include "engine/ModPlet.h"

namespace tabla {

// The integer reading of a line

namespace {

using Status = ReadResult::Status;

// The largest exponent a decimal number may carry: 10^1000000 already has a million digits.
constexpr unsigned long kMaxExponent = 1000000;

bool isHexDigit(unsigned char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool isOctDigit(unsigned char c) {
  return c >= '0' && c <= '7';
}

class LineScanner {
 public:
  explicit LineScanner(std::string_view line) : s_(line) {}

  bool atEnd() const { return i_ == s_.size(); }
  bool peek(char c) const { return i_ < s_.size() && s_[i_] == c; }
  void skip() { ++i_; }
  void skipSpaces() {
    while (i_ < s_.size() && isSpace(static_cast<unsigned char>(s_[i_]))) ++i_;
  }
  // The longest run of characters satisfying pred, from here.
  template <class Pred>
  std::string_view run(Pred pred) {
    std::size_t start = i_;
    while (i_ < s_.size() && pred(static_cast<unsigned char>(s_[i_]))) ++i_;
    return s_.substr(start, i_ - start);
  }
  // True when the next two characters are '0' and c in either case, with a digit satisfying
  // pred right after them.
  template <class Pred>
  bool atPrefix(char c, Pred pred) const {
    return i_ + 2 < s_.size() && s_[i_] == '0' && (s_[i_ + 1] | 0x20) == c &&
           pred(static_cast<unsigned char>(s_[i_ + 2]));
  }
  void skipPrefix() { i_ += 2; }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
};

// A number as written: its digits in their base, a decimal exponent and its sign.
struct NumberText {
  std::string_view digits;
  int base = 10;
  unsigned long exponent = 0;
  bool negative = false;

  // The number, given the value of its digits.
  Integer value(Integer digitsValue) const {
    if (exponent > 0) digitsValue = Integer::mulPow10(digitsValue, exponent);
    if (negative) digitsValue = -digitsValue;
    return digitsValue;
  }
};

// exponent -> ("e"|"E") ["+"|"-"] digit+ ; a negative value rejects the line.
Status scanExponent(LineScanner& in, unsigned long& exponent) {
  in.skip();
  bool negative = in.peek('-');
  if (negative || in.peek('+')) in.skip();
  std::string_view digits = in.run(isDigit);
  if (digits.empty()) return Status::NotAnInteger;
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  if (digits == "0") return Status::Ok;
  if (negative) return Status::NotAnInteger;
  // Seven significant digits cover every value up to the bound without overflow.
  if (digits.size() > 7) return Status::TooLarge;
  unsigned long value = 0;
  for (char d : digits) value = value * 10 + static_cast<unsigned long>(d - '0');
  if (value > kMaxExponent) return Status::TooLarge;
  exponent = value;
  return Status::Ok;
}

// number -> "0" ("x"|"X") hexdigit+ | "0" ("o"|"O") octdigit+ | digit+ [exponent]
Status scanNumber(LineScanner& in, NumberText& number) {
  if (in.atPrefix('x', isHexDigit)) {
    in.skipPrefix();
    number.digits = in.run(isHexDigit);
    number.base = 16;
    return Status::Ok;
  }
  if (in.atPrefix('o', isOctDigit)) {
    in.skipPrefix();
    number.digits = in.run(isOctDigit);
    number.base = 8;
    return Status::Ok;
  }
  number.digits = in.run(isDigit);
  if (number.digits.empty()) return Status::NotAnInteger;
  // A point is either a fraction or left over: both reject the line.
  if (in.peek('.')) return Status::NotAnInteger;
  if (in.peek('e') || in.peek('E')) return scanExponent(in, number.exponent);
  return Status::Ok;
}

// line -> signed ; signed -> number | "-" number | "(" signed ")" ; blanks around every token.
// The parentheses are counted rather than recursed into, so that any depth is safe.
Status scanLine(std::string_view line, NumberText& number) {
  LineScanner in(line);
  in.skipSpaces();
  std::size_t open = 0;
  while (in.peek('(')) {
    in.skip();
    in.skipSpaces();
    ++open;
  }
  number.negative = in.peek('-');
  if (number.negative) {
    in.skip();
    in.skipSpaces();
  }
  Status status = scanNumber(in, number);
  // A too large exponent counts only on a line that is otherwise well formed.
  if (status == Status::NotAnInteger) return status;
  in.skipSpaces();
  while (open > 0 && in.peek(')')) {
    in.skip();
    in.skipSpaces();
    --open;
  }
  if (open > 0 || !in.atEnd()) return Status::NotAnInteger;
  return status;
}

}  // namespace

ReadResult readInteger(std::string_view line) {
  NumberText number;
  if (Status status = scanLine(line, number); status != Status::Ok) return {status, {}};
  return {Status::Ok, number.value(Integer::fromDigits(number.digits, number.base))};
}

// ---------------------------------------------------------------------------------------------
// The read statement

namespace {
// A message that shows the line whole: built in one piece, beside the line and no other copy.
[[noreturn]] void failOnLine(std::string_view what, std::string_view line) {
  std::string message(what);
  appendText(message, line);
  fatalError(message);
}

// One line of standard input as an integer; every failure here ends the process. A long line
// costs memory: it is converted without a copy and goes before the number is finished.
constexpr std::size_t kShortDigits = 64;

Val readValue() {
  std::string line;
  if (!readLine(line)) fatalError("<stdin>: hGetLine: end of file");
  NumberText number;
  switch (scanLine(line, number)) {
    case Status::Ok:
      break;
    case Status::NotAnInteger:
      failOnLine("not an integer: ", line);
    case Status::TooLarge:
      failOnLine("number too large: ", line);
  }
  // A short number is converted from the line as it stands; a long one in the line's own room,
  // which then holds nothing else.
  if (number.digits.size() <= kShortDigits) {
    return IntVal(number.value(Integer::fromDigits(number.digits, number.base)));
  }
  std::size_t from = number.digits.data() - line.data(), size = number.digits.size();
  return IntVal(number.value(Integer::fromDigitsOf(std::move(line), from, size, number.base)));
}

struct ReadLine final : Node {
  Val run(EvalIO&) override { return readValue(); }
};

struct ReadIndex final : Node, Compilable {
  ReadIndex(std::string_view name, Action index) : vector(vectorName(name)), index(index) {}
  VectorName vector;
  bool ownsMemory() const { return tabla::ownsMemory(vector.tail); }
  Action index;
  Val run(EvalIO& io) override {
    Key key = elementKey(vector, index->run(io));
    if (!io.tack(key)) throwError("Variabila indexata nedefinita (3) :" + std::string(vector.name));
    return storeAndLog(io, key, readValue());
  }
  void optimize() override { index = MachineBuilder::expression(index); }
};
}  // namespace

Action reade(std::string_view name) {
  return attrib2(name, makeAction<ReadLine>());
}

Action readvindex(std::string_view name, Action index) {
  return makeAction<ReadIndex>(name, index);
}

Parser<Action> pread(Parser<Action> pexpr) {
  auto element = build(seq(tok('['), pexpr, pblanks(), tok(']'), pblanks()),
                       [](Action index) { return std::optional<Action>(index); });
  return label(build(seq(try_(string(myread7)), pblanks(), identifier(), pblanks(),
                         orElse(element, succeed(std::optional<Action>()))),
                     [](std::string_view name, std::optional<Action> index) {
                       return index ? readvindex(name, *index) : reade(name);
                     }),
               "Instructiune de citire.");
}

}  // namespace tabla
