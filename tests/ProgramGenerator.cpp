#include "tests/ProgramGenerator.h"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "tests/Wide.h"

namespace tabla {
namespace {

__extension__ typedef unsigned __int128 UWide;

constexpr Wide kTwo63 = Wide{1} << 63;
constexpr Wide kTwo64 = Wide{1} << 64;

// The variables that the first assignments give a value and that any statement may assign; the
// plain names of elements among them, each defined there too (w0 and w3 with the elements
// w[0] to w[7], w12 also as w[12] and w1[2], v12 as v[12] and v1[2], v1 as v[1]).
constexpr const char* kValueNames[] = {"a", "b", "c", "d", "x", "y"};
constexpr const char* kAliasNames[] = {"w0", "w3", "w12", "v1", "v12"};
// The elements known to exist from the start, as an expression reads them.
constexpr const char* kDefinedElements[] = {"w[0]",  "w[3]",  "w[7]",  "w[12]",
                                            "w1[2]", "v[12]", "v1[2]", "v[1]"};
// Elements that the first assignments define or not, each with an index of another kind:
// negative, scattered, beyond 64 bits, at the ends of the 64-bit range, of a vector whose name
// ends in a digit.
constexpr const char* kExtraElements[] = {"w[0 - 1]",
                                          "w[1000]",
                                          "w[100000000000000000000]",
                                          "v1[0 - 2]",
                                          "w[18446744073709551616]",
                                          "w[9223372036854775807]",
                                          "w[0 - 9223372036854775808]"};
// The vectors that element assignments write into (w1[2] is w[12]).
constexpr const char* kVectors[] = {"w", "w", "w", "v", "w1", "v1"};
// The loop counters, one for each depth of loops, and the names of their limits; nothing else
// assigns them.
constexpr const char* kCounters[] = {"i", "j", "k"};
constexpr int kLoopDepth = 3;
// Names that nothing assigns, for evaluation errors; q0 is the one element of the vector q.
constexpr const char* kUndefined[] = {"u", "nimic", "w_1"};

// The most passes of the loops nested in one another, multiplied, and of one loop.
constexpr int kPassBudget = 400;
constexpr int kMostPasses = 20;

constexpr const char* kRelations[] = {"==", "!=", "#", "<", "<=", ">", ">="};

// The literals of numbers: mostly small, then the edges of 32 and 64 bits and beyond.
constexpr const char* kSmallNumbers[] = {"0", "1", "2", "3", "4", "5", "6", "7", "9", "10", "12"};
constexpr const char* kLargeNumbers[] = {"255",
                                         "65536",
                                         "2147483647",
                                         "2147483648",
                                         "4294967295",
                                         "4294967296",
                                         "3037000499",
                                         "3037000500",
                                         "4611686018427387904",
                                         "9223372036854775806",
                                         "9223372036854775807",
                                         "9223372036854775808",
                                         "9223372036854775809",
                                         "18446744073709551615",
                                         "18446744073709551616",
                                         "18446744073709551617",
                                         "100000000000000000000",
                                         "340282366920938463463374607431768211456"};
// Divisors that are never 0, and the moduli that bound a stored product.
constexpr const char* kDivisors[] = {"1",
                                     "2",
                                     "3",
                                     "7",
                                     "10",
                                     "1000000007",
                                     "4294967296",
                                     "9223372036854775807",
                                     "9223372036854775808",
                                     "18446744073709551616"};
constexpr const char* kModuli[] = {"97",
                                   "1000000007",
                                   "4294967296",
                                   "9223372036854775807",
                                   "9223372036854775808",
                                   "18446744073709551629"};

// Lines that read as integers, and lines that are refused.
constexpr const char* kNumberLines[] = {"0",
                                        "7",
                                        "-3",
                                        "42",
                                        "  12 ",
                                        "- 5",
                                        "(-8)",
                                        "( - 42 )",
                                        "((3))",
                                        "0x2a",
                                        "-0x1F",
                                        "0X10",
                                        "0o17",
                                        "4e3",
                                        "1E2",
                                        "1e19",
                                        "2e30",
                                        "6\r",
                                        "9223372036854775807",
                                        "9223372036854775808",
                                        "-9223372036854775808",
                                        "-9223372036854775809",
                                        "18446744073709551616",
                                        "123456789012345678901234567890"};
constexpr const char* kRefusedLines[] = {"+5",  "x",   "",    "4.2", "1e1000001", "0x",
                                         "--1", "1 2", "0o9", "5-",  "()",        "1e-1"};

// The characters of a text literal.
constexpr char kTextCharacters[] =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 \n[]_:=-%,!?$.@;`";

// SplitMix64: a small generator whose sequence is the same on every machine.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
    z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
    return z ^ (z >> 31);
  }
  // A number in [0, n), n > 0.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  int between(int lo, int hi) { return lo + static_cast<int>(below(hi - lo + 1)); }
  Wide between(Wide lo, Wide hi) {
    const UWide span = static_cast<UWide>(hi - lo) + 1;
    const UWide r = (static_cast<UWide>(next()) << 64) | next();
    return lo + static_cast<Wide>(span == 0 ? r : r % span);
  }
  bool percent(int p) { return below(100) < static_cast<std::size_t>(p); }
  template <class T, std::size_t N>
  const T& pick(const T (&items)[N]) {
    return items[below(N)];
  }
  const char* pick(std::initializer_list<const char*> items) {
    return items.begin()[below(items.size())];
  }

 private:
  std::uint64_t state_;
};

// An integer as the program writes it: a literal, or 0 minus one.
std::string sumLiteral(Wide v) {
  return v < 0 ? "0 - " + decimal(-v) : decimal(v);
}
std::string factorLiteral(Wide v) {
  return v < 0 ? "(0 - " + decimal(-v) + ")" : decimal(v);
}

// The values of a loop's counter: before each pass and after the last one, strictly rising or
// falling; its first value and its step, an expression of it.
struct Sequence {
  std::vector<Wide> values;
  std::string start, step;
  bool rising() const { return values.size() < 2 || values[1] > values[0]; }
  std::size_t passes() const { return values.size() - 1; }
};

// What the program stops on, when it is made to stop on an error.
enum class Failure { None, Uninitialised, MissingElement, ZeroDivisor };

class Generator {
 public:
  explicit Generator(std::uint64_t seed) : rnd_(seed) {}
  GeneratedProgram program();

 private:
  // Blanks where none are needed, and where at least one is.
  std::string blank();
  std::string gap();
  std::string textLiteral();

  // Expressions, from the loosest level to the tightest. A factor is `bounded` when it is a
  // constant or a loop counter, whose values stay within 128 bits.
  std::string expression(int depth);
  std::string comparison(int depth);
  std::string sum(int depth);
  std::string term(int depth);
  std::string factor(int depth, bool& bounded);
  std::string simple();
  // Notes a product, which a stored value must not take unbounded: see `stored`.
  void multiplied(bool leftBounded, bool rightBounded);
  std::string number();
  std::string divisor(int depth);
  std::string variable(bool& counter);
  std::string element(int depth);
  std::string elementIndex(int depth, bool& stable);
  // The value an assignment stores: reduced modulo a constant when, inside a loop, it multiplies
  // two operands that are not bounded (a few such products are left alone outside loops).
  std::string stored(int depth);
  std::string assignable();

  // Statements; a list may come out of one (a loop with its counter's first value).
  std::vector<std::string> statement(int depth);
  std::vector<std::string> statements(int depth, int most);
  std::string command(int depth);  // one command: several make a block
  std::string block(const std::vector<std::string>& items);
  std::string list(const std::vector<std::string>& items);  // pentru's commands
  std::string conditional(int depth);
  std::vector<std::string> loop(int depth);
  Sequence sequence(const std::string& counter, int passes);
  std::string condition(const std::string& counter, const Sequence& s, bool until,
                        const std::string& limitName, std::string& limitValue);
  std::string useOf(const std::string& operand);
  std::string failing(const std::string& counter, Wide value);
  std::string failingAtTop();
  std::vector<std::string> prelude();
  std::string input();
  std::string numberLine();

  Random rnd_;
  int left_ = 0;                                 // statements still to write
  int multiplier_ = 1;                           // the passes of the loops around, multiplied
  int reads_ = 0;                                // the most lines the reads may take
  bool product_ = false;                         // see `stored`
  int unboundedProducts_ = 0;                    // left alone outside loops
  std::vector<std::string> counters_;            // of the loops around, the innermost last
  std::vector<std::string> extras_;              // the extra elements defined at the start
  std::vector<std::vector<std::string>> known_;  // per block: elements written before
  Failure failure_ = Failure::None;              // still to be placed
  int failurePass_ = 0;                          // on which pass of a loop
};

std::string Generator::blank() {
  static const char* const kBlanks[] = {"", "", "", " ", " ", " ", " ", "\n", "  ", "\t"};
  return rnd_.pick(kBlanks);
}

std::string Generator::gap() {
  static const char* const kGaps[] = {" ", " ", " ", " ",  " ",     " ",
                                      " ", " ", " ", "\n", " \n  ", "\t"};
  return rnd_.pick(kGaps);
}

std::string Generator::textLiteral() {
  std::string text = "\"";
  for (int n = rnd_.between(0, 10); n > 0; --n) {
    text += kTextCharacters[rnd_.below(sizeof kTextCharacters - 1)];
  }
  return text + "\"";
}

// ---------------------------------------------------------------------------------------------
// Expressions

std::string Generator::expression(int depth) {
  std::string s = rnd_.percent(10) ? "!" : "";
  if (!s.empty()) s += blank();
  return s + comparison(depth);
}

std::string Generator::comparison(int depth) {
  std::string s = sum(depth);
  int relations = rnd_.percent(75) ? 0 : rnd_.percent(80) ? 1 : 2;
  for (; relations > 0; --relations) {
    s += blank() + rnd_.pick(kRelations) + blank() + sum(depth);
  }
  return s;
}

std::string Generator::sum(int depth) {
  std::string s = term(depth);
  int terms = rnd_.percent(40) ? 0 : rnd_.percent(60) ? 1 : rnd_.between(2, 4);
  for (; terms > 0; --terms) s += blank() + (rnd_.percent(55) ? "+" : "-") + blank() + term(depth);
  return s;
}

std::string Generator::term(int depth) {
  bool bounded;
  std::string s = factor(depth, bounded);
  bool leftBounded = bounded;
  int factors = rnd_.percent(65) ? 0 : rnd_.percent(75) ? 1 : 2;
  for (; factors > 0; --factors) {
    std::size_t op = rnd_.below(10);
    if (op < 6) {
      std::string right = factor(depth, bounded);
      multiplied(leftBounded, bounded);
      leftBounded = leftBounded && bounded;
      s += blank() + "*" + right;
    } else {
      s += blank() + (op < 8 ? "/" : "%") + divisor(depth);
      leftBounded = false;
    }
  }
  return s;
}

std::string Generator::factor(int depth, bool& bounded) {
  bounded = false;
  std::size_t kind = rnd_.below(100);
  if (depth >= 3) kind = kind % 70;
  if (kind < 30) {
    bounded = true;
    return number();
  }
  if (kind < 60) return variable(bounded) + blank();
  if (kind < 75) return element(depth) + blank();
  return "(" + blank() + expression(depth + 1) + ")" + blank();
}

// One operator on two variables or constants: the form that the optimised nodes and the
// compiled loops fuse into one step.
std::string Generator::simple() {
  static const char* const kOperators[] = {
      "+", "+", "-", "*", "/", "%", "==", "!=", "#", "<", "<=", ">", ">="};
  const std::string op = rnd_.pick(kOperators);
  bool leftBounded = true, rightBounded = true;
  std::string left = rnd_.percent(75) ? variable(leftBounded) : number();
  if (op == "/" || op == "%") return left + blank() + op + divisor(3);
  std::string right = rnd_.percent(70) ? variable(rightBounded) : number();
  if (op == "*") {
    multiplied(leftBounded, rightBounded);
    return left + blank() + op + right;
  }
  return left + blank() + op + blank() + right;
}

void Generator::multiplied(bool leftBounded, bool rightBounded) {
  if (leftBounded || rightBounded) return;
  if (counters_.empty() && unboundedProducts_ < 4) {
    ++unboundedProducts_;
  } else {
    product_ = true;
  }
}

std::string Generator::number() {
  std::string n = rnd_.percent(70) ? rnd_.pick(kSmallNumbers) : rnd_.pick(kLargeNumbers);
  if (rnd_.percent(20)) return "(0 - " + n + ")" + blank();
  return n + blank();
}

// Never 0, but for a variable, which may hold 0 (a fatal error then).
std::string Generator::divisor(int depth) {
  std::size_t kind = rnd_.below(100);
  if (kind < 70) return std::string(rnd_.pick(kDivisors)) + blank();
  if (kind < 96) {
    return "((" + expression(depth + 1) + ") %" + std::to_string(rnd_.between(2, 12)) + " + 1)" +
           blank();
  }
  bool bounded;
  return variable(bounded) + blank();
}

std::string Generator::variable(bool& counter) {
  std::size_t kind = rnd_.below(100);
  counter = !counters_.empty() && kind < 35;
  if (counter) return counters_[rnd_.below(counters_.size())];
  if (kind < 82) return rnd_.pick(kValueNames);
  return rnd_.pick(kAliasNames);
}

// An element that exists: one defined at the start, one written earlier in this block, or an
// element of w from 0 to 7 at a computed index.
std::string Generator::element(int depth) {
  std::size_t kind = rnd_.below(100);
  const std::vector<std::string>& known = known_.back();
  if (kind < 25 && !known.empty()) return known[rnd_.below(known.size())];
  if (kind < 40 && !extras_.empty()) return extras_[rnd_.below(extras_.size())];
  if (kind < 60) {
    std::string e = rnd_.pick(kDefinedElements);
    if (rnd_.percent(20)) e.insert(e.find('['), blank());
    return e;
  }
  bool bounded;
  std::string index = factor(depth + 1, bounded);
  return std::string("w") + blank() + "[" + blank() + index + "%" +
         std::to_string(rnd_.between(1, 8)) + blank() + "]";
}

// The index of an element assignment; `stable` when it reads only counters and constants, so
// that it names the same element until the loop around steps on.
std::string Generator::elementIndex(int depth, bool& stable) {
  stable = true;
  std::string counter = counters_.empty() ? "" : counters_[rnd_.below(counters_.size())];
  switch (rnd_.below(counter.empty() ? 5 : 10)) {
    case 0:
      return std::to_string(rnd_.between(0, 15));
    case 1:
      return rnd_.pick({"1000", "65536", "12345678", "4294967296"});
    case 2:
      return "0 - " + std::to_string(rnd_.between(1, 15));
    case 3:
      return rnd_.pick({"100000000000000000000", "18446744073709551616", "9223372036854775808",
                        "0 - 9223372036854775809", "9223372036854775807"});
    case 4:
      stable = false;
      return expression(depth + 1);
    case 5:
    case 6:
      return counter;
    case 7:
      return counter + blank() + (rnd_.percent(50) ? "+ " : "- ") +
             std::to_string(rnd_.between(1, 20));
    case 8:
      return counter + blank() + "*" + rnd_.pick({"2", "1000", "18446744073709551616"});
    default:
      return counter + " + 9223372036854775807";
  }
}

std::string Generator::stored(int depth) {
  product_ = false;
  std::string e = rnd_.percent(40) ? simple() : expression(depth);
  if (!product_) return e;
  return "(" + blank() + e + ")" + blank() + "%" + rnd_.pick(kModuli);
}

std::string Generator::assignable() {
  return rnd_.percent(80) ? rnd_.pick(kValueNames) : rnd_.pick(kAliasNames);
}

// ---------------------------------------------------------------------------------------------
// Statements

std::vector<std::string> Generator::statement(int depth) {
  --left_;
  std::size_t kind = rnd_.below(100);
  const bool nests = depth < 5 && left_ > 1;
  if (kind >= 60 && !nests) kind %= 60;
  if (kind < 20) return {"fie" + gap() + assignable() + blank() + "=" + blank() + stored(0)};
  if (kind < 30) {
    bool stable;
    std::string vector = rnd_.pick(kVectors);
    std::string index = elementIndex(0, stable);
    std::string target = vector + "[" + index + "]";
    std::string s = "fie" + gap() + vector + blank() + "[" + blank() + index + blank() + "]" +
                    blank() + "=" + blank() + stored(0);
    if (stable) known_.back().push_back(target);
    return {s};
  }
  if (kind < 43) return {"scrie" + gap() + (rnd_.percent(25) ? simple() : expression(0))};
  if (kind < 47) return {"text" + blank() + textLiteral()};
  if (kind < 55) {
    reads_ += multiplier_;
    if (rnd_.percent(70)) return {"citeste" + gap() + assignable()};
    std::string e = element(0);
    const char afterBracket = e[e.find('[') + 1];
    if (afterBracket == ' ' || afterBracket == '\n' || afterBracket == '\t') {
      e = rnd_.pick(kDefinedElements);  // a read's index starts right after "["
    }
    return {"citeste" + gap() + e};
  }
  if (kind < 60) {
    if (failure_ != Failure::None && counters_.empty() && rnd_.percent(30)) {
      failure_ = Failure::None;
      return {failingAtTop()};
    }
    return {"text" + blank() + textLiteral()};
  }
  if (kind < 68) return {block(statements(depth + 1, 4))};
  if (kind < 80) return {conditional(depth)};
  if (static_cast<int>(counters_.size()) < kLoopDepth && multiplier_ * 2 <= kPassBudget) {
    return loop(depth);
  }
  return {conditional(depth)};
}

std::vector<std::string> Generator::statements(int depth, int most) {
  std::vector<std::string> items;
  known_.push_back(known_.back());
  for (int n = rnd_.between(1, std::max(1, std::min(most, left_))); n > 0; --n) {
    for (std::string& s : statement(depth)) items.push_back(std::move(s));
  }
  known_.pop_back();
  return items;
}

std::string Generator::command(int depth) {
  known_.push_back(known_.back());
  std::vector<std::string> items = statement(depth + 1);
  known_.pop_back();
  return items.size() == 1 ? items[0] : block(items);
}

std::string Generator::block(const std::vector<std::string>& items) {
  std::string s = "{" + blank();
  for (std::size_t n = 0; n < items.size(); ++n) {
    if (n > 0) s += blank() + (rnd_.percent(60) ? "," : ";") + blank();
    s += items[n];
  }
  return s + blank() + (rnd_.percent(20) ? ";}" : "}");
}

std::string Generator::list(const std::vector<std::string>& items) {
  std::string s;
  for (std::size_t n = 0; n < items.size(); ++n) {
    if (n > 0) s += blank() + "," + blank();
    s += items[n];
  }
  return s;
}

std::string Generator::conditional(int depth) {
  std::string test = rnd_.percent(30) ? simple() : expression(0);
  std::string s =
      "daca" + blank() + "(" + blank() + test + blank() + ")" + blank() + "atunci" + gap();
  std::string then = command(depth);
  if (rnd_.percent(50)) {
    // An altfel belongs to the innermost daca: one that ends the first command (in a loop's body,
    // say) would take it, so that command is a block.
    if (then[0] != '{') then = "{" + then + "}";
    return s + then + gap() + "altfel" + gap() + command(depth);
  }
  return s + then;
}

// A loop of one of the four kinds over the counter of its depth; the statements that start it
// come first.
std::vector<std::string> Generator::loop(int depth) {
  const std::string counter = kCounters[counters_.size()];
  const std::string limitName = "l" + counter;
  const int room = std::min(kMostPasses, kPassBudget / multiplier_);
  int passes = rnd_.percent(10) ? 0 : rnd_.percent(15) ? 1 : rnd_.between(2, std::max(2, room));
  Sequence seq = sequence(counter, std::min(passes, room));
  passes = static_cast<int>(seq.passes());
  const std::size_t kind = rnd_.below(4);  // cat timp, executa, repeta, pentru

  // The statements that run before the loop: in pentru's initial part, the ones other than the
  // counter's come first, so that a loop among them, which has the same counter, runs before the
  // counter starts.
  std::vector<std::string> before;
  if (kind == 3 && rnd_.percent(30)) before = statements(depth + 1, 2);
  std::vector<std::string> start = {"fie" + gap() + counter + blank() + "=" + blank() + seq.start};

  // A failure placed in the condition or the body, on the chosen pass.
  int at = failurePass_ == 2 ? rnd_.between(2, std::max(2, passes)) : failurePass_;
  const bool fails = failure_ != Failure::None && rnd_.percent(40) && at <= passes;
  const bool inCondition =
      fails && (failure_ != Failure::Uninitialised) && (at == passes || rnd_.percent(30));
  const bool inBody = fails && !inCondition && at < passes;

  std::string limitValue;
  std::string cond = condition(counter, seq, kind == 2, limitName, limitValue);
  if (!limitValue.empty()) {
    start.push_back("fie" + gap() + limitName + blank() + "=" + blank() + limitValue);
  }
  if (inCondition) {
    std::string v = sumLiteral(seq.values[at]);
    cond += failure_ == Failure::MissingElement
                ? " + q[" + counter + " == " + v + "]"
                : " + 0 /(" + counter + " - " + factorLiteral(seq.values[at]) + ")";
    failure_ = Failure::None;
  }
  if (rnd_.percent(50)) std::swap(start.front(), start.back());

  counters_.push_back(counter);
  const int saved = multiplier_;
  multiplier_ *= std::max(1, passes);
  const std::string stepStatement = "fie" + gap() + counter + blank() + "=" + blank() + seq.step;
  const bool stepFirst = kind != 3 && rnd_.percent(25);
  std::vector<std::string> body;
  if (kind != 3 || rnd_.percent(60)) body = statements(depth + 1, 5);
  if (inBody) {
    // the counter's value in the body on that pass
    Wide v = seq.values[at + (stepFirst ? 1 : 0)];
    body.insert(body.begin() + static_cast<std::ptrdiff_t>(rnd_.below(body.size() + 1)),
                failing(counter, v));
    failure_ = Failure::None;
  }
  std::string result;
  if (kind == 3) {
    std::vector<std::string> step = {stepStatement};
    if (rnd_.percent(30)) {
      std::vector<std::string> more = statements(depth + 1, 2);
      step.insert(rnd_.percent(50) ? step.begin() : step.end(), more.begin(), more.end());
    }
    before.insert(before.end(), start.begin(), start.end());
    std::string command = body.empty()                           ? "scrie" + gap() + counter
                          : body.size() == 1 && rnd_.percent(50) ? body[0]
                                                                 : block(body);
    result = "pentru" + blank() + "(" + blank() + list(before) + blank() + ";" + blank() + cond +
             blank() + ";" + blank() + list(step) + blank() + ")" + blank() + command;
    counters_.pop_back();
    multiplier_ = saved;
    return {result};
  }
  if (stepFirst) {
    body.insert(body.begin(), stepStatement);
  } else {
    body.push_back(stepStatement);
  }
  std::string command = body.size() == 1 && rnd_.percent(50) ? body[0] : block(body);
  const std::string test = blank() + "(" + blank() + cond + blank() + ")";
  if (kind == 0) {
    result = "cat timp" + test + blank() + command;
  } else if (kind == 1) {
    result = "executa" + gap() + command + gap() + "atat" + gap() + "cat" + test;
  } else {
    result = "repeta" + gap() + command + gap() + (rnd_.percent(70) ? "pina" : "pana") + gap() +
             "cand" + test;
  }
  counters_.pop_back();
  multiplier_ = saved;
  start.push_back(result);
  if (rnd_.percent(30)) return {block(start)};
  return start;
}

Sequence Generator::sequence(const std::string& counter, int passes) {
  Sequence s;
  std::size_t kind = rnd_.below(10);
  if (kind < 6) {
    // Added to or taken from, from a small start or from near an end of the 64-bit range or of
    // 64 bits unsigned, so that the counter crosses it.
    static const Wide kSteps[] = {
        1, 1, 1, 2, 3, 7, Wide{1} << 62, Wide{6917529027641081856}, Wide{1000000000000000000} * 10};
    const Wide step = rnd_.pick(kSteps);
    const bool up = rnd_.percent(50);
    Wide start;
    if (rnd_.percent(35)) {
      start = rnd_.between(-5, 5);
    } else {
      static const Wide kEdges[] = {kTwo63, -kTwo63, kTwo64, -kTwo64};
      const Wide edge = rnd_.pick(kEdges);
      const Wide span = step * (passes + 1);
      start = up ? edge - rnd_.between(Wide{0}, span) : edge + rnd_.between(Wide{0}, span);
    }
    for (int p = 0; p <= passes; ++p) s.values.push_back(start + (up ? step : -step) * p);
    s.start = sumLiteral(start);
    if (up) {
      s.step = counter + blank() +
               (rnd_.percent(80) ? "+ " + decimal(step) : "- " + factorLiteral(-step));
    } else {
      s.step = counter + blank() + "- " + decimal(step);
    }
    return s;
  }
  if (kind < 8) {
    // Multiplied, across 64 bits from a small start or from near the end of the range.
    static const Wide kStarts[] = {1,         2, 3, 7, (Wide{1} << 31) + 1, (Wide{1} << 61) + 3,
                                   3037000499};
    static const Wide kFactors[] = {2, 3, 10, Wide{1} << 32};
    Wide v = rnd_.pick(kStarts) * (rnd_.percent(70) ? 1 : -1);
    const Wide factor = rnd_.pick(kFactors);
    s.start = sumLiteral(v);
    for (int p = 0; p <= passes; ++p) {
      s.values.push_back(v);
      if (v > (Wide{1} << 90) || v < -(Wide{1} << 90)) break;  // the next one within 128 bits
      v *= factor;
    }
    s.step = counter + blank() + "*" + decimal(factor);
    return s;
  }
  // Divided, from beyond 64 bits down into the range, or from below it up towards -1.
  static const Wide kStarts[] = {kTwo64, kTwo63, Wide{100000000000000000} * 1000, Wide{1} << 70,
                                 1000};
  static const Wide kDivisorsOf[] = {2, 3, 10, Wide{1} << 32};
  Wide v = rnd_.pick(kStarts) + rnd_.between(0, 100);
  if (rnd_.percent(30)) v = -v;
  const Wide d = rnd_.pick(kDivisorsOf);
  s.start = sumLiteral(v);
  s.values.push_back(v);
  for (int p = 0; p < passes; ++p) {
    Wide next = floorDiv(v, d);
    if (next == v) break;
    s.values.push_back(v = next);
  }
  s.step = counter + blank() + "/" + decimal(d);
  return s;
}

// The condition of a loop that holds before every pass and not after the last one (for repeta,
// `until`, the other way round), in one of many forms; a limit may be a variable given its
// value before the loop (`limitValue`).
std::string Generator::condition(const std::string& c, const Sequence& s, bool until,
                                 const std::string& limitName, std::string& limitValue) {
  const bool up = s.rising();
  const std::size_t n = s.passes();
  const Wide last = s.values[n];
  // A strict limit: the counter is past it (below it for a rising one) before every pass, and
  // not after the last.
  Wide limit;
  if (n == 0) {
    limit = up ? rnd_.between(last - 3, last) : rnd_.between(last, last + 3);
  } else {
    const Wide before = s.values[n - 1];
    std::size_t choice = rnd_.below(3);
    if (up) {
      limit = choice == 0 ? last : choice == 1 ? before + 1 : rnd_.between(before + 1, last);
    } else {
      limit = choice == 0 ? last : choice == 1 ? before - 1 : rnd_.between(last, before - 1);
    }
  }
  const Wide weak = up ? limit - 1 : limit + 1;
  // The relations as the loop goes on; for repeta, which stops when its condition holds, each
  // one becomes its opposite.
  std::string lt = up ? "<" : ">", gt = up ? ">" : "<", le = up ? "<=" : ">=",
              ge = up ? ">=" : "<=", ne = rnd_.percent(50) ? "#" : "!=", eq = "==";
  if (until) {
    std::swap(lt, ge);
    std::swap(gt, le);
    std::swap(ne, eq);
  }
  auto b = [this] { return blank(); };
  const std::string L = sumLiteral(limit), Lf = factorLiteral(limit), W = sumLiteral(weak),
                    end = sumLiteral(last);
  switch (rnd_.below(10)) {
    case 0:
      return c + b() + lt + b() + L;
    case 1:
      return L + b() + gt + b() + c;
    case 2:
      return c + b() + le + b() + W;
    case 3:
      return W + b() + ge + b() + c;
    case 4:
      return c + b() + ne + b() + end;
    case 5:
      return "!" + b() + c + b() + ge + b() + L;
    case 6:
      return "!" + b() + "(" + c + b() + ge + b() + L + ")";
    case 7:
      return c + b() + "-" + b() + Lf + b() + lt + b() + "0";
    case 8:
      return "(" + c + b() + lt + b() + L + ")" + b() + "==" + b() + "1";
    default:
      limitValue = L;
      return c + b() + lt + b() + limitName;
  }
}

// A statement that uses an operand which fails, in one of several ways.
std::string Generator::useOf(const std::string& operand) {
  switch (rnd_.below(5)) {
    case 0:
      return "scrie " + operand;
    case 1:
      return "fie a = b + " + operand;
    case 2:
      return "fie w[" + operand + "] = 1";
    case 3:
      return "daca (" + operand + " > 0) atunci scrie 1";
    default:
      reads_ += multiplier_;
      return "citeste w[(" + operand + ") %8]";
  }
}

// A statement of a loop's body that stops the program when the counter has the given value.
std::string Generator::failing(const std::string& c, Wide value) {
  const std::string v = sumLiteral(value), vf = factorLiteral(value);
  switch (failure_) {
    case Failure::Uninitialised: {
      // an undefined variable fails on every pass: only that pass reads it
      const std::string u = useOf(rnd_.pick(kUndefined));
      if (rnd_.percent(50)) return "daca (" + c + " == " + v + ") atunci " + u;
      return "daca (" + c + " # " + v + ") atunci scrie 0 altfel " + u;
    }
    case Failure::MissingElement:
      return useOf(rnd_.percent(50) ? "q[" + c + " == " + v + "]" : "q[" + v + " == " + c + "]");
    default:
      switch (rnd_.below(3)) {
        case 0:
          return useOf("a /(" + c + " - " + vf + ")");
        case 1:
          return useOf("b %(" + c + " - " + vf + ")");
        default:
          return useOf("1 /(" + vf + " - " + c + ")");
      }
  }
}

std::string Generator::failingAtTop() {
  switch (failure_) {
    case Failure::Uninitialised:
      return useOf(rnd_.pick(kUndefined));
    case Failure::MissingElement:
      return useOf(rnd_.pick({"q[1]", "w[777777]"}));
    default:
      return useOf(rnd_.pick({"a /0", "b %(c - c)", "1 /(a - a)"}));
  }
}

// The assignments that give every variable and element that statements read a value.
std::vector<std::string> Generator::prelude() {
  std::vector<std::string> items;
  auto constant = [this] {
    if (rnd_.percent(70)) return number();
    return "(" + number() + (rnd_.percent(50) ? "- " : "+ ") + number() + ")";
  };
  for (const char* name : kValueNames) {
    if (rnd_.percent(10)) {
      items.push_back(std::string("citeste ") + name);
      ++reads_;
    } else {
      items.push_back(std::string("fie ") + name + " = " + constant());
    }
  }
  if (rnd_.percent(30)) {
    items.push_back("pentru (fie i = 0; i < 8; fie i = i + 1) fie w[i] = i *" + number());
  } else {
    for (int k = 0; k < 8; ++k) {
      const std::string n = std::to_string(k);
      items.push_back(rnd_.percent(70) ? "fie w[" + n + "] = " + constant()
                                       : "fie w" + n + " = " + constant());
    }
  }
  items.push_back(rnd_.pick({"fie w12 = ", "fie w[12] = ", "fie w1[2] = "}) + constant());
  items.push_back(rnd_.pick({"fie v12 = ", "fie v[12] = ", "fie v1[2] = "}) + constant());
  items.push_back(rnd_.pick({"fie v1 = ", "fie v[1] = "}) + constant());
  items.push_back(rnd_.pick({"fie q0 = 0", "fie q[0] = 0"}));
  for (const char* e : kExtraElements) {
    if (!rnd_.percent(40)) continue;
    extras_.push_back(e);
    items.push_back(std::string("fie ") + e + " = " + constant());
  }
  // Shuffled, but for the loop over w, whose counter must not be clobbered: it has none.
  for (std::size_t n = items.size(); n > 1; --n) std::swap(items[n - 1], items[rnd_.below(n)]);
  return items;
}

std::string Generator::numberLine() {
  if (rnd_.percent(60)) return std::to_string(rnd_.between(-20, 100));
  return rnd_.pick(kNumberLines);
}

// Enough lines for every read, or too few, or one of them refused.
std::string Generator::input() {
  std::size_t kind = rnd_.below(100);
  int lines = reads_ + rnd_.between(0, 2);
  int refused = -1;
  if (kind < 10 && reads_ > 0) lines = rnd_.between(0, reads_ - 1);
  if (kind >= 90 && reads_ > 0) refused = rnd_.between(0, reads_ - 1);
  std::string in;
  for (int n = 0; n < lines; ++n) {
    in += n == refused ? rnd_.pick(kRefusedLines) : numberLine();
    if (n + 1 < lines || rnd_.percent(90)) in += "\n";
  }
  return in;
}

GeneratedProgram Generator::program() {
  known_.push_back({});
  std::vector<std::string> items = prelude();
  const std::size_t preludeEnd = items.size();
  std::size_t kind = rnd_.below(100);
  failure_ = kind < 50   ? Failure::None
             : kind < 65 ? Failure::Uninitialised
             : kind < 80 ? Failure::MissingElement
                         : Failure::ZeroDivisor;
  failurePass_ = rnd_.between(0, 2);  // the first, the second or a later one
  left_ = rnd_.between(6, 30);
  while (left_ > 0) {
    for (std::string& s : statement(0)) items.push_back(std::move(s));
  }
  if (failure_ != Failure::None) {
    // not placed in a loop: somewhere at the top
    const int at = rnd_.between(static_cast<int>(preludeEnd), static_cast<int>(items.size()));
    items.insert(items.begin() + at, failingAtTop());
  }
  GeneratedProgram g;
  g.program = block(items);
  if (rnd_.percent(50)) g.program += "\n";
  g.input = input();
  return g;
}

}  // namespace

GeneratedProgram generateProgram(std::uint64_t seed) {
  return Generator(seed).program();
}

}  // namespace tabla
