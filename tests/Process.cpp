#include "tests/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

extern char** environ;

namespace tabla {

namespace fs = std::filesystem;

namespace {

void check(int rc, const char* what) {
  if (rc != 0) throw std::runtime_error(std::string(what) + ": " + std::strerror(rc));
}

using Clock = std::chrono::steady_clock;

// The child's ends of the pipes that stand for its standard input and output, when it has them.
struct ChildPipes {
  int in = -1, out = -1;
};

// Spawns the child with its streams opened by the file actions; returns its process id.
pid_t spawn(const ProcessSpec& request, const std::string& inPath, const std::string& outPath,
            const std::string& errPath, ChildPipes pipes) {
  posix_spawn_file_actions_t actions;
  check(posix_spawn_file_actions_init(&actions), "posix_spawn_file_actions_init");
  posix_spawnattr_t attr;
  check(posix_spawnattr_init(&attr), "posix_spawnattr_init");
  struct Release {
    posix_spawn_file_actions_t* a;
    posix_spawnattr_t* b;
    ~Release() {
      posix_spawn_file_actions_destroy(a);
      posix_spawnattr_destroy(b);
    }
  } release{&actions, &attr};

  check(posix_spawn_file_actions_addchdir_np(&actions, request.cwd.c_str()), "addchdir");
  if (pipes.out >= 0) {
    check(posix_spawn_file_actions_adddup2(&actions, pipes.out, 1), "adddup2 stdout");
  } else {
    check(posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(),
                                           O_WRONLY | O_CREAT | O_TRUNC, 0644),
          "addopen stdout");
  }
  check(posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644),
        "addopen stderr");
  if (request.inputClosed) {
    check(posix_spawn_file_actions_addclose(&actions, 0), "addclose stdin");
  } else if (pipes.in >= 0) {
    check(posix_spawn_file_actions_adddup2(&actions, pipes.in, 0), "adddup2 stdin");
  } else {
    check(posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0),
          "addopen stdin");
  }
  check(posix_spawn_file_actions_addclosefrom_np(&actions, 3), "addclosefrom");

  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  check(posix_spawnattr_setsigmask(&attr, &none), "setsigmask");
  check(posix_spawnattr_setsigdefault(&attr, &all), "setsigdefault");
  // A process group of its own, so that a timeout ends whatever the process started too (a
  // shell's children, a binary run through setpriv or prlimit).
  check(posix_spawnattr_setpgroup(&attr, 0), "setpgroup");
  check(posix_spawnattr_setflags(
            &attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP),
        "setflags");

  std::vector<std::string> words = request.argv;
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const std::string& exe = request.exe.empty() ? request.argv.at(0) : request.exe;
  pid_t pid = 0;
  check(posix_spawn(&pid, exe.c_str(), &actions, &attr, argv.data(), environ), "posix_spawn");
  return pid;
}

// This process's peak resident size (VmHWM), 0 when it cannot be read.
long ownPeakKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// A pipe whose given end (0 to read, 1 to write) is in non-blocking mode.
void nonBlockingPipe(int fds[2], int end) {
  if (pipe2(fds, O_CLOEXEC) != 0)
    throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
  fcntl(fds[end], F_SETFL, fcntl(fds[end], F_GETFL) | O_NONBLOCK);
}

// Half a second after the start writes the input to `in` and closes it, and reads `out` to its
// end in small pieces, or until the deadline. A child that leaves without reading its input
// raises SIGPIPE here, which is blocked and dropped.
void talk(int in, int out, std::string_view input, Clock::time_point deadline, std::string& got) {
  sigset_t sigpipe, old;
  sigemptyset(&sigpipe);
  sigaddset(&sigpipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &sigpipe, &old);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  bool done = false;
  while (!done && Clock::now() < deadline) {
    pollfd fds[2] = {{out, POLLIN, 0}, {in, POLLOUT, 0}};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (poll(fds, in >= 0 ? 2 : 1, static_cast<int>(left.count()) + 1) < 0 && errno != EINTR) break;
    if (in >= 0 && fds[1].revents != 0) {
      ssize_t n =
          input.empty() ? 0 : ::write(in, input.data(), std::min<size_t>(input.size(), 4096));
      if (n > 0) input.remove_prefix(static_cast<size_t>(n));
      if (n <= 0 || input.empty()) {
        ::close(in);
        in = -1;
      }
    }
    if (fds[0].revents != 0) {
      char buf[4096];
      ssize_t n = ::read(out, buf, sizeof buf);
      if (n > 0) got.append(buf, static_cast<size_t>(n));
      done = n == 0 || (n < 0 && errno != EINTR);
      std::this_thread::sleep_for(std::chrono::microseconds(100));  // a slow reader
    }
  }
  if (in >= 0) ::close(in);
  timespec now{};
  while (sigtimedwait(&sigpipe, nullptr, &now) > 0) {
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace

bool peakBelow(const ProcessResult& r, long limitKb) {
  // posix_spawn maps the child's first stack in the starter's memory, after the starter's peak
  // was read: a little more than that peak is still the starter's.
  constexpr long kSpawnKb = 2048;
  return r.maxRssKb < limitKb || r.maxRssKb <= r.inheritedRssKb + kSpawnKb;
}

ProcessResult runProcess(const ProcessSpec& request) {
  TempDir io;
  std::string outPath =
      request.outputFile.empty() ? (io.path() / "stdout").string() : request.outputFile;
  std::string errPath = (io.path() / "stderr").string();
  std::string inPath = request.input ? (io.path() / "stdin").string() : "/dev/null";
  if (request.input && !request.nonBlockingPipes) writeFile(inPath, *request.input);
  int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1};
  if (request.nonBlockingPipes) {
    nonBlockingPipe(inPipe, 0);
    nonBlockingPipe(outPipe, 1);
  }
  auto deadline = Clock::now() + std::chrono::seconds(request.timeoutSeconds);
  const long inherited = ownPeakKb();
  pid_t pid = spawn(request, inPath, outPath, errPath, {inPipe[0], outPipe[1]});

  ProcessResult r;
  r.inheritedRssKb = inherited;
  if (request.nonBlockingPipes) {
    ::close(inPipe[0]);
    ::close(outPipe[1]);
    talk(inPipe[1], outPipe[0], request.input.value_or(""), deadline, r.out);
    ::close(outPipe[0]);
  }
  int wstatus = 0;
  rusage usage{};
  auto pause = std::chrono::microseconds(200);
  for (;;) {
    pid_t done = wait4(pid, &wstatus, WNOHANG, &usage);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) {
      throw std::runtime_error(std::string("wait4: ") + std::strerror(errno));
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(-pid, SIGKILL);
      while (wait4(pid, &wstatus, 0, &usage) < 0 && errno == EINTR) {
      }
      r.timedOut = true;
      break;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(10000));
  }
  if (WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) r.signal = WTERMSIG(wstatus);
  r.maxRssKb = usage.ru_maxrss;
  if (request.outputFile.empty() && !request.nonBlockingPipes) r.out = readFile(outPath);
  r.err = readFile(errPath);
  return r;
}

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "tabla-run-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

void writeFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream f(path, std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f.flush()) throw std::runtime_error("cannot write " + path.string());
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace tabla
