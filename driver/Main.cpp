// The program entry: banners, the program file, the run and the closing lines.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "driver/ModConsole.h"
#include "driver/ModRun.h"

namespace tabla {

namespace {
constexpr const char* kBanner = "===============================\n";
constexpr const char* kOpening = "=========    Tabla    =========\n";
constexpr const char* kClosing = "=========             =========\n";

std::string openFailure(const std::string& path, int error) {
  const char* kind;
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      kind = "does not exist";
      break;
    case EACCES:
    case EPERM:
      kind = "permission denied";
      break;
    case ENAMETOOLONG:
    case ELOOP:
      kind = "invalid argument";
      break;
    default:
      kind = "system error";
  }
  return path + ": openFile: " + kind + " (" + std::strerror(error) + ")";
}

int openProgram(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fatalError(openFailure(path, errno));
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    fatalError(path + ": openFile: inappropriate type (is a directory)");
  }
  return fd;
}

// The whole file as text: a carriage return directly before a line feed is dropped.
std::string readProgram(int fd, const std::string& path) {
  std::string raw;
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fatalError(path + ": read failed (" + std::strerror(errno) + ")");
    if (n == 0) break;
    raw.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  std::string text;
  text.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    text += raw[i];
  }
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
  std::string result;
  runOnLargeStack([&] { result = runpcommand(text, showResult); });
  writeOut(result);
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
  return tabla::run(argc, argv);
}
