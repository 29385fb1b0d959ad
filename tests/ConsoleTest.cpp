#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "driver/ModConsole.h"

namespace tabla {
namespace {

// Every test that touches fds 0, 1 or the console buffers runs inside a death-test child. The
// "threadsafe" style re-executes the test binary for the child, so it starts with empty console
// buffers whatever other tests of this process wrote before.
class ConsoleDeathTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Inside a child: a failed check is reported on standard error and ends it with status 2.
void require(bool ok, std::string_view what) {
  if (ok) return;
  std::string text = std::string(what) + "\n";
  ssize_t ignored = ::write(2, text.data(), text.size());
  (void)ignored;
  _exit(2);
}

void redirect(int fd, int target) {
  require(dup2(fd, target) == target, "dup2");
  close(fd);
}

// Whatever can be read from fd within a short wait (fd must be non-blocking).
std::string drain(int fd) {
  std::string got;
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, 100) > 0) {
    char buf[4096];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

// Standard input reads from a temp file holding `content`.
void stdinFrom(const std::string& content) {
  std::string path = ::testing::TempDir() + "tabla_console_XXXXXX";
  int fd = mkstemp(path.data());
  require(fd >= 0, "mkstemp");
  unlink(path.c_str());
  require(::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size()),
          "write temp file");
  lseek(fd, 0, SEEK_SET);
  redirect(fd, 0);
}

TEST(ConsoleTest, InvocationNameDropsTheDirectory) {
  const struct {
    const char* argv0;
    const char* name;
  } cases[] = {
      {"C:\\tools\\prog.exe", "prog.exe"},
      {"./prog", "prog"},
      {"/usr/bin/tabla", "tabla"},
      {"tabla", "tabla"},
      {"a\\b/c.d", "c.d"},
      {"a/b\\c", "c"},
  };
  for (const auto& c : cases) {
    setInvocationName(c.argv0);
    EXPECT_EQ(invocationName(), c.name) << c.argv0;
  }
  setInvocationName("tabla");
}

TEST_F(ConsoleDeathTest, DefaultInvocationName) {
  EXPECT_EXIT(
      {
        require(invocationName() == "tabla", invocationName());
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "^$");
}

TEST_F(ConsoleDeathTest, FatalErrorFollowsBufferedOutput) {
  // Standard output shares standard error's descriptor, so the captured text shows the order.
  EXPECT_EXIT(
      {
        setInvocationName("C:\\tools\\prog.exe");
        dup2(2, 1);
        writeOut("first line\n");
        writeOut("partial");
        fatalError("boom");
      },
      ::testing::ExitedWithCode(1), "^first line\npartialprog\\.exe: boom\n$");
  EXPECT_EXIT(fatalError("line one\n  line two"), ::testing::ExitedWithCode(1),
              "^tabla: line one\n  line two\n$");
  EXPECT_EXIT(fatalError("ends with a line end\n"), ::testing::ExitedWithCode(1),
              "^tabla: ends with a line end\n\n$");
}

TEST_F(ConsoleDeathTest, FailedWriteIsFatal) {
  auto toDevFull = [] { redirect(open("/dev/full", O_WRONLY), 1); };
  const char* const noSpace = "^tabla: <stdout>: write failed \\(No space left on device\\)\n$";
  // A full block goes out at once.
  EXPECT_EXIT(
      {
        toDevFull();
        writeOut(std::string(600, 'a'));
        _exit(0);
      },
      ::testing::ExitedWithCode(1), noSpace);
  EXPECT_EXIT(
      {
        toDevFull();
        writeOut("a\n");
        flushOut();
        _exit(0);
      },
      ::testing::ExitedWithCode(1), noSpace);
  // The flush inside the fatal ending fails: that failure is reported in place of the message.
  EXPECT_EXIT(
      {
        toDevFull();
        writeOut("a\n");
        fatalError("boom");
      },
      ::testing::ExitedWithCode(1), noSpace);
  EXPECT_EXIT(
      {
        close(1);
        writeOut("a\n");
        flushOut();
        _exit(0);
      },
      ::testing::ExitedWithCode(1), "^tabla: <stdout>: write failed \\(Bad file descriptor\\)\n$");
}

TEST_F(ConsoleDeathTest, BlocksOf512BytesWhenNotATerminal) {
  EXPECT_EXIT(
      {
        int fds[2];
        require(pipe(fds) == 0, "pipe");
        fcntl(fds[0], F_SETFL, O_NONBLOCK);
        redirect(fds[1], 1);
        std::string lines;
        for (int i = 0; i < 51; ++i) lines += "123456789\n";  // 510 bytes
        writeOut(lines);
        writeOut("x");
        require(drain(fds[0]).empty(), "511 bytes were written out");
        writeOut("yz");
        require(drain(fds[0]) == lines + "xy", "the first block differs");
        std::string big(3000, 'b');
        writeOut(big);
        // At most one block stays buffered, and what went out is in order.
        std::string got = drain(fds[0]);
        require(got.size() + 511 >= big.size() + 1 && ("z" + big).starts_with(got),
                "a large text was held back or reordered");
        flushOut();
        got += drain(fds[0]);
        require(got == "z" + big, "the rest after flushOut differs");
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "^$");
}

TEST_F(ConsoleDeathTest, LinesWhenATerminal) {
  EXPECT_EXIT(
      {
        int master = posix_openpt(O_RDWR | O_NOCTTY);
        require(master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0, "no pty");
        int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
        require(slave >= 0, "open pty slave");
        termios raw;
        tcgetattr(slave, &raw);
        cfmakeraw(&raw);
        tcsetattr(slave, TCSANOW, &raw);
        fcntl(master, F_SETFL, O_NONBLOCK);
        redirect(slave, 1);
        writeOut("no line end");
        require(drain(master).empty(), "a partial line was written out");
        writeOut(" yet\nsecond\nthird");
        require(drain(master) == "no line end yet\nsecond\n", "lines not written at their end");
        writeOut(std::string(600, 'c'));
        require(drain(master) == "third" + std::string(507, 'c'), "a full buffer was kept");
        writeOut("\n");
        require(drain(master) == std::string(93, 'c') + "\n", "the line end was kept");
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "^$");
}

// Inside a child: standard input holding `input` reads as exactly `lines`, then as end of input.
[[noreturn]] void readsLines(const std::string& input, const std::vector<std::string>& lines) {
  stdinFrom(input);
  std::string line = "stale";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    require(readLine(line), "line " + std::to_string(i) + " is missing");
    require(line == lines[i],
            "line " + std::to_string(i) + " differs (size " + std::to_string(line.size()) + ")");
  }
  require(!readLine(line) && line.empty(), "a line after the last");
  require(!readLine(line), "a line after end of input");
  _exit(0);
}

TEST_F(ConsoleDeathTest, ReadLineSplitsAtLineFeeds) {
  EXPECT_EXIT(readsLines("12\n\n  -3 \r\n\rx\nlast", {"12", "", "  -3 \r", "\rx", "last"}),
              ::testing::ExitedWithCode(0), "^$");
  EXPECT_EXIT(readsLines("\n", {""}), ::testing::ExitedWithCode(0), "^$");
  EXPECT_EXIT(readsLines("", {}), ::testing::ExitedWithCode(0), "^$");
}

TEST_F(ConsoleDeathTest, ReadLineLongLines) {
  // Lines that straddle the 64 KiB reads, and one of several megabytes.
  std::string a(65535, 'a'), b(65537, 'b'), c(5 << 20, 'c');
  c[123456] = 'C';
  EXPECT_EXIT(readsLines(a + "\n" + b + "\n" + c, {a, b, c}), ::testing::ExitedWithCode(0), "^$");
}

TEST_F(ConsoleDeathTest, ReadLineFromPipeAndClosedInput) {
  EXPECT_EXIT(
      {
        int fds[2];
        require(pipe(fds) == 0, "pipe");
        redirect(fds[0], 0);
        require(::write(fds[1], "7\n8", 3) == 3, "write pipe");
        close(fds[1]);
        std::string line;
        require(readLine(line) && line == "7", "line 7");
        require(readLine(line) && line == "8", "line 8");
        require(!readLine(line), "a line after 8");
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "^$");
  EXPECT_EXIT(
      {
        close(0);
        std::string line;
        require(!readLine(line), "a line from a closed descriptor");
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "^$");
}

}  // namespace
}  // namespace tabla
