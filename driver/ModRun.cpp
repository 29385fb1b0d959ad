#include "driver/ModRun.h"

#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include "driver/ModConsole.h"
#include "engine/ModPcommand.h"

namespace tabla {

std::string resultLine(const RunResult& r) {
  std::string line = "((";
  if (r.outcome.failed) {
    line += "Left ";
    appendText(line, r.outcome.message);
  } else {
    line += "Right ";
    appendVal(line, r.outcome.value);
  }
  line += ",[";
  bool first = true;
  for (const std::string& entry : r.log.entries()) {
    if (!first) line += ',';
    first = false;
    appendText(line, entry);
  }
  line += "]),fromList [";
  first = true;
  for (const auto& [key, value] : r.store.entries()) {
    if (!first) line += ',';
    first = false;
    line += '(';
    appendText(line, key);
    line += ',';
    appendVal(line, value);
    line += ')';
  }
  line += "])";
  return line;
}

std::string runshow(Action action, bool render, ExecutionPath path, RunLimits limits) {
  RunResult r = runEvalIO(Env{}, Store{}, action, render, path == ExecutionPath::Compiled, limits);
  return render ? resultLine(r) : std::string();
}

std::string runpcommand(std::string_view text, bool render, ExecutionPath path, RunLimits limits) {
  Arena arena;
  ArenaScope scope(arena);
  Action program = nullptr;
  ParseError err;
  if (!parse(ppcommand(), text, program, err)) {
    fatalError(parseReport(err, reinterpret_cast<const unsigned char*>(text.data())));
  }
  if (path != ExecutionPath::Plain) program = program->optimize();
  return runshow(program, render, path, limits);
}

// ---------------------------------------------------------------------------------------------
// The stack

namespace {
// Room kept below the guard for the frames between two checks and for the fatal report.
constexpr std::size_t kMargin = 1 << 20;
constexpr std::size_t kPage = 1 << 16;

struct Job {
  const std::function<void()>* f;
  const unsigned char* lowest;
};

void* runJob(void* arg) {
  auto* job = static_cast<Job*>(arg);
  setStackLimit(job->lowest + kMargin);
  (*job->f)();
  return nullptr;
}

bool runOnStack(const std::function<void()>& f, std::size_t size) {
  void* mem = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  if (mem == MAP_FAILED) return false;
  mprotect(mem, kPage, PROT_NONE);  // a guard page below the stack
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstack(&attr, mem, size);
  Job job{&f, static_cast<const unsigned char*>(mem) + kPage};
  pthread_t thread;
  bool started = pthread_create(&thread, &attr, runJob, &job) == 0;
  pthread_attr_destroy(&attr);
  if (started) pthread_join(thread, nullptr);
  munmap(mem, size);
  return started;
}
}  // namespace

void runOnLargeStack(const std::function<void()>& f) {
  for (std::size_t size = std::size_t{2} << 30; size >= (std::size_t{16} << 20); size /= 2) {
    if (runOnStack(f, size)) return;
  }
  // No thread could be had: run here, guarding what this thread's stack allows.
  rlimit lim{};
  std::size_t size = 8 << 20;
  if (getrlimit(RLIMIT_STACK, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY) size = lim.rlim_cur;
  auto here = reinterpret_cast<const unsigned char*>(__builtin_frame_address(0));
  std::size_t usable = size > 2 * kMargin ? size - kMargin : kMargin;
  setStackLimit(here - usable + kMargin);
  f();
}

}  // namespace tabla
