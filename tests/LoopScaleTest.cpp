// Runs the built `tabla` on programs too large for a case table: a loop of ten million passes,
// a line of ten million digits, and statements nested a hundred thousand deep. The process is
// started directly so that its peak memory can be read from wait4.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace tabla {
namespace {

namespace fs = std::filesystem;

struct RunOutcome {
  std::string out, err;
  int status = -1;  // the exit status, or -1 when the process did not exit normally
  long maxRssKb = 0;
};

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f.flush()) throw std::runtime_error("cannot write " + path.string());
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs `tabla prog.txt ARGS...` in a fresh directory, with standard input from `input` and the
// standard streams in files, and collects its output, status and peak resident size.
RunOutcome runTabla(const std::string& program, const std::vector<std::string>& args,
                    const std::string& input = "") {
  std::string pattern = (fs::temp_directory_path() / "tabla-scale-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error(std::strerror(errno));
  fs::path dir = pattern;
  struct Cleanup {
    fs::path dir;
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  } cleanup{dir};
  writeFile(dir / "prog.txt", program);
  writeFile(dir / "stdin", input);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, (dir / "stdin").c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, (dir / "stdout").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, (dir / "stderr").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> words = {TABLA_BINARY, "prog.txt"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, TABLA_BINARY, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error(std::string("posix_spawn: ") + std::strerror(rc));

  int wstatus = 0;
  rusage usage{};
  while (wait4(pid, &wstatus, 0, &usage) < 0) {
    if (errno != EINTR) throw std::runtime_error(std::string("wait4: ") + std::strerror(errno));
  }
  RunOutcome r;
  if (WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
  r.maxRssKb = usage.ru_maxrss;
  r.out = readFile(dir / "stdout");
  r.err = readFile(dir / "stderr");
  return r;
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
  RunOutcome r = runTabla(program, {});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  expectSameText(framed(program, "50000005000000\n"), r.out);
  // Without the result line nothing keeps the twenty million log entries alive.
  EXPECT_LT(r.maxRssKb, 50 * 1024) << "peak resident size in KiB";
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
  RunOutcome r = runTabla(program, {"x"});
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
  RunOutcome r = runTabla(program, {}, "  " + digits + " \n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  expectSameText(framed(program, digits + "\n0\n"), r.out);
}

TEST(LoopScale, ConditionalsNestedHundredThousandDeep) {
  std::string program;
  for (int i = 0; i < 100'000; ++i) program += "daca (1) atunci ";
  program += "scrie 1";
  RunOutcome r = runTabla(program, {});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  expectSameText(framed(program, "1\n"), r.out);
}

TEST(LoopScale, ElseChainHundredThousandDeep) {
  std::string program;
  for (int i = 0; i < 100'000; ++i) program += "daca (0) atunci scrie 0 altfel ";
  program += "scrie 1";
  RunOutcome r = runTabla(program, {"x"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  expectSameText(framed(program, "1\n", "((Right 1,[]),fromList [])"), r.out);
}

}  // namespace
}  // namespace tabla
