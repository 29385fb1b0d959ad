#pragma once
// Starts a program with its standard streams redirected and waits for it, with a deadline: the one
// way the tests run the built `tabla`. The helpers set up the working directory of such a run.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tabla {

// Every member has an initializer, so that a designated list names only what it sets.
struct ProcessSpec {
  std::vector<std::string> argv{};  // argv[0] included
  std::string exe{};                // the file started; empty: argv[0]
  std::filesystem::path cwd{};
  std::optional<std::string> input{};  // the bytes of standard input; none: /dev/null
  bool inputClosed = false;            // standard input is no open descriptor at all
  std::string outputFile{};            // standard output goes to this file; empty: captured
  // Standard input and output are pipes in non-blocking mode, as some parents hand them over
  // (the mode belongs to the pipe, so the child has it too). The input is written only half a
  // second after the start, and the output is read from then on in small pieces, so that the
  // child finds its input empty and its output full.
  bool nonBlockingPipes = false;
  int timeoutSeconds = 20;
};

struct ProcessResult {
  std::string out, err;   // out stays empty when standard output went to a file
  int status = -1;        // the exit status, or -1 when ended by a signal
  int signal = 0;         // the signal that ended it, or 0
  bool timedOut = false;  // killed at the deadline
  long maxRssKb = 0;      // peak resident size (see peakBelow)
  // The starter's own peak when the child started: the child begins in the starter's memory
  // (posix_spawn shares it until exec), and the kernel counts that peak into the child's.
  long inheritedRssKb = 0;
};

// Whether the child's own peak resident size stayed below the limit, as far as can be told: a
// peak no higher than the starter's is the starter's, and says nothing of the child's (that
// happens in the sanitizer build, whose test process is large).
bool peakBelow(const ProcessResult& r, long limitKb);

// The standard streams are files, not pipes (unless asked for), so that nothing blocks on a full
// pipe. The child starts with no blocked and no ignored signals and no descriptor beyond the
// three.
ProcessResult runProcess(const ProcessSpec& request);

// A fresh directory under the system's temporary one, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Both throw std::runtime_error when the file cannot be written or read; writeFile creates the
// missing directories on the way.
void writeFile(const std::filesystem::path& path, const std::string& bytes);
std::string readFile(const std::filesystem::path& path);

}  // namespace tabla
