#include "tests/Process.h"

#include <fcntl.h>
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
#include <thread>

extern char** environ;

namespace tabla {

namespace fs = std::filesystem;

namespace {

void check(int rc, const char* what) {
  if (rc != 0) throw std::runtime_error(std::string(what) + ": " + std::strerror(rc));
}

// Spawns the child with its streams opened by the file actions; returns its process id.
pid_t spawn(const ProcessSpec& request, const std::string& inPath, const std::string& outPath,
            const std::string& errPath) {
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
  check(posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644),
        "addopen stdout");
  check(posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644),
        "addopen stderr");
  if (request.inputClosed) {
    check(posix_spawn_file_actions_addclose(&actions, 0), "addclose stdin");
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
  check(posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF),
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

}  // namespace

bool peakBelow(const ProcessResult& r, long limitKb) {
  return r.maxRssKb < limitKb || r.maxRssKb <= r.inheritedRssKb;
}

ProcessResult runProcess(const ProcessSpec& request) {
  TempDir io;
  std::string outPath =
      request.outputFile.empty() ? (io.path() / "stdout").string() : request.outputFile;
  std::string errPath = (io.path() / "stderr").string();
  std::string inPath = request.input ? (io.path() / "stdin").string() : "/dev/null";
  if (request.input) writeFile(inPath, *request.input);
  ProcessResult r;
  r.inheritedRssKb = ownPeakKb();
  pid_t pid = spawn(request, inPath, outPath, errPath);

  int wstatus = 0;
  rusage usage{};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(request.timeoutSeconds);
  auto pause = std::chrono::microseconds(200);
  for (;;) {
    pid_t done = wait4(pid, &wstatus, WNOHANG, &usage);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) {
      throw std::runtime_error(std::string("wait4: ") + std::strerror(errno));
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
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
  if (request.outputFile.empty()) r.out = readFile(outPath);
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
