// Faults at the edges of the process: program files that are not regular files, memory that runs
// out, tight limits at start-up and a reader that goes away. Each runs on every build of the
// binary.

#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/Binaries.h"
#include "tests/Process.h"

namespace tabla {
namespace {

const std::string kOpening =
    "===============================\n=========    Tabla    =========\n"
    "Noutate: Admite vectori scrisi cu [].\n";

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

// The sanitizers reserve more address space than any tight limit allows.
bool sanitized() {
  return kSanitized;
}

TEST_P(Hardening, FifoWithoutWriterReadsAsAnEmptyProgram) {
  TempDir dir;
  ASSERT_EQ(mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  ProcessResult r =
      runProcess({.argv = {binary(), "fifo"}, .cwd = dir.path(), .timeoutSeconds = 20});
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kOpening + "Programul:fifo\n\n");
  EXPECT_EQ(r.err,
            "tabla: (line 1, column 1):\nunexpected end of input\nexpecting Comanda corecta.\n");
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
  EXPECT_EQ(r.out, kOpening + "Programul:prog.txt\n{fie x = 3, cat timp (1) fie x = x *x}\n");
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
    EXPECT_NE(r.out.find("}\n42\n\n\nSfarsit !\n"), std::string::npos) << r.out;
  }
}

TEST_P(Hardening, DeepProgramUnderATightLimitEndsWithTheNestingError) {
  if (sanitized()) GTEST_SKIP() << "address space limits do not apply to sanitizer builds";
  std::string program = "scrie " + std::string(1000000, '(') + "1" + std::string(1000000, ')');
  ProcessResult r = shell(program, "ulimit -v 60000; exec \"$TABLA\" prog.txt");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tabla: the program is nested too deeply\n");
}

TEST_P(Hardening, ReaderThatGoesAwayEndsTheProcessQuietly) {
  ProcessResult r = shell("pentru (fie i = 1; i <= 1000000; fie i = i + 1) scrie i",
                          "trap '' PIPE; \"$TABLA\" prog.txt | head -1; echo \"status $?\"");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "===============================\nstatus 0\n");
}

TEST_P(Hardening, ClosedStandardOutputIsAFailedWrite) {
  ProcessResult r = shell("scrie 5", "exec \"$TABLA\" prog.txt >&-");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tabla: <stdout>: write failed (Bad file descriptor)\n");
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
  EXPECT_EQ(out.size(), kOpening.size() + 19 + program.size() + 1 + 2 + 2 + 10 + 64);
  EXPECT_EQ(out.substr(kOpening.size() + 19 + program.size() + 1, 2), "7\n");
}

INSTANTIATE_TEST_SUITE_P(Paths, Hardening, ::testing::ValuesIn(kBinaries),
                         [](const ::testing::TestParamInfo<Binary>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace tabla
