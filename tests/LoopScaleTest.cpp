// Runs the built `tabla` on programs too large for a case table: a loop of ten million passes,
// a line of ten million digits, and statements nested a hundred thousand deep. The loop's peak
// resident size is checked too.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/Process.h"

namespace tabla {
namespace {

// Far above the slowest run, under the sanitizers too: a hang fails instead of stalling.
constexpr int kTimeoutSeconds = 120;

// Runs `tabla prog.txt ARGS...` in a fresh directory with standard input from `input`, and
// collects its output, status and peak resident size.
ProcessResult runTabla(const std::string& program, const std::vector<std::string>& args,
                       const std::string& input = "") {
  TempDir dir;
  writeFile(dir.path() / "prog.txt", program);
  std::vector<std::string> argv = {TABLA_BINARY, "prog.txt"};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProcess(
      {.argv = argv, .cwd = dir.path(), .input = input, .timeoutSeconds = kTimeoutSeconds});
}

// The whole standard output of a run that ends normally: the driver's lines around the echo,
// the program's own lines and the result line (empty without a second argument).
std::string framed(const std::string& program, const std::string& outLines,
                   const std::string& resultLine = "") {
  const std::string banner = "===============================\n";
  return banner + "=========    Tabla    =========\n" + "Noutate: Admite vectori scrisi cu [].\n" +
         "Programul:prog.txt\n" + program + "\n" + outLines + resultLine + "\n\nSfarsit !\n" +
         banner + "=========             =========\n";
}

std::string countingLoop(long passes) {
  return "{fie i = 0, fie s = 0, cat timp (i < " + std::to_string(passes) +
         ") {fie i = i + 1, fie s = s + i}, scrie s}";
}

// Compares large texts without printing them: a failure shows only the sizes and the first
// differing byte.
void expectSameText(const std::string& expected, const std::string& actual) {
  if (expected == actual) return;
  size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  ADD_FAILURE() << "output differs at byte " << at << "; expected " << expected.size()
                << " bytes, got " << actual.size()
                << "; actual from there: " << actual.substr(at, 80);
}

TEST(LoopScale, TenMillionPassesRunInConstantMemory) {
  const std::string program = countingLoop(10'000'000);
  ProcessResult r = runTabla(program, {});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  expectSameText(framed(program, "50000005000000\n"), r.out);
  // Without the result line nothing keeps the twenty million log entries alive.
  EXPECT_LT(r.maxRssKb, 50 * 1024) << "peak resident size in KiB";
}

TEST(LoopScale, ScatteredElementsCostAnEntryEach) {
  // A hundred thousand elements ten thousand apart, and as many filled from the top down.
  const std::string program =
      "{pentru (fie i = 1; i <= 100000; fie i = i + 1) fie w[i *10000] = i, "
      "pentru (fie i = 100000; i >= 1; fie i = i - 1) fie v[i] = i, fie s = 0, "
      "pentru (fie i = 1; i <= 100000; fie i = i + 1) fie s = s + w[i *10000] + v[i], scrie s}";
  ProcessResult r = runTabla(program, {});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\n10000100000\n"), std::string::npos);
  EXPECT_LT(r.maxRssKb, 100 * 1024) << "peak resident size in KiB";
}

TEST(LoopScale, LoopsNestedHundredThousandDeep) {
  // Each loop runs its body once: the innermost assignment ends every loop on the way out.
  std::string program = "{fie i = 0, ";
  for (int k = 0; k < 100000; ++k) program += "cat timp (i < 1) ";
  program += "fie i = i + 1}";
  ProcessResult r = runTabla(program, {"x"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("}\n((Right 0,[\" i=0\",\" i=1\"]),fromList [(\"i\",1)])\n"),
            std::string::npos);
  EXPECT_LT(r.maxRssKb, 1024 * 1024) << "peak resident size in KiB";
}

TEST(LoopScale, ResultLineShowsEveryPassOfTheLog) {
  const long passes = 1000;
  const std::string program = countingLoop(passes);
  std::string log = "[\" i=0\",\" s=0\"";
  long s = 0;
  for (long i = 1; i <= passes; ++i) {
    s += i;
    log += ",\" i=" + std::to_string(i) + "\",\" s=" + std::to_string(s) + "\"";
  }
  log += "]";
  const std::string sum = std::to_string(s);
  const std::string result = "((Right " + sum + "," + log + "),fromList [(\"i\"," +
                             std::to_string(passes) + "),(\"s\"," + sum + ")])";
  ProcessResult r = runTabla(program, {"x"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  expectSameText(framed(program, sum + "\n", result), r.out);
}

TEST(LoopScale, LineOfTenMillionDigitsIsReadExactly) {
  std::string digits;
  digits.reserve(10'000'000);
  for (int i = 0; i < 1'000'000; ++i) digits += "0123456789";
  digits[0] = '7';
  const std::string program = "{citeste a, scrie a, scrie a - a}";
  ProcessResult r = runTabla(program, {}, "  " + digits + " \n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  expectSameText(framed(program, digits + "\n0\n"), r.out);
}

TEST(LoopScale, ConditionalsNestedHundredThousandDeep) {
  std::string program;
  for (int i = 0; i < 100'000; ++i) program += "daca (1) atunci ";
  program += "scrie 1";
  ProcessResult r = runTabla(program, {});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  expectSameText(framed(program, "1\n"), r.out);
}

TEST(LoopScale, ElseChainHundredThousandDeep) {
  std::string program;
  for (int i = 0; i < 100'000; ++i) program += "daca (0) atunci scrie 0 altfel ";
  program += "scrie 1";
  ProcessResult r = runTabla(program, {"x"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  expectSameText(framed(program, "1\n", "((Right 1,[]),fromList [])"), r.out);
}

}  // namespace
}  // namespace tabla
