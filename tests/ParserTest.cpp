#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Chainl.h"
#include "engine/ModParser.h"

namespace tabla {
namespace {

// What running a parser on a text gives: success, how many characters it consumed, and the
// report of its error (the pending error on success).
struct Result {
  bool ok;
  std::size_t consumed;
  std::string report;
  bool operator==(const Result&) const = default;
};
void PrintTo(const Result& r, std::ostream* os) {
  *os << (r.ok ? "ok" : "error") << ", consumed " << r.consumed << ", report "
      << testing::PrintToString(r.report);
}

const unsigned char* bytesOf(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

template <class P>
Result run(const P& p, std::string_view text, ValueOf<P>* value = nullptr) {
  const unsigned char* b = bytesOf(text);
  Input in{b, b, b + text.size()};
  ValueOf<P> v{};
  ParseError err;
  bool ok = p(in, v, err);
  if (value) *value = std::move(v);
  return {ok, static_cast<std::size_t>(in.cur - b), parseReport(err, b)};
}

// One table row: a parser (its value dropped), the text, and the expected run.
struct Case {
  template <class P>
  Case(P parser, std::string_view text, Result want)
      : p(skip(std::move(parser))), text(text), want(std::move(want)) {}
  Parser<Unit> p;
  std::string_view text;
  Result want;
};
void runCases(const std::vector<Case>& cases) {
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "case " << i << ", text "
                                    << testing::PrintToString(std::string(cases[i].text)));
    EXPECT_EQ(run(cases[i].p, cases[i].text), cases[i].want);
  }
}

constexpr bool kOk = true, kFail = false;

TEST(ParserChoice, ConsumedFailureEndsChoiceAndEmptyFailuresAccumulate) {
  runCases({
      // "ab" consumes the a: "ac" is never tried.
      {orElse(string("ab"), string("ac")),
       "ac",
       {kFail, 1, "(line 1, column 1):\nunexpected \"c\"\nexpecting \"ab\""}},
      {orElse(try_(string("ab")), string("ac")),
       "ac",
       {kOk, 2, "(line 1, column 3):unknown parse error"}},
      {choice(char_('a'), char_('b'), char_('c')),
       "d",
       {kFail, 0, "(line 1, column 1):\nunexpected \"d\"\nexpecting \"a\", \"b\" or \"c\""}},
      // A consumed failure in the middle drops the messages gathered before it.
      {choice(tok('a'), string("bc"), tok('b')),
       "bd",
       {kFail, 1, "(line 1, column 1):\nunexpected \"d\"\nexpecting \"bc\""}},
      // A consuming success drops them too.
      {choice(char_('a'), char_('b')), "b", {kOk, 1, "(line 1, column 2):unknown parse error"}},
      // An empty success after empty failures keeps their messages as its pending error.
      {orElse(skip(char_('a')), succeed(Unit{})),
       "x",
       {kOk, 0, "(line 1, column 1):\nunexpected \"x\"\nexpecting \"a\""}},
      // An empty success decides the choice: the later alternative is not tried.
      {orElse(succeed(Unit{}), skip(char_('x'))),
       "x",
       {kOk, 0, "(line 1, column 1):unknown parse error"}},
  });
}

TEST(ParserChoice, ValueOfTheAlternativeThatSucceeded) {
  unsigned char c = 0;
  EXPECT_TRUE(run(choice(char_('a'), char_('b'), char_('c')), "cab", &c).ok);
  EXPECT_EQ(c, 'c');
}

TEST(ParserTry, RestoresPositionAndMakesConsumedFailureEmpty) {
  runCases({
      // The error moves back to where try started, keeping its messages.
      {try_(seq(char_('a'), char_('b'))),
       "ax",
       {kFail, 0, "(line 1, column 1):\nunexpected \"x\"\nexpecting \"b\""}},
      {try_(seq(char_('\n'), char_('a'))),
       "\nb",
       {kFail, 0, "(line 1, column 1):\nunexpected \"b\"\nexpecting \"a\""}},
      // Now empty, the failure lets the next alternative run and joins its messages; the first
      // unexpected item is the try'd one even though the character there is another.
      {orElse(skip(try_(seq(char_('a'), char_('b')))), tok('z')),
       "ax",
       {kFail, 0, "(line 1, column 1):\nunexpected \"x\"\nexpecting \"b\" or \"z\""}},
      {orElse(try_(seq(char_('a'), char_('b'))), seq(char_('a'), char_('c'))),
       "ac",
       {kOk, 2, "(line 1, column 3):unknown parse error"}},
      {orElse(try_(seq(char_('a'), char_('b'))), seq(char_('a'), char_('c'))),
       "ax",
       {kFail, 1, "(line 1, column 2):\nunexpected \"x\"\nexpecting \"c\""}},
      // Other outcomes stand.
      {try_(string("ab")), "abc", {kOk, 2, "(line 1, column 3):unknown parse error"}},
      {try_(char_('a')), "b", {kFail, 0, "(line 1, column 1):\nunexpected \"b\"\nexpecting \"a\""}},
  });
}

TEST(ParserLabel, ReplacesExpectedItemsOnlyWhenNothingWasConsumed) {
  runCases({
      {label(char_('a'), "A"),
       "b",
       {kFail, 0, "(line 1, column 1):\nunexpected \"b\"\nexpecting A"}},
      // Every expected item goes, the unexpected ones stay.
      {label(choice(tok('a'), string("bc")), "ab"),
       "c",
       {kFail, 0, "(line 1, column 1):\nunexpected \"c\"\nexpecting ab"}},
      {label(seq(pblanks(), char_('a')), "L"),
       "x",
       {kFail, 0, "(line 1, column 1):\nunexpected \"x\"\nexpecting L"}},
      // An empty label leaves only the unexpected item.
      {label(char_('a'), ""), "b", {kFail, 0, "(line 1, column 1):\nunexpected \"b\""}},
      // A consumed failure keeps its own expectations.
      {label(seq(char_('a'), char_('b')), "AB"),
       "ax",
       {kFail, 1, "(line 1, column 2):\nunexpected \"x\"\nexpecting \"b\""}},
      // Empty success: the pending messages are relabelled, an empty pending error stays empty.
      {label(pblanks(), "blanks"),
       "x",
       {kOk, 0, "(line 1, column 1):\nunexpected \"x\"\nexpecting blanks"}},
      {label(succeed(Unit{}), "L"), "x", {kOk, 0, "(line 1, column 1):unknown parse error"}},
      {label(pblanks(), "blanks"),
       "  x",
       {kOk, 2, "(line 1, column 3):\nunexpected \"x\"\nexpecting space"}},
      // The label of a later empty failure comes after the pending items of the blanks.
      {seq(pblanks(), skip(label(char_('a'), "A"))),
       " x",
       {kFail, 1, "(line 1, column 2):\nunexpected \"x\"\nexpecting space or A"}},
  });
}

TEST(ParserSequence, PendingErrorMergedBeforeEmptyFailureAndDroppedAfterConsuming) {
  runCases({
      {many(char_('a')), "aab", {kOk, 2, "(line 1, column 3):\nunexpected \"b\"\nexpecting \"a\""}},
      {many(char_('a')),
       "",
       {kOk, 0, "(line 1, column 1):\nunexpected end of input\nexpecting \"a\""}},
      // A run that fails after consuming fails the repetition.
      {many(string("ab")),
       "aba",
       {kFail, 3, "(line 1, column 3):\nunexpected end of input\nexpecting \"ab\""}},
      {seq(pblanks(), tok('x')),
       "y",
       {kFail, 0, "(line 1, column 1):\nunexpected \"y\"\nexpecting space or \"x\""}},
      // Two empty steps in a row: all pending items, in order.
      {seq(skip(many(char_('a'))), pblanks(), tok('x')),
       "ab",
       {kFail, 1, "(line 1, column 2):\nunexpected \"b\"\nexpecting \"a\", space or \"x\""}},
      // Dropped once the x is consumed.
      {seq(pblanks(), tok('x'), tok('z')),
       "  xy",
       {kFail, 3, "(line 1, column 4):\nunexpected \"y\"\nexpecting \"z\""}},
      // An empty success at the end carries the pending error forward.
      {seq(tok('a'), pblanks()),
       "ab",
       {kOk, 1, "(line 1, column 2):\nunexpected \"b\"\nexpecting space"}},
      {bind(pblanks(), [](Unit) { return tok('x'); }),
       "y",
       {kFail, 0, "(line 1, column 1):\nunexpected \"y\"\nexpecting space or \"x\""}},
      {bind(skip(many(char_('a'))), [](Unit) { return tok('b'); }),
       "ab",
       {kOk, 2, "(line 1, column 3):unknown parse error"}},
      {bind(skip(many(char_('a'))), [](Unit) { return tok('b'); }),
       "ac",
       {kFail, 1, "(line 1, column 2):\nunexpected \"c\"\nexpecting \"a\" or \"b\""}},
      // bind builds the next parser from the value: here the same character again.
      {bind(letter(), [](unsigned char c) { return char_(c); }),
       "qq",
       {kOk, 2, "(line 1, column 3):unknown parse error"}},
      {bind(letter(), [](unsigned char c) { return char_(c); }),
       "qr",
       {kFail, 1, "(line 1, column 2):\nunexpected \"r\"\nexpecting \"q\""}},
      {skipMany(char_('a')),
       "aa",
       {kOk, 2,
        "(line 1, column 3):\nunexpected end of input\nexpecting \"a\""}},  // The run that ends a
                                                                            // repetition gives the
                                                                            // pending error alone;
                                                                            // the pending error of
                                                                            // the
      // run before it is not kept.
      {many(seq(letter(), pblanks())),
       "a b!",
       {kOk, 3, "(line 1, column 4):\nunexpected \"!\"\nexpecting letter"}},
  });
}

TEST(ParserRepetition, Many1FailsLikeItsItem) {
  runCases({
      {many1(digit()), "x", {kFail, 0, "(line 1, column 1):\nunexpected \"x\"\nexpecting digit"}},
      {many1(digit()), "12x", {kOk, 2, "(line 1, column 3):\nunexpected \"x\"\nexpecting digit"}},
      {many1(string("ab")),
       "ax",
       {kFail, 1, "(line 1, column 1):\nunexpected \"x\"\nexpecting \"ab\""}},
      {many1(string("ab")),
       "abax",
       {kFail, 3, "(line 1, column 3):\nunexpected \"x\"\nexpecting \"ab\""}},
      {skipMany1(digit()),
       "",
       {kFail, 0, "(line 1, column 1):\nunexpected end of input\nexpecting digit"}},
      {pblanks1(), "x", {kFail, 0, "(line 1, column 1):\nunexpected \"x\"\nexpecting space"}},
      {pblanks1(),
       " \tx",
       {kOk, 2,
        "(line 1, column 9):\nunexpected \"x\"\nexpecting space"}},  // The first item's pending
                                                                     // error counts only when the
                                                                     // repetition after it consumes
                                                                     // nothing.
      {many1(seq(letter(), pblanks())),
       "a!",
       {kOk, 1, "(line 1, column 2):\nunexpected \"!\"\nexpecting space or letter"}},
      {many1(seq(letter(), pblanks())),
       "a b!",
       {kOk, 3, "(line 1, column 4):\nunexpected \"!\"\nexpecting letter"}},
  });
}

TEST(ParserRepetition, ValuesInInputOrder) {
  std::vector<unsigned char> v;
  EXPECT_TRUE(run(many(alphaNum()), "a1b!", &v).ok);
  EXPECT_EQ(v, (std::vector<unsigned char>{'a', '1', 'b'}));
  EXPECT_TRUE(run(many1(digit()), "907", &v).ok);
  EXPECT_EQ(v, (std::vector<unsigned char>{'9', '0', '7'}));
  std::string_view s;
  EXPECT_EQ(run(span(seq(letter(), skipMany(alphaNum()))), "x12 y", &s).consumed, 3u);
  EXPECT_EQ(s, "x12");
}

// A small arithmetic grammar: numbers with trailing blanks, joined by "-" with trailing blanks.
using BinOp = int (*)(int, int);
auto number() {
  return build(seq(span(many1(digit())), pblanks()),
               [](std::string_view s) { return std::stoi(std::string(s)); });
}
auto minus() {
  return build(seq(tok('-'), pblanks()), [] { return BinOp{[](int a, int b) { return a - b; }}; });
}

TEST(ParserChainl, LeftFold) {
  struct {
    std::string_view text;
    int value;
    std::size_t consumed;
  } const cases[] = {{"8-4-2", 2, 5}, {"8 - 4 - 2 ", 2, 10}, {"100-10-5-1)", 84, 10}, {"7", 7, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    int v = 0;
    EXPECT_EQ(run(chainl1(number(), minus()), c.text, &v).consumed, c.consumed);
    EXPECT_EQ(v, c.value);
  }
}

TEST(ParserChainl, OperandIsMandatoryAndOperatorErrorsCount) {
  auto dashDash =
      build(string("--"), [](Unit) { return BinOp{[](int a, int b) { return a - b; }}; });
  auto juxtaposed = succeed(BinOp{[](int a, int b) { return a * 10 + b; }});
  auto digitValue = build(digit(), [](unsigned char c) { return c - '0'; });
  runCases({
      // The operator's pending "space" comes before the operand's expectations.
      {chainl1(number(), minus()),
       "8-",
       {kFail, 2, "(line 1, column 3):\nunexpected end of input\nexpecting space or digit"}},
      {chainl1(number(), minus()),
       "8- x",
       {kFail, 3, "(line 1, column 4):\nunexpected \"x\"\nexpecting space or digit"}},
      // No operator: the chain ends with the pending items of the item and of the operator.
      {chainl1(number(), minus()),
       "8 x",
       {kOk, 2, "(line 1, column 3):\nunexpected \"x\"\nexpecting space or \"-\""}},
      {chainl1(number(), minus()),
       "x",
       {kFail, 0, "(line 1, column 1):\nunexpected \"x\"\nexpecting digit"}},
      // An operator that fails after consuming fails the chain.
      {chainl1(number(), dashDash),
       "8-x",
       {kFail, 2, "(line 1, column 2):\nunexpected \"x\"\nexpecting \"--\""}},
      // An operator that matches nothing: a missing operand ends the chain instead.
      {chainl1(digitValue, juxtaposed),
       "12x",
       {kOk, 2, "(line 1, column 3):\nunexpected \"x\"\nexpecting digit"}},
      {chainl(number(), minus(), 99),
       "x",
       {kOk, 0, "(line 1, column 1):\nunexpected \"x\"\nexpecting digit"}},
      {chainl(number(), minus(), 99),
       "8-",
       {kFail, 2, "(line 1, column 3):\nunexpected end of input\nexpecting space or digit"}},
  });
  int v = 0;
  EXPECT_TRUE(run(chainl1(digitValue, juxtaposed), "12x", &v).ok);
  EXPECT_EQ(v, 12);
  EXPECT_TRUE(run(chainl(number(), minus(), 99), "x", &v).ok);
  EXPECT_EQ(v, 99);
  EXPECT_TRUE(run(chainl(number(), minus(), 99), "9-3", &v).ok);
  EXPECT_EQ(v, 6);
}

TEST(ParserString, ErrorStandsWhereTheTextBegan) {
  runCases({
      {string("abc"), "abcd", {kOk, 3, "(line 1, column 4):unknown parse error"}},
      {string("abc"),
       "xbc",
       {kFail, 0, "(line 1, column 1):\nunexpected \"x\"\nexpecting \"abc\""}},
      {string("abc"),
       "abx",
       {kFail, 2, "(line 1, column 1):\nunexpected \"x\"\nexpecting \"abc\""}},
      {string("abc"),
       "ab",
       {kFail, 2, "(line 1, column 1):\nunexpected end of input\nexpecting \"abc\""}},
      {string("abc"),
       "",
       {kFail, 0, "(line 1, column 1):\nunexpected end of input\nexpecting \"abc\""}},
      {seq(tok(' '), string("ab")),
       " ax",
       {kFail, 2, "(line 1, column 2):\nunexpected \"x\"\nexpecting \"ab\""}},
      {string("a\nb"),
       "a\nc",
       {kFail, 2, "(line 1, column 1):\nunexpected \"c\"\nexpecting \"a\\nb\""}},
      {string("a\"b"),
       "a\"",
       {kFail, 2, "(line 1, column 1):\nunexpected end of input\nexpecting \"a\\\"b\""}},
  });
}

// The accepted codes of each class, as ranges.
struct Range {
  int lo, hi;
};
bool within(int c, std::initializer_list<Range> ranges) {
  for (Range r : ranges) {
    if (c >= r.lo && c <= r.hi) return true;
  }
  return false;
}

TEST(ParserCharClass, AcceptedCodes) {
  const std::initializer_list<Range> letters = {{0x41, 0x5A}, {0x61, 0x7A}, {0xAA, 0xAA},
                                                {0xB5, 0xB5}, {0xBA, 0xBA}, {0xC0, 0xD6},
                                                {0xD8, 0xF6}, {0xF8, 0xFF}};
  const std::initializer_list<Range> digits = {{0x30, 0x39}};
  const std::initializer_list<Range> alphaNumExtra = {{0xB2, 0xB3}, {0xB9, 0xB9}, {0xBC, 0xBE}};
  const std::initializer_list<Range> spaces = {{0x09, 0x0D}, {0x20, 0x20}, {0xA0, 0xA0}};
  for (int c = 0; c < 256; ++c) {
    SCOPED_TRACE(testing::Message() << "code " << c);
    const char ch = static_cast<char>(c);
    const std::string_view one(&ch, 1);
    const bool isLetter = within(c, letters), isDigit = within(c, digits);
    EXPECT_EQ(run(letter(), one).ok, isLetter);
    EXPECT_EQ(run(digit(), one).ok, isDigit);
    EXPECT_EQ(run(alphaNum(), one).ok, isLetter || isDigit || within(c, alphaNumExtra));
    EXPECT_EQ(run(space(), one).ok, within(c, spaces));
  }
  unsigned char got = 0;
  EXPECT_EQ(run(letter(), "\xAA", &got),
            (Result{kOk, 1, "(line 1, column 2):unknown parse error"}));
  EXPECT_EQ(got, 0xAA);
}

TEST(ParserCharClass, FailureNamesLabelAndCharacter) {
  runCases({
      {letter(), "\xD7", {kFail, 0, "(line 1, column 1):\nunexpected \"\\215\"\nexpecting letter"}},
      {digit(), "", {kFail, 0, "(line 1, column 1):\nunexpected end of input\nexpecting digit"}},
      {alphaNum(),
       "_",
       {kFail, 0, "(line 1, column 1):\nunexpected \"_\"\nexpecting letter or digit"}},
      {space(), "\x85", {kFail, 0, "(line 1, column 1):\nunexpected \"\\133\"\nexpecting space"}},
      {char_(0xE9), "e", {kFail, 0, "(line 1, column 1):\nunexpected \"e\"\nexpecting \"\\233\""}},
  });
}

// Messages for hand-made errors.
Message unexpectedAt(std::string_view rest) {
  Input in{bytesOf(rest), bytesOf(rest), bytesOf(rest) + rest.size()};
  return Message::unexpected(in);
}
Message lab(std::string_view l) {
  return Message::expectLabel(l);
}
Message lit(std::string_view s) {
  return Message::expectLiteral(s);
}

TEST(ParserReport, Messages) {
  const Message end = unexpectedAt(""), x = unexpectedAt("x");
  struct {
    std::vector<Message> msgs;
    const char* want;
  } const cases[] = {
      {{}, "(line 1, column 1):unknown parse error"},
      {{lab("a")}, "(line 1, column 1):\nexpecting a"},
      {{lab("a"), lab("b")}, "(line 1, column 1):\nexpecting a or b"},
      {{lab("a"), lab("b"), lab("c")}, "(line 1, column 1):\nexpecting a, b or c"},
      {{lab("a"), lab("b"), lab("c"), lab("d")}, "(line 1, column 1):\nexpecting a, b, c or d"},
      // Repeats go, the first occurrence keeps its place; so do empty labels.
      {{lab("b"), lab("a"), lab("b"), lab("c"), lab("a")},
       "(line 1, column 1):\nexpecting b, a or c"},
      {{lab(""), lab("a"), lab(""), lab("b")}, "(line 1, column 1):\nexpecting a or b"},
      {{lab("")}, "(line 1, column 1):"},
      // A label and a literal differ; a literal and a character with the same display do not.
      {{lab("a"), lit("a"), Message::expectChar('a')}, "(line 1, column 1):\nexpecting a or \"a\""},
      {{x}, "(line 1, column 1):\nunexpected \"x\""},
      {{end}, "(line 1, column 1):\nunexpected end of input"},
      // Unexpected items sort first; only the first is shown.
      {{lab("b"), x, lab("a"), end}, "(line 1, column 1):\nunexpected \"x\"\nexpecting b or a"},
      {{lab("b"), end, x}, "(line 1, column 1):\nunexpected end of input\nexpecting b"},
      {{end, lab("")}, "(line 1, column 1):\nunexpected end of input"},
      // Long lists keep their order within each kind too.
      {{lab("a"), x,   lab("b"), end, lab("c"), x,   lab("d"), end, lab("e"), x,
        lab("f"), end, lab("g"), x,   lab("h"), end, lab("i"), x,   lab("j"), end},
       "(line 1, column 1):\nunexpected \"x\"\nexpecting a, b, c, d, e, f, g, h, i or j"},
      {{lab("a"), end, lab("b"), x,   lab("c"), end, lab("d"), x,   lab("e"), end,
        lab("f"), x,   lab("g"), end, lab("h"), x,   lab("i"), end, lab("j"), x},
       "(line 1, column 1):\nunexpected end of input\nexpecting a, b, c, d, e, f, g, h, i or j"},
      // Literal items with escapes.
      {{lit("ab"), Message::expectChar('"')}, "(line 1, column 1):\nexpecting \"ab\" or \"\\\"\""},
      {{unexpectedAt("\"")}, "(line 1, column 1):\nunexpected \"\\\"\""},
      {{unexpectedAt("\t"), lit("a\tb")},
       "(line 1, column 1):\nunexpected \"\\t\"\nexpecting \"a\\tb\""},
  };
  const unsigned char* text = bytesOf("");
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(testing::Message() << "case " << i);
    ParseError e;
    e.pos = text;
    for (const Message& m : cases[i].msgs) e.msgs.push(m);
    EXPECT_EQ(parseReport(e, text), cases[i].want);
  }
}

// Fails without consuming, expecting each of `labels` in turn.
struct Noisy {
  using value_type = Unit;
  const std::vector<std::string>* labels;
  bool operator()(Input& in, Unit&, ParseError& err) const {
    err.reset(in.cur);
    for (const std::string& l : *labels) err.msgs.push(lab(l));
    err.msgs.push(Message::unexpected(in));
    return false;
  }
};

TEST(ParserReport, LongMessageLists) {
  std::vector<std::string> labels, more;
  std::string want = "(line 1, column 1):\nunexpected \"x\"\nexpecting ";
  for (int i = 0; i < 150; ++i) {
    // Built with append: g++ 12 gives a false -Wrestrict on a literal plus a temporary string.
    std::string l = "l";
    l.append(std::to_string(i));
    want.append(i == 0 ? "" : i == 149 ? " or " : ", ").append(l);
    (i < 70 ? labels : more).push_back(std::move(l));
  }
  const Noisy first{&labels}, second{&more};
  EXPECT_EQ(run(orElse(first, orElse(second, first)), "x"), (Result{kFail, 0, want}));
  EXPECT_EQ(run(label(orElse(first, second), "L"), "x"),
            (Result{kFail, 0, "(line 1, column 1):\nunexpected \"x\"\nexpecting L"}));
  // An error copied and moved keeps its messages.
  ParseError e;
  const std::string_view text = "x";
  Input in{bytesOf(text), bytesOf(text), bytesOf(text) + 1};
  Unit u;
  orElse(first, second)(in, u, e);
  ParseError copy = e;
  ParseError moved = std::move(e);
  EXPECT_EQ(parseReport(copy, bytesOf(text)), want);
  EXPECT_EQ(parseReport(moved, bytesOf(text)), want);
  copy = moved;
  moved = ParseError{};
  EXPECT_EQ(parseReport(copy, bytesOf(text)), want);
}

TEST(ParserReport, LineAndColumn) {
  struct {
    std::string_view text;
    std::size_t offset;
    const char* want;
  } const cases[] = {
      {"", 0, "(line 1, column 1):"},
      {"abc", 3, "(line 1, column 4):"},
      {"\t", 1, "(line 1, column 9):"},
      {"1234567\t", 8, "(line 1, column 9):"},
      {"12345678\t", 9, "(line 1, column 17):"},
      {"a\tb", 2, "(line 1, column 9):"},
      {"a\tb", 3, "(line 1, column 10):"},
      {"\t\t", 2, "(line 1, column 17):"},
      {"ab\ncd", 3, "(line 2, column 1):"},
      {"ab\ncd", 5, "(line 2, column 3):"},
      {"\n\n", 2, "(line 3, column 1):"},
      {"a\n\t", 3, "(line 2, column 9):"},
      {"\r\r", 2, "(line 1, column 3):"},
      {"\r\n", 2, "(line 2, column 1):"},
      {"\n\r\t", 3, "(line 2, column 9):"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    ParseError e;
    e.pos = bytesOf(c.text) + c.offset;
    EXPECT_EQ(parseReport(e, bytesOf(c.text)), std::string(c.want) + "unknown parse error");
  }
  // Through a parser: blanks over a newline and a tab.
  EXPECT_EQ(run(seq(pblanks(), tok('x')), " \n\ty"),
            (Result{kFail, 3, "(line 2, column 9):\nunexpected \"y\"\nexpecting space or \"x\""}));
}

TEST(ParserParse, RestOfTextIgnored) {
  unsigned char c = 0;
  ParseError err;
  EXPECT_TRUE(parse(char_('a'), "abc", c, err));
  EXPECT_EQ(c, 'a');
  Unit u;
  EXPECT_TRUE(parse(succeed(Unit{}), "xyz", u, err));
  const std::string_view text = "b";
  EXPECT_FALSE(parse(char_('a'), text, c, err));
  EXPECT_EQ(parseReport(err, bytesOf(text)),
            "(line 1, column 1):\nunexpected \"b\"\nexpecting \"a\"");
}

// parse runs quietly first and collects messages only for a text that fails: success, value and
// report are those of a parse that collects them from the start.
// whole -> sum ["!" digit] ["##" | digit] ";"   sum -> term {"+" term}   term -> "(" sum ")" |
// digits
TEST(ParserParse, QuietPassGivesTheOutcomeOfACollectingOne) {
  Rule<int> sum;
  auto digits = build(span(skipMany1(digit())), [](std::string_view d) { return int(d.size()); });
  auto term = label(
      orElse(build(seq(tok('('), ref(sum), tok(')')), [](int x) { return x; }), digits), "term");
  auto plus = build(tok('+'), [](Unit) { return +[](int a, int b) { return a + b; }; });
  sum.define(chainl1(term, plus));
  auto bang = orElse(memoFailure(try_(skip(seq(tok('!'), digit())))), succeed(Unit{}));
  // "##" fails after consuming on "#1": the digit is never tried.
  auto mark = choice(string("##"), skip(digit()), succeed(Unit{}));
  auto whole = build(seq(ref(sum), bang, mark, tok(';')), [](int x) { return x; });
  for (std::string_view text : {"12+3;", "(1+(22+333));", "1+;", "((1)+2", "", "1!;", "1!2;", "1!2",
                                "(1!", "1++2;", "(((((;", "1##;", "17;", "1#1;", "1!2#;"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(text)));
    int collected = -1, quiet = -1;
    const Result want = run(whole, text, &collected);
    ParseError err;
    EXPECT_EQ(parse(whole, text, quiet, err), want.ok);
    if (want.ok) {
      EXPECT_EQ(quiet, collected);
    } else {
      EXPECT_EQ(parseReport(err, bytesOf(text)), want.report);
    }
  }
}

// parens -> "(" parens ")" parens | empty; the value is the deepest nesting.
TEST(ParserRule, RefersToItself) {
  Rule<int> parens;
  parens.define(orElse(build(seq(tok('('), ref(parens), tok(')'), ref(parens)),
                             [](int inner, int rest) { return std::max(inner + 1, rest); }),
                       succeed(0)));
  int depth = -1;
  EXPECT_EQ(run(ref(parens), "(()(()))()", &depth),
            (Result{kOk, 10, "(line 1, column 11):\nunexpected end of input\nexpecting \"(\""}));
  EXPECT_EQ(depth, 3);
  EXPECT_EQ(run(ref(parens), "())", &depth),
            (Result{kOk, 2, "(line 1, column 3):\nunexpected \")\"\nexpecting \"(\""}));
  EXPECT_EQ(depth, 1);
  EXPECT_EQ(
      run(ref(parens), "(()", &depth),
      (Result{kFail, 3, "(line 1, column 4):\nunexpected end of input\nexpecting \"(\" or \")\""}));
}

}  // namespace
}  // namespace tabla
