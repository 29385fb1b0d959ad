// Runs the built `tabla` on generated programs: very deep nesting, very long flat chains and
// large blocks must work, nesting beyond what the machine allows must end with a clear fatal
// error, and arbitrary bytes must never crash the interpreter.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/Process.h"

namespace tabla {
namespace {

constexpr int kTimeoutSeconds = 20;
constexpr std::string_view kOpening =
    "===============================\n"
    "=========    Tabla    =========\n"
    "Noutate: Admite vectori scrisi cu [].\n"
    "Programul:prog.txt\n";
constexpr std::string_view kClosing =
    "\nSfarsit !\n"
    "===============================\n"
    "=========             =========\n";

// Writes `program` to prog.txt in a fresh directory and runs the binary there on it with the
// extra arguments; standard input is /dev/null.
ProcessResult run(const std::string& program, const std::vector<std::string>& args = {}) {
  TempDir dir;
  writeFile(dir.path() / "prog.txt", program);
  std::vector<std::string> argv = {TABLA_BINARY, "prog.txt"};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProcess({.argv = argv, .cwd = dir.path(), .timeoutSeconds = kTimeoutSeconds});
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

// What standard output holds when the program parses and runs to its end.
std::string fullOutput(const std::string& program, const std::string& out,
                       const std::string& result = "") {
  return std::string(kOpening) + program + "\n" + out + result + "\n" + std::string(kClosing);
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

// Runs a program that must succeed, printing `out` (lines, each with its line end).
void expectRuns(const std::string& program, const std::string& out) {
  ProcessResult r = run(program);
  expectClean(r);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(interpreterErr(r.err), "");
  expectSameText(fullOutput(program, out), r.out);
}

std::string repeat(std::string_view unit, size_t n) {
  std::string s;
  s.reserve(unit.size() * n);
  for (size_t i = 0; i < n; ++i) s += unit;
  return s;
}

constexpr size_t kDeep = 100000;

// ---- deep nesting and long programs

TEST(Scale, NestedParentheses) {
  expectRuns("scrie " + repeat("(", kDeep) + "1" + repeat(")", kDeep), "1\n");
}

TEST(Scale, NestedElementIndexes) {
  expectRuns("{fie w[0] = 0, scrie " + repeat("w[", kDeep) + "0" + repeat("]", kDeep) + "}", "0\n");
}

TEST(Scale, NestedBlocks) {
  expectRuns(repeat("{", kDeep) + "scrie 8" + repeat("}", kDeep), "8\n");
}

TEST(Scale, NestedConditionals) {
  expectRuns(repeat("daca (1) atunci ", kDeep) + "scrie 7", "7\n");
}

TEST(Scale, FlatChainOfAMillionTerms) {
  expectRuns("scrie " + repeat("1+", 999999) + "1", "1000000\n");
}

TEST(Scale, TenMegabyteOneLineChain) {
  std::string program = "scrie 0" + repeat("+2 -1", 2000000);
  ASSERT_GE(program.size(), 10000000u);
  expectRuns(program, "2000000\n");
}

TEST(Scale, BlockOfAHundredThousandAssignments) {
  std::string program = "{";
  std::string log, names;
  std::vector<std::string> keys;
  for (size_t i = 0; i < kDeep; ++i) {
    std::string n = std::to_string(i);
    program += (i ? ", fie x" : "fie x") + n + " = " + n;
    log += (i ? ",\" x" : "\" x") + n + "=" + n + "\"";
    keys.push_back(n);
  }
  program += "}";
  std::sort(keys.begin(), keys.end());  // every name is "x" and these digits: character order
  for (const std::string& k : keys)
    names += (names.empty() ? "(\"x" : ",(\"x") + k + "\"," + k + ")";
  std::string last = std::to_string(kDeep - 1);
  std::string result = "((Right " + last + ",[" + log + "]),fromList [" + names + "])";

  ProcessResult r = run(program, {"x"});
  expectClean(r);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(interpreterErr(r.err), "");
  expectSameText(fullOutput(program, "", result), r.out);
}

TEST(Scale, NestingBeyondTheStackIsFatal) {
  std::string program = "scrie " + repeat("(", 3000000) + "1" + repeat(")", 3000000);
  ProcessResult r = run(program);
  expectClean(r);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(interpreterErr(r.err), "tabla: the program is nested too deeply\n");
  expectSameText(std::string(kOpening) + program + "\n", r.out);
}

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
void expectNoCrash(const std::string& program) {
  SCOPED_TRACE("program: " + shown(program));
  ProcessResult r = run(program, {"x"});
  expectClean(r);
  std::string echo;
  for (size_t i = 0; i < program.size(); ++i) {
    if (!(program[i] == '\r' && i + 1 < program.size() && program[i + 1] == '\n')) {
      echo += program[i];
    }
  }
  std::string err = interpreterErr(r.err);
  EXPECT_TRUE(r.out.starts_with(std::string(kOpening) + echo + "\n"));
  if (r.status == 0) {
    EXPECT_EQ(err, "");
    EXPECT_TRUE(r.out.ends_with(kClosing));
  } else {
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(knownFatal(err)) << "standard error: " << shown(err);
    EXPECT_FALSE(r.out.ends_with(kClosing));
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

TEST(Scale, RandomBytesNeverCrash) {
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
    expectNoCrash(program);
  }
}

TEST(Scale, MutatedProgramsNeverCrash) {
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
    expectNoCrash(program);
  }
}

}  // namespace
}  // namespace tabla
