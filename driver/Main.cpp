// The program entry: banners, the program file, the run and the closing lines.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmp.h>
#include <malloc.h>
#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "driver/ModConsole.h"
#include "driver/ModRun.h"

// Test-only builds of the binary choose another execution path (plain or eager) to check the
// fast paths against; the binary that users run takes the default one.
#ifndef TABLA_EXECUTION_PATH
#define TABLA_EXECUTION_PATH Compiled
#endif

namespace tabla {

namespace {
constexpr ExecutionPath kPath = ExecutionPath::TABLA_EXECUTION_PATH;
constexpr const char* kBanner = "===============================\n";
constexpr const char* kOpening = "=========    Tabla    =========\n";
constexpr const char* kClosing = "=========             =========\n";

std::string readFailure(const std::string& path, int error) {
  return path + ": read failed (" + std::strerror(error) + ")";
}

// Memory that cannot be had ends the process with "out of memory".
void* gmpAllocate(std::size_t size) {
  void* p = std::malloc(size);
  if (!p) outOfMemory();
  return p;
}
void* gmpReallocate(void* old, std::size_t, std::size_t size) {
  void* p = std::realloc(old, size);
  if (!p) outOfMemory();
  return p;
}
void gmpFree(void* p, std::size_t) {
  std::free(p);
}

int openProgram(const std::string& path) {
  // Opened without blocking, so that the open itself never waits (a serial line would wait for
  // its carrier); the reads wait for data all the same.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) fatalError(ioFailure(path + ": openFile", errno));
  struct stat st {};
  if (fstat(fd, &st) == 0) {
    if (S_ISDIR(st.st_mode)) fatalError(path + ": openFile: inappropriate type (is a directory)");
    // A FIFO opened so reads as empty while it has no writer: wait, as cat does, until one has
    // come and written or left. The writer's own open goes through, as this end is open.
    if (S_ISFIFO(st.st_mode)) {
      if (int err = waitUntilReadable(fd)) fatalError(readFailure(path, err));
    }
  }
  return fd;
}

// The whole file as text: a carriage return directly before a line feed is dropped.
std::string readProgram(int fd, const std::string& path) {
  std::string raw;
  std::vector<char> buf(1 << 16);  // not on the stack: the process may start with a tiny one
  for (;;) {
    long n = readSome(fd, buf.data(), buf.size());
    if (n < 0) fatalError(readFailure(path, errno));
    if (n == 0) break;
    raw.append(buf.data(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  // Copied in spans between carriage returns; a file without any is returned as it is.
  std::size_t cr = raw.find('\r');
  if (cr == std::string::npos) return raw;
  std::string text;
  text.reserve(raw.size());
  std::size_t from = 0;
  for (; cr != std::string::npos; cr = raw.find('\r', cr + 1)) {
    if (cr + 1 < raw.size() && raw[cr + 1] == '\n') {
      text.append(raw, from, cr - from);
      from = cr + 1;
    }
  }
  text.append(raw, from);
  return text;
}

int run(int argc, char** argv) {
  writeOut(kBanner);
  writeOut(kOpening);
  writeOut("Noutate: Admite vectori scrisi cu [].\n");
  if (argc < 2) {
    fatalError("no program file given (usage: " + invocationName() + " PROGRAM [RESULT])");
  }
  const std::string path = argv[1];
  const bool showResult = argc >= 3;
  int fd = openProgram(path);
  writeOut("Programul:" + path + "\n");
  std::string text = readProgram(fd, path);
  writeOut(text);
  writeOut("\n");
  runOnLargeStack(
      [&] { runpcommand(text, showResult ? ResultLine::Written : ResultLine::None, kPath); });
  writeOut("\n\nSfarsit !\n");
  writeOut(kBanner);
  writeOut(kClosing);
  flushOut();
  return 0;
}
}  // namespace

}  // namespace tabla

int main(int argc, char** argv) {
  tabla::setInvocationName(argc > 0 ? argv[0] : "tabla");
  std::set_new_handler(tabla::outOfMemory);
  mp_set_memory_functions(tabla::gmpAllocate, tabla::gmpReallocate, tabla::gmpFree);
  // The program runs on a thread of its own (for its deep stack). One heap for every thread,
  // grown a few megabytes at a time: a thread's own heap would grow by each allocation's size,
  // one system call each time.
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_TOP_PAD, 4 << 20);
  // A reader that goes away ends the process quietly, as with every Unix tool, even when the
  // parent left SIGPIPE ignored.
  signal(SIGPIPE, SIG_DFL);
  return tabla::run(argc, argv);
}
