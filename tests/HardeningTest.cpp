// Faults at the edges of the process: program files that are not regular files, memory that runs
// out, tight limits at start-up, small stacks, pipes in non-blocking mode, huge read lines, a long
// result line and a reader that goes away. Each runs on every build of the binary.

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/Binaries.h"
#include "tests/Layout.h"
#include "tests/Process.h"

namespace tabla {
namespace {

// All that a run of the program file prints when it ends normally, without the result line.
std::string fullOutput(const std::string& file, const std::string& program,
                       const std::string& out) {
  return opening(file, program) + out + "\n" + std::string(kClosingLines);
}

class Hardening : public ::testing::TestWithParam<Binary> {
 protected:
  const char* binary() const { return GetParam().file; }

  // Runs a shell command line in a fresh directory holding prog.txt; $TABLA names the binary.
  ProcessResult shell(const std::string& program, const std::string& line) const {
    TempDir dir;
    writeFile(dir.path() / "prog.txt", program);
    return runProcess({.argv = {"/bin/sh", "-c", "TABLA='" + std::string(binary()) + "'; " + line},
                       .cwd = dir.path(),
                       .timeoutSeconds = 60});
  }
};

// Counter loops nested 100,000 deep in one another's bodies, the innermost printing i: 0.
std::string nestedCounterLoops() {
  std::string program;
  for (int i = 0; i < 100000; ++i) program += "pentru (fie i = 0; i < 1; fie i = i + 1) ";
  return program + "scrie i";
}

// The sanitizers reserve more address space than any tight limit allows.
bool sanitized() {
  return kSanitized;
}

// A named pipe is read as cat reads it: the run waits for a writer that comes late, and for each
// piece it writes, up to its end. A writer that found no reader would wait in its open for ever:
// it gives up after a while, and its status shows whether it was read.
TEST_P(Hardening, FifoWithALateWriterIsReadToItsEnd) {
  const std::string program = "{fie x = 6, scrie x *7}";
  const std::string writer = "{ printf '{fie x = 6,'; sleep 0.2; printf ' scrie x *7}'; } >fifo";
  ProcessResult r = shell(program, "mkfifo fifo; (sleep 0.5; exec timeout 10 sh -c \"" + writer +
                                       "\") & \"$TABLA\" fifo; echo \"status $?\"; wait $!; " +
                                       "echo \"writer $?\"");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, fullOutput("fifo", program, "42\n") + "status 0\nwriter 0\n");
}

TEST_P(Hardening, ProgramReadFromAPipe) {
  ProcessResult r = shell("", "exec \"$TABLA\" /dev/stdin x <<'EOF'\nscrie 5\nEOF\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("scrie 5\n\n5\n((Right 5,[]),fromList [])\n"), std::string::npos) << r.out;
}

TEST_P(Hardening, RunningOutOfMemoryIsFatal) {
  if (sanitized()) GTEST_SKIP() << "address space limits do not apply to sanitizer builds";
  // Squaring doubles the size of the number at every pass, until no memory is left.
  ProcessResult r =
      shell("{fie x = 3, cat timp (1) fie x = x *x}", "ulimit -v 400000; exec \"$TABLA\" prog.txt");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tabla: out of memory\n");
  EXPECT_EQ(r.out, opening("prog.txt", "{fie x = 3, cat timp (1) fie x = x *x}"));
}

TEST_P(Hardening, StartsUnderTightLimits) {
  const std::string limits[] = {"ulimit -s 64", "ulimit -v 150000",
                                "ulimit -s 64; ulimit -v 150000"};
  for (const std::string& limit : limits) {
    SCOPED_TRACE(limit);
    if (sanitized() && limit.find("-v") != std::string::npos) continue;
    ProcessResult r = shell("{fie a = 6, scrie a *7}", limit + "; exec \"$TABLA\" prog.txt");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, fullOutput("prog.txt", "{fie a = 6, scrie a *7}", "42\n"));
  }
}

TEST_P(Hardening, DeepProgramUnderATightLimitEndsWithTheNestingError) {
  if (sanitized()) GTEST_SKIP() << "address space limits do not apply to sanitizer builds";
  std::string program = "scrie " + std::string(1000000, '(') + "1" + std::string(1000000, ')');
  ProcessResult r = shell(program, "ulimit -v 60000; exec \"$TABLA\" prog.txt");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tabla: the program is nested too deeply\n");
}

// With a stack limit and an address space too small for the interpreter's own large stack, a
// small program runs on the smaller stack that there is room for.
TEST_P(Hardening, SmallProgramRunsOnASmallStack) {
  if (sanitized()) GTEST_SKIP() << "address space limits do not apply to sanitizer builds";
  for (const char* stack : {"2048", "1024", "256"}) {
    for (const char* memory : {"16000", "20000", "24000"}) {
      std::string limit = std::string("ulimit -s ") + stack + "; ulimit -v " + memory;
      SCOPED_TRACE(limit);
      ProcessResult r = shell("{fie x = 5, scrie x*2}", limit + "; exec \"$TABLA\" prog.txt");
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out, fullOutput("prog.txt", "{fie x = 5, scrie x*2}", "10\n"));
    }
  }
}

// The start of a shell line that runs its rest where no thread can be created: under a process
// limit of one, as a user other than root, which the limit does not bind. Empty when the system
// lacks the tools. The leak checker of the sanitizer builds needs a thread of its own.
std::string withoutThreads() {
  if (access("/usr/bin/prlimit", X_OK) != 0) return "";
  std::string line = sanitized() ? "export ASAN_OPTIONS=detect_leaks=0; " : "";
  if (geteuid() == 0) {
    if (access("/usr/bin/setpriv", X_OK) != 0) return "";
    line += "chmod 755 . && setpriv --reuid=65534 --regid=65534 --clear-groups -- ";
  }
  return line + "prlimit --nproc=1 -- ";
}

// Without a thread the program runs on the calling thread's stack, as far as its limit allows: a
// small program runs, a nested one ends with the nesting error, and a stack too small for any
// program is out of memory.
TEST_P(Hardening, WithoutAThreadTheProgramRunsOnTheCallingThread) {
  std::string prefix = withoutThreads();
  if (prefix.empty()) GTEST_SKIP() << "needs prlimit (and setpriv as root)";
  if (shell("", prefix + "test -x \"$TABLA\"").status != 0) {
    GTEST_SKIP() << "the binary cannot be run as another user";
  }
  const std::string small = "{fie x = 5, scrie x*2}";
  const std::string nested = "scrie " + std::string(100000, '(') + "1" + std::string(100000, ')');
  struct Case {
    std::string limits, program, err;
  } cases[] = {
      {"ulimit -s 8192", small, ""},
      {"ulimit -s 2048", small, ""},
      {"ulimit -s 1024", small, ""},
      {"ulimit -s 256", small, ""},
      {"ulimit -s 2048; ulimit -v 16000", small, ""},
      {"ulimit -s 256; ulimit -v 24000", small, ""},
      {"ulimit -s 256", nested, "tabla: the program is nested too deeply\n"},
      {"ulimit -s 2048; ulimit -v 16000", nested, "tabla: the program is nested too deeply\n"},
      {"ulimit -s 64", small, "tabla: out of memory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limits + " " + c.program.substr(0, 20));
    if (sanitized() && c.limits.find("-v") != std::string::npos) continue;
    ProcessResult r = shell(c.program, c.limits + "; " + prefix + "\"$TABLA\" prog.txt");
    EXPECT_EQ(r.err, c.err);
    if (c.err.empty()) {
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out, fullOutput("prog.txt", c.program, "10\n"));
    } else {
      EXPECT_EQ(r.status, 1);
    }
  }
}

// Loops take more stack as they run, and as they compile, than as they are parsed: under every
// stack from one too small for the parse to one that holds it all, loops nested 100,000 deep end
// with their output or with the nesting error, never with a signal.
TEST_P(Hardening, DeepLoopsEndCleanlyUnderEveryStack) {
  if (sanitized()) GTEST_SKIP() << "the sanitizers' frames are larger: other stacks show the fault";
  std::string prefix = withoutThreads();
  if (prefix.empty()) GTEST_SKIP() << "needs prlimit (and setpriv as root)";
  if (shell("", prefix + "test -x \"$TABLA\"").status != 0) {
    GTEST_SKIP() << "the binary cannot be run as another user";
  }
  std::string whiles = "{fie i = 0, ";
  for (int i = 0; i < 100000; ++i) whiles += "cat timp (i < 1) ";
  whiles += "fie i = 1, scrie i}";
  struct Case {
    std::string program, out;
  } cases[] = {{nestedCounterLoops(), "0\n"}, {whiles, "1\n"}};
  for (const Case& c : cases) {
    // Steps of 4 %: each stack that holds the parse but not the run or the compiled loops lies
    // in a range some 10 % wide.
    for (int kb = 12000; kb < 32000; kb += kb / 25) {
      std::string limit = "ulimit -s " + std::to_string(kb);
      SCOPED_TRACE(limit + ", " + c.program.substr(0, 20));
      ProcessResult r = shell(c.program, limit + "; " + prefix + "\"$TABLA\" prog.txt");
      EXPECT_EQ(r.signal, 0);
      if (r.err.empty()) {
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.out == fullOutput("prog.txt", c.program, c.out)) << r.out.size() << " bytes";
      } else {
        EXPECT_EQ(r.err, "tabla: the program is nested too deeply\n");
        EXPECT_EQ(r.status, 1);
      }
    }
  }
}

// A parent may hand over pipes in non-blocking mode: the output to a slow reader arrives whole,
// and a read waits for a writer that comes late, for a line and for the program file.
TEST_P(Hardening, NonBlockingPipesAreWaitedFor) {
  std::string numbers;
  for (int i = 0; i < 200000; ++i) numbers += std::to_string(i) + "\n";
  struct Case {
    std::string file, program, input, out;
  } cases[] = {
      {"prog.txt", "pentru (fie i = 0; i < 200000; fie i = i + 1) scrie i", "", numbers},
      {"prog.txt", "{citeste a, scrie a}", "42\n", "42\n"},
      {"/dev/stdin", "scrie 5", "scrie 5", "5\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    TempDir dir;
    writeFile(dir.path() / "prog.txt", c.program);
    ProcessResult r = runProcess({.argv = {binary(), c.file},
                                  .cwd = dir.path(),
                                  .input = c.input,
                                  .nonBlockingPipes = true,
                                  .timeoutSeconds = 60});
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out == fullOutput(c.file, c.program, c.out))
        << r.out.size() << " bytes, ending "
        << r.out.substr(r.out.size() - std::min<size_t>(r.out.size(), 60));
  }
}

// Writes head, `count` times `unit`, and tail to the file, a block at a time: the peak resident
// size of a child counts that of its parent when it started, which must stay small.
void writeLongLine(const std::filesystem::path& path, const std::string& head, char unit,
                   size_t count, const std::string& tail) {
  std::ofstream f(path, std::ios::binary);
  f << head;
  const std::string block(1 << 20, unit);
  for (size_t left = count, n; left > 0; left -= n) {
    n = std::min(left, block.size());
    f.write(block.data(), static_cast<std::streamsize>(n));
  }
  f << tail;
  ASSERT_TRUE(f.flush()) << path;
}

// A read line costs at most three times its length at its peak: the line, its digits'
// conversion and the number; a message that shows the line holds one more copy of it.
TEST_P(Hardening, HugeReadLineTakesAtMostThreeTimesItsLength) {
  if (sanitized()) GTEST_SKIP() << "the sanitizers keep freed memory";
  constexpr size_t kLength = 48 << 20;
  constexpr long kBaselineKb = 16 << 10;  // the interpreter, its program and its buffers
  int hexRest = 1;                        // (16^kLength - 1) % 1000
  for (size_t e = kLength, base = 16; e > 0; e /= 2, base = base * base % 1000) {
    if (e % 2 != 0) hexRest = static_cast<int>(hexRest * base % 1000);
  }
  hexRest = (hexRest + 999) % 1000;
  const std::string notAnInteger = "tabla: not an integer: \"";
  struct Case {
    std::string head;
    char digit;
    std::string tail, out;
  } cases[] = {
      {" ( -", '7', " ) ", "223\n1\n"},  // -777...7 % 1000 is 223
      {"0x", 'f', "", std::to_string(hexRest) + "\n0\n"},
      {"", '7', "x", ""},  // not an integer: the message shows the line
  };
  const std::string program = "{citeste a, scrie a %1000, scrie a < 0}";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head + c.digit + "..." + c.tail);
    TempDir dir;
    writeFile(dir.path() / "prog.txt", program);
    writeLongLine(dir.path() / "line.txt", c.head, c.digit, kLength, c.tail + "\n");
    ProcessResult r = runProcess(
        {.argv = {"/bin/sh", "-c", "exec '" + std::string(binary()) + "' prog.txt <line.txt"},
         .cwd = dir.path(),
         .timeoutSeconds = 120});
    EXPECT_FALSE(r.timedOut);
    if (c.out.empty()) {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err.size(), notAnInteger.size() + kLength + 3);
      EXPECT_TRUE(r.err.starts_with(notAnInteger) && r.err.ends_with("7x\"\n") &&
                  r.err.find_first_not_of('7', notAnInteger.size()) ==
                      notAnInteger.size() + kLength)
          << r.err.substr(0, 80);
    } else {
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.out, fullOutput("prog.txt", program, c.out));
    }
    long lineKb = static_cast<long>((c.head.size() + kLength + c.tail.size()) >> 10);
    EXPECT_TRUE(peakBelow(r, 3 * lineKb + kBaselineKb + 1)) << r.maxRssKb << " KiB";
  }
}

// The result line is written as it is rendered, a chunk at a time, from the log's own text: of
// 14 MB here, it costs no copy of itself or of the log. Its first piece, a text of escapes, is
// longer than a chunk. The expected output is built after the run, so that the starter, whose
// peak the child's counts, stays small.
TEST_P(Hardening, LongResultLineIsWrittenAsItIsRendered) {
  constexpr long kPasses = 500000;
  constexpr size_t kUnits = 20000;
  // The log's text, 11 MB, takes up to 16 MB while it grows, the interpreter about 4; a copy of
  // the line would take 14 more.
  constexpr long kLimitKb = 24 << 10;
  const std::string unit = std::string("\xe9") + "5\nab", shownUnit = "\\233\\&5\\nab";
  std::string text;
  for (size_t i = 0; i < kUnits; ++i) text.append(unit);
  std::string program = "{fie i = 0, fie s = 0, cat timp (i < " + std::to_string(kPasses) +
                        ") {fie i = i + 1, fie s = s + i}, text \"";
  program.append(text).append("\"}");
  TempDir dir;
  writeFile(dir.path() / "prog.txt", program);
  ProcessResult r = runProcess({.argv = {binary(), "prog.txt", "x"},
                                .cwd = dir.path(),
                                .outputFile = (dir.path() / "out").string(),
                                .timeoutSeconds = 60});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  // The sanitizers keep freed memory.
  if (!sanitized()) {
    EXPECT_TRUE(peakBelow(r, kLimitKb)) << r.maxRssKb << " KiB";
  }

  std::string shown = "\"";
  for (size_t i = 0; i < kUnits; ++i) shown.append(shownUnit);
  shown.append("\"");
  std::string line = "((Right ";
  line.append(shown).append(",[\" i=0\",\" s=0\"");
  long s = 0;
  for (long i = 1; i <= kPasses; ++i) {
    s += i;
    line.append(",\" i=").append(std::to_string(i));
    line.append("\",\" s=").append(std::to_string(s)).append("\"");
  }
  line.append("]),fromList [(\"i\",").append(std::to_string(kPasses));
  line.append("),(\"s\",").append(std::to_string(s)).append(")])");
  const std::string expected = fullOutput("prog.txt", program, shown + "\n" + line);
  const std::string out = readFile(dir.path() / "out");
  std::size_t at =
      std::mismatch(out.begin(), out.end(), expected.begin(), expected.end()).first - out.begin();
  EXPECT_TRUE(out == expected) << out.size() << " bytes, " << expected.size()
                               << " expected; first difference at " << at << ": "
                               << out.substr(at < 20 ? 0 : at - 20, 40);
}

// Under a limit on the address space or on data the run's stack and heap share what the limit
// leaves, so that a higher limit never leaves either of them less: a program deep enough to need
// a large stack and a read line that needs a large heap run under every limit of a grid that
// crosses the powers of two, from 256 MiB to 4 GiB.
TEST_P(Hardening, DeepProgramAndLongReadLineRunUnderEveryLimit) {
  if (sanitized()) GTEST_SKIP() << "address space limits do not apply to sanitizer builds";
  constexpr size_t kLength = 16 << 20;
  const std::string nested = nestedCounterLoops();
  const std::string reading = "{citeste a, scrie a %1000}";
  TempDir dir;
  writeFile(dir.path() / "nested.txt", nested);
  writeFile(dir.path() / "read.txt", reading);
  writeLongLine(dir.path() / "line.txt", "", '7', kLength, "\n");
  struct Case {
    std::string file, program, input, out;
  } cases[] = {
      {"nested.txt", nested, "/dev/null", "0\n"},
      {"read.txt", reading, "line.txt", "777\n"},
  };
  const char* limits[] = {"262144",  "300000",  "524288",  "560000",  "1048576",
                          "1100000", "1500000", "2000000", "2100000", "2150000",
                          "2200000", "2300000", "3000000", "4194304"};
  for (const Case& c : cases) {
    for (const char* kind : {"-v", "-d"}) {
      for (const char* limit : limits) {
        std::string line = std::string("ulimit ") + kind + " " + limit;
        SCOPED_TRACE(line + "; " + c.file);
        ProcessResult r = runProcess(
            {.argv = {"/bin/sh", "-c",
                      line + "; exec '" + std::string(binary()) + "' " + c.file + " <" + c.input},
             .cwd = dir.path(),
             .timeoutSeconds = 60});
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.out == fullOutput(c.file, c.program, c.out)) << r.out.size() << " bytes";
      }
    }
  }
}

TEST_P(Hardening, ReaderThatGoesAwayEndsTheProcessQuietly) {
  ProcessResult r = shell("pentru (fie i = 1; i <= 1000000; fie i = i + 1) scrie i",
                          "trap '' PIPE; \"$TABLA\" prog.txt | head -1; echo \"status $?\"");
  EXPECT_EQ(r.err, "");
  // head -1 passes the first of the opening lines.
  EXPECT_EQ(r.out,
            std::string(kOpeningLines.substr(0, kOpeningLines.find('\n') + 1)) + "status 0\n");
}

TEST_P(Hardening, ClosedStandardOutputIsAFailedWrite) {
  ProcessResult r = shell("scrie 5", "exec \"$TABLA\" prog.txt >&-");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tabla: <stdout>: write failed (Bad file descriptor)\n");
}

// A failed read of standard input names its error; only the end of input reads as such.
TEST_P(Hardening, DirectoryOnStandardInputIsAFailedRead) {
  ProcessResult r = shell("{scrie 1, citeste a}", "exec \"$TABLA\" prog.txt <.");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, opening("prog.txt", "{scrie 1, citeste a}") + "1\n");
  EXPECT_EQ(r.err, "tabla: <stdin>: hGetLine: inappropriate type (Is a directory)\n");
}

TEST_P(Hardening, HundredMegabyteProgramFile) {
  // The first command is the whole program: the rest is echoed and never parsed.
  std::string program = "scrie 7 " + std::string(100 << 20, 'x');
  TempDir dir;
  writeFile(dir.path() / "prog.txt", program);
  ProcessResult r = runProcess({.argv = {binary(), "prog.txt"},
                                .cwd = dir.path(),
                                .outputFile = (dir.path() / "out").string(),
                                .timeoutSeconds = 60});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  std::string out = readFile(dir.path() / "out");
  // Compared in two parts, so that a failure does not show 100 MB.
  const std::string before = opening("prog.txt", program);
  EXPECT_TRUE(out.starts_with(before));
  EXPECT_EQ(out.substr(std::min(before.size(), out.size())), "7\n\n" + std::string(kClosingLines));
}

INSTANTIATE_TEST_SUITE_P(Paths, Hardening, ::testing::ValuesIn(kBinaries), binaryName);

}  // namespace
}  // namespace tabla
