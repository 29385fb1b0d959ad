// Runs every build of `tabla` on generated programs too large for a case table: nesting a hundred
// thousand deep, flat chains of a million terms, loops of ten million passes, a line of ten
// million digits. Nesting beyond what the machine allows must end with a clear fatal error, and
// arbitrary bytes must never crash the interpreter.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "tests/Binaries.h"
#include "tests/Layout.h"
#include "tests/Process.h"

namespace tabla {
namespace {

// Far above the slowest run, under the sanitizers too: a hang fails instead of stalling.
constexpr int kTimeoutSeconds = 120;

// Writes `program` to prog.txt in a fresh directory and runs the binary there on it with the
// extra arguments; standard input is `input`, or /dev/null.
ProcessResult run(const Binary& binary, const std::string& program,
                  const std::vector<std::string>& args,
                  const std::optional<std::string>& input = std::nullopt) {
  TempDir dir;
  writeFile(dir.path() / "prog.txt", program);
  std::vector<std::string> argv = {binary.file, "prog.txt"};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProcess(
      {.argv = argv, .cwd = dir.path(), .input = input, .timeoutSeconds = kTimeoutSeconds});
}

// The AddressSanitizer runtime notes, on its own, a fatal exit taken with much stack in use; that
// note is the runtime's, not the interpreter's, and is dropped before comparing.
std::string interpreterErr(std::string err) {
#if defined(__SANITIZE_ADDRESS__)
  const std::string_view note = "WARNING: ASan is ignoring requested __asan_handle_no_return";
  const std::string_view tail =
      "False positive error reports may follow\n"
      "For details see https://github.com/google/sanitizers/issues/189\n";
  size_t eol = err.find('\n');
  if (err.starts_with("==") && eol != std::string::npos &&
      std::string_view(err).substr(0, eol).find(note) != std::string_view::npos &&
      std::string_view(err).substr(eol + 1).starts_with(tail)) {
    err.erase(0, eol + 1 + tail.size());
  }
#endif
  return err;
}

// Compares long texts without printing them whole: the first difference and its surroundings.
void expectSameText(const std::string& expected, const std::string& actual) {
  if (expected == actual) return;
  size_t at = std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end()).first -
              expected.begin();
  size_t from = at < 40 ? 0 : at - 40;
  ADD_FAILURE() << "differs at byte " << at << " (expected " << expected.size() << " bytes, got "
                << actual.size() << ")\n  expected: ..." << expected.substr(from, 80)
                << "\n  actual:   ..." << actual.substr(from, 80);
}

void expectClean(const ProcessResult& r) {
  EXPECT_FALSE(r.timedOut) << "killed after " << kTimeoutSeconds << " s";
  EXPECT_EQ(r.signal, 0) << "ended by signal " << r.signal;
}

std::string repeat(std::string_view unit, size_t n) {
  std::string s;
  s.reserve(unit.size() * n);
  for (size_t i = 0; i < n; ++i) s += unit;
  return s;
}

// ---- generated programs

// What a generated program is run with and what it must produce. Every member has an
// initializer, so that a row names only what it sets.
struct Scenario {
  std::string program{};
  std::string out{};                    // the program's own lines, each with its line end
  std::optional<std::string> result{};  // the result line; given, the run has a second argument
  std::optional<std::string> input{};   // standard input; none: /dev/null
  std::string fatal{};  // the fatal message; standard output then stops after the echo and `out`
};

struct ScaleCase {
  const char* name = "";
  Scenario (*make)() = nullptr;
  long maxRssMb = 0;  // when not 0, the peak resident size stays below it
  // The bound is on deep nesting, which the sanitizers' red zones make several times larger in
  // every frame and node: it holds in the optimised builds.
  bool optimisedOnly = false;
};

void PrintTo(const ScaleCase& c, std::ostream* os) {
  *os << c.name;
}

constexpr size_t kDeep = 100000;
// The peak of kDeep levels of any construct: well under 1.2 KB a level, stack included.
constexpr long kNestingMb = 120;
// The peak of kDeep counter loops nested in their bodies, initial parts or step parts, on every
// path: the nodes, the deepest stack of the parse, the compiler and the run, and the compiled
// programs, which hold every level too; under 1 KB a level.
constexpr long kCounterNestingMb = 100;
constexpr bool kNesting = true;
// Deeper than any nesting the largest stack holds.
constexpr size_t kBeyond = 10000000;

// 1+(1+(...(1)...)), `depth` parentheses deep: depth + 1.
std::string nestedSum(size_t depth) {
  return repeat("1+(", depth) + "1" + repeat(")", depth);
}

// Indexes kDeep deep around 0: w[w[...w[0]...]] for "w[".
std::string nestedIndex(std::string_view open) {
  return repeat(open, kDeep) + "0" + repeat("]", kDeep);
}

// A name of letters only for each number (a name ending in digits would be an element).
std::string letterName(size_t i) {
  std::string name = "v";
  do {
    name += static_cast<char>('a' + i % 26);
    i /= 26;
  } while (i != 0);
  return name;
}

// kDeep loops, each written `open` BODY `close`, around the assignment that ends them all: each
// runs its body once, and the innermost assignment ends every loop on the way out.
Scenario nestedLoops(std::string_view open, std::string_view close) {
  return Scenario{
      "{fie i = 0, " + repeat(open, kDeep) + "fie i = i + 1" + repeat(close, kDeep) + "}", "",
      "((Right 0,[\" i=0\",\" i=1\"]),fromList [(\"i\",1)])"};
}

std::string countingLoop(long passes) {
  return "{fie i = 0, fie s = 0, cat timp (i < " + std::to_string(passes) +
         ") {fie i = i + 1, fie s = s + i}, scrie s}";
}

const ScaleCase kScaleCases[] = {
    // Deep nesting of each construct, and one beyond what the stack holds.
    {"NestedParentheses",
     [] {
       return Scenario{"scrie " + repeat("(", kDeep) + "1" + repeat(")", kDeep), "1\n"};
     },
     kNestingMb, kNesting},
    {"NestedNegations",
     [] {
       return Scenario{"scrie " + repeat("!(", kDeep) + "1" + repeat(")", kDeep), "1\n"};
     },
     kNestingMb, kNesting},
    {"NestedElementIndexes",
     [] {
       return Scenario{"{fie w[0] = 0, scrie " + nestedIndex("w[") + "}", "0\n"};
     },
     kNestingMb, kNesting},
    {"IndexesNestedInAnElementAssignment",
     [] {
       return Scenario{"{fie w[0] = 0, fie w[" + nestedIndex("w[") + "] = 3, scrie w0}", "3\n"};
     },
     kNestingMb, kNesting},
    {"IndexesNestedInARead",
     [] {
       return Scenario{.program = "{fie w[0] = 0, citeste w[" + nestedIndex("w[") + "], scrie w0}",
                       .out = "4\n",
                       .input = "4\n"};
     },
     kNestingMb, kNesting},
    {"NestedBlocks",
     [] {
       return Scenario{repeat("{", kDeep) + "scrie 8" + repeat("}", kDeep), "8\n"};
     },
     kNestingMb, kNesting},
    {"NestedConditionals",
     [] {
       return Scenario{repeat("daca (1) atunci ", kDeep) + "scrie 7", "7\n"};
     },
     kNestingMb, kNesting},
    {"ElseChainHundredThousandDeep",
     [] {
       return Scenario{repeat("daca (0) atunci scrie 0 altfel ", kDeep) + "scrie 1", "1\n",
                       "((Right 1,[]),fromList [])"};
     },
     kNestingMb, kNesting},
    {"LoopsNestedHundredThousandDeep", [] { return nestedLoops("cat timp (i < 1) ", ""); },
     kNestingMb, kNesting},
    {"LoopsNestedInBlocks", [] { return nestedLoops("cat timp (i < 1) {", "}"); }, kNestingMb,
     kNesting},
    {"ExecutaLoopsNested", [] { return nestedLoops("executa ", " atat cat (i < 1)"); }, kNestingMb,
     kNesting},
    {"RepetaLoopsNested", [] { return nestedLoops("repeta ", " pina cand (i == 1)"); }, kNestingMb,
     kNesting},
    // Counter loops nested in the body, in the initial part and in the step part: each runs the
    // innermost command once.
    {"CounterLoopsNestedInBodies",
     [] {
       return Scenario{repeat("pentru (fie i = 0; i < 1; fie i = i + 1) ", kDeep) + "scrie i",
                       "0\n"};
     },
     kCounterNestingMb, kNesting},
    // Each loop of the initial parts is no loop's body: it compiles a program of its own.
    {"CounterLoopsNestedInInitialParts",
     [] {
       return Scenario{repeat("pentru (", kDeep) + "fie i = 0" +
                           repeat("; i < 1; fie i = i + 1) scrie i", kDeep),
                       "0\n"};
     },
     kCounterNestingMb, kNesting},
    {"CounterLoopsNestedInStepParts",
     [] {
       return Scenario{"pentru (fie i = 0; i < 1; " + repeat("pentru (fie j = 0; j < 1; ", kDeep) +
                           "fie i = i + 1" + repeat(") fie j = 1", kDeep) + ") scrie i",
                       "0\n"};
     },
     kCounterNestingMb, kNesting},
    // Operators under parentheses, a hundred thousand deep, in each place an expression stands:
    // each expression is compiled once, not again at every level.
    {"SumsNestedInAPrint",
     [] {
       return Scenario{"scrie " + nestedSum(kDeep), "100001\n"};
     },
     kNestingMb, kNesting},
    {"SumsNestedInAnAssignment",
     [] {
       return Scenario{"{fie x = " + nestedSum(kDeep) + ", scrie x}", "100001\n"};
     },
     kNestingMb, kNesting},
    {"SumsNestedInAnIndex",
     [] {
       return Scenario{"{fie w[0] = 0, scrie " + nestedIndex("w[0+") + "}", "0\n"};
     },
     kNestingMb, kNesting},
    {"SumsNestedInACondition",
     [] {
       return Scenario{"daca (" + nestedSum(kDeep) + " > 100000) atunci scrie 1 altfel scrie 0",
                       "1\n"};
     },
     kNestingMb, kNesting},
    {"SumsNestedInALoopBody",
     [] {
       return Scenario{"{fie i = 0, cat timp (i < 3) {fie i = i + 1, fie x = " + nestedSum(kDeep) +
                           "}, scrie x}",
                       "100001\n"};
     },
     kNestingMb, kNesting},
    {"SumsNestedInALoopCondition",
     [] {
       return Scenario{
           "{fie i = 0, cat timp (i < " + nestedSum(kDeep) + ") fie i = i + 10000, scrie i}",
           "110000\n"};
     },
     kNestingMb, kNesting},
    {"LoopsNestedThatCompileNothing",
     [] {
       // Every condition and assignment holds a big constant, so no loop compiles anything; each
       // loop runs once. Walked once by the compiler, not once per enclosing loop.
       const size_t depth = kDeep * 6 / 10;
       const std::string big = "99999999999999999999";
       std::string program = "{";
       for (size_t i = 0; i < depth; ++i) program += "fie " + letterName(i) + " = 0, ";
       for (size_t i = 0; i < depth; ++i) {
         program += "cat timp (" + letterName(i) + " < " + big + ") {fie " + letterName(i) + " = " +
                    big + ", ";
       }
       program += "scrie 1" + repeat("}", depth) + "}";
       return Scenario{program, "1\n"};
     },
     kNestingMb, kNesting},
    {"NestingBeyondTheStackIsFatal",
     [] {
       return Scenario{.program = "scrie " + repeat("(", kBeyond) + "1" + repeat(")", kBeyond),
                       .fatal = "the program is nested too deeply"};
     }},

    // Long flat programs.
    {"FlatChainOfAMillionTerms",
     [] {
       return Scenario{"scrie " + repeat("1+", 999999) + "1", "1000000\n"};
     }},
    {"TenMegabyteOneLineChain",
     [] {
       return Scenario{"scrie 0" + repeat("+2 -1", 2000000), "2000000\n"};
     }},  // 10,000,007 bytes
    {"BlockOfAHundredThousandAssignments",
     [] {
       std::string program = "{", log, names;
       std::vector<std::string> keys;
       for (size_t i = 0; i < kDeep; ++i) {
         std::string n = std::to_string(i);
         program += (i ? ", fie x" : "fie x") + n + " = " + n;
         log += (i ? ",\" x" : "\" x") + n + "=" + n + "\"";
         keys.push_back(n);
       }
       program += "}";
       std::sort(keys.begin(), keys.end());  // every name is "x" and these digits: character order
       for (const std::string& k : keys) {
         names += (names.empty() ? "(\"x" : ",(\"x") + k + "\"," + k + ")";
       }
       std::string last = std::to_string(kDeep - 1);
       return Scenario{program, "",
                       "((Right " + last + ",[" + log + "]),fromList [" + names + "])"};
     }},

    // Long runs: without the result line nothing keeps the twenty million log entries alive.
    {"TenMillionPassesRunInConstantMemory",
     [] {
       return Scenario{countingLoop(10'000'000), "50000005000000\n"};
     },
     50},
    {"ResultLineShowsEveryPassOfTheLog",
     [] {
       const long passes = 1000;
       std::string log = "[\" i=0\",\" s=0\"";
       long s = 0;
       for (long i = 1; i <= passes; ++i) {
         s += i;
         log += ",\" i=" + std::to_string(i) + "\",\" s=" + std::to_string(s) + "\"";
       }
       log += "]";
       const std::string sum = std::to_string(s);
       return Scenario{countingLoop(passes), sum + "\n",
                       "((Right " + sum + "," + log + "),fromList [(\"i\"," +
                           std::to_string(passes) + "),(\"s\"," + sum + ")])"};
     }},
    {"ScatteredElementsCostAnEntryEach",
     [] {
       // A hundred thousand elements ten thousand apart, and as many filled from the top down.
       return Scenario{
           "{pentru (fie i = 1; i <= 100000; fie i = i + 1) fie w[i *10000] = i, "
           "pentru (fie i = 100000; i >= 1; fie i = i - 1) fie v[i] = i, fie s = 0, "
           "pentru (fie i = 1; i <= 100000; fie i = i + 1) fie s = s + w[i *10000] + v[i], scrie "
           "s}",
           "10000100000\n"};
     },
     100},
    {"ElementsAtAStrideOrAtRandomCostAnEntryEach",
     [] {
       // Fifty thousand elements each at strides of 4096 and 1000, at negative indexes and at
       // random below 2^31: spread over the range of pages, so that a page made for each would
       // take gigabytes.
       return Scenario{
           "{pentru (fie i = 1; i <= 50000; fie i = i + 1) "
           "{fie a[i *4096] = i, fie b[i *1000] = i, fie c[0 - i *4096] = i}, fie x = 1, "
           "pentru (fie k = 1; k <= 50000; fie k = k + 1) "
           "{fie x = (x *48271) %2147483647, fie r[x] = k}, fie x = 1, fie s = 0, "
           "pentru (fie i = 1; i <= 50000; fie i = i + 1) {fie x = (x *48271) %2147483647, "
           "fie s = s + a[i *4096] + b[i *1000] + c[0 - i *4096] + r[x]}, scrie s}",
           "5000100000\n"};
     },
     64},
    {"ScatteredElementsListInByteOrder",
     [] {
       // Elements in pages, scattered, at negative and at big indexes, with inline and big
       // values: the result line lists them in the byte order of their keys.
       __extension__ using Wide = unsigned __int128;
       auto decimal = [](Wide v) {
         std::string s;
         do {
           s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
           v /= 10;
         } while (v != 0);
         return s;
       };
       // Appended, not built by +: g++ 12 warns falsely on a literal plus a temporary string.
       auto element = [&](const char* sign, Wide index) {
         std::string key = "w";
         key += sign;
         key += decimal(index);
         return key;
       };
       std::map<std::string, std::string> store;
       std::string log = "\" x=1\",\" k=1\"";
       auto assign = [&](const std::string& key, const std::string& value) {
         store[key] = value;
         log += ",\" " + key + "=" + value + "\"";
       };
       std::uint64_t x = 1;
       for (std::uint64_t k = 1; k <= 100; ++k) {
         x = x * 48271 % 2147483647;
         const std::string cube = decimal(Wide{x} * x * x), xs = std::to_string(x);
         const std::string ks = std::to_string(k);
         assign("x", xs);
         assign(element("", x), ks);
         assign(element("-", k), xs);
         assign(element("", k * 7), cube);
         assign(element("", x + 1), cube);
         assign(element("", Wide{x} * x * x), ks);
         assign("k", std::to_string(k + 1));
       }
       std::string entries;
       for (const auto& [key, value] : store) {
         entries += (entries.empty() ? "(\"" : ",(\"") + key + "\"," + value + ")";
       }
       return Scenario{
           "{fie x = 1, pentru (fie k = 1; k <= 100; fie k = k + 1) {"
           "fie x = (x *48271) %2147483647, fie w[x] = k, fie w[0 - k] = x, "
           "fie w[k *7] = x *x *x, fie w[x + 1] = x *x *x, fie w[x *x *x] = k}}",
           "", "((Right 0,[" + log + "]),fromList [" + entries + "])"};
     }},
    {"LineOfTenMillionDigitsIsReadExactly",
     [] {
       std::string digits;
       digits.reserve(10'000'000);
       for (int i = 0; i < 1'000'000; ++i) digits += "0123456789";
       digits[0] = '7';
       return Scenario{"{citeste a, scrie a, scrie a - a}", digits + "\n0\n", std::nullopt,
                       "  " + digits + " \n"};
     }},
};

class Scale : public ::testing::TestWithParam<std::tuple<ScaleCase, Binary>> {};

TEST_P(Scale, Run) {
  const auto& [c, binary] = GetParam();
  const Scenario s = c.make();
  std::vector<std::string> args;
  if (s.result) args.push_back("x");
  ProcessResult r = run(binary, s.program, args, s.input);
  expectClean(r);
  std::string printed = opening("prog.txt", s.program) + s.out;
  if (s.fatal.empty()) {
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(interpreterErr(r.err), "");
    expectSameText(printed + s.result.value_or("") + "\n" + std::string(kClosingLines), r.out);
  } else {
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(interpreterErr(r.err), "tabla: " + s.fatal + "\n");
    expectSameText(printed, r.out);
  }
  if (c.maxRssMb != 0 && !(c.optimisedOnly && kSanitized)) {
    EXPECT_TRUE(peakBelow(r, c.maxRssMb * 1024))
        << "peak resident size " << r.maxRssKb << " KiB, limit " << c.maxRssMb << " MiB";
  }
}

INSTANTIATE_TEST_SUITE_P(Generated, Scale,
                         ::testing::Combine(::testing::ValuesIn(kScaleCases),
                                            ::testing::ValuesIn(kBinaries)),
                         [](const ::testing::TestParamInfo<Scale::ParamType>& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param).name;
                         });

// ---- arbitrary bytes

// Fatal endings that a program run on empty standard input can reach.
bool knownFatal(const std::string& err) {
  return err.starts_with("tabla: (line ") || err == "tabla: divide by zero\n" ||
         err == "tabla: the program is nested too deeply\n" ||
         err == "tabla: <stdin>: hGetLine: end of file\n";
}

std::string shown(const std::string& bytes) {
  std::string s;
  for (unsigned char ch : bytes) {
    if (ch >= 0x20 && ch < 0x7f && ch != '\\') {
      s += static_cast<char>(ch);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", ch);
      s += hex;
    }
  }
  return s;
}

// The program either runs to its end (status 0, nothing on standard error, the closing lines
// written) or ends with a known fatal error (status 1, no closing lines); never anything else.
void expectNoCrash(const Binary& binary, const std::string& program) {
  SCOPED_TRACE("program: " + shown(program));
  ProcessResult r = run(binary, program, {"x"});
  expectClean(r);
  std::string err = interpreterErr(r.err);
  EXPECT_TRUE(r.out.starts_with(opening("prog.txt", program)));
  if (r.status == 0) {
    EXPECT_EQ(err, "");
    EXPECT_TRUE(r.out.ends_with(kClosingLines));
  } else {
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(knownFatal(err)) << "standard error: " << shown(err);
    EXPECT_FALSE(r.out.ends_with(kClosingLines));
  }
}

// Pieces of the language, without loop keywords so that no generated program runs forever.
const std::vector<std::string> kPieces = {
    "scrie ", "fie ", "text ", "daca ", "atunci ", "altfel ", "citeste ",
    "{",      "}",    "(",     ")",     "[",       "]",       "\"",
    ",",      ";",    "=",     "==",    "!",       "!=",      "#",
    "<",      ">",    "<=",    ">=",    "+",       "-",       "*",
    "/",      "%",    "0",     "1",     "7",       "x",       "w",
    "_",      " ",    "\t",    "\n",    "\r",      "\r\n",    std::string(1, '\0'),
    "\xe9",   "\xff", "\x80",  "\xa0"};

class ArbitraryBytes : public ::testing::TestWithParam<Binary> {};

TEST_P(ArbitraryBytes, RandomBytesNeverCrash) {
  const std::vector<std::string> starts = {"scrie ", "{", "daca (", "fie ", "text \"", "scrie ("};
  std::mt19937 rng(20240101);
  for (int i = 0; i < 300 && !HasFailure(); ++i) {
    std::string program;
    size_t length = rng() % 48;
    if (i % 2 == 0) {
      for (size_t k = 0; k < length; ++k) program += static_cast<char>(rng() % 256);
    } else {
      // Mostly valid starts, so that the parser gets past the first token.
      program = starts[rng() % starts.size()];
      for (size_t k = 0; k < length; ++k) program += kPieces[rng() % kPieces.size()];
    }
    expectNoCrash(GetParam(), program);
  }
}

TEST_P(ArbitraryBytes, MutatedProgramsNeverCrash) {
  const std::vector<std::string> valid = {
      "{fie w[0 - 1] = 5, scrie w[0 - 1] *2 + (3 %2), text \"a b\", scrie !(w[0-1] < 7)}",
      "daca (1 < 2) atunci {fie x = 7 /2; scrie x} altfel text \"nu\"",
      "{fie a = 3, fie b[a] = a *a, scrie b3 - b[3] # 0, citeste a}",
  };
  std::mt19937 rng(7);
  for (int i = 0; i < 120 && !HasFailure(); ++i) {
    std::string program = valid[i % valid.size()];
    for (int edits = 1 + rng() % 3; edits > 0; --edits) {  // the texts stay far from empty
      size_t at = rng() % program.size();
      char byte = static_cast<char>(rng() % 256);
      switch (rng() % 3) {
        case 0:
          program[at] = byte;
          break;
        case 1:
          program.erase(at, 1);
          break;
        default:
          program = program.substr(0, at) + byte + program.substr(at);
      }
    }
    expectNoCrash(GetParam(), program);
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, ArbitraryBytes, ::testing::ValuesIn(kBinaries), binaryName);

}  // namespace
}  // namespace tabla
