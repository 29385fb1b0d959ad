#include "driver/ModRun.h"

#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "driver/ModConsole.h"
#include "engine/ModPcommand.h"

namespace tabla {

namespace {

// The text that the result line is rendered into, a piece at a time (the outcome, each entry of
// the log and of the store). Unbounded, it grows into the whole line; bounded, it is written to
// standard output and emptied after each piece that fills it to the bound.
struct LineSink {
  std::string text;
  std::size_t bound = SIZE_MAX;
  void pieceDone() {
    if (text.size() >= bound) {
      writeOut(text);
      text.clear();
    }
  }
};

// The bound of a written line: a pipe's buffer (into a pipe, 16 KiB and 256 KiB were slower).
constexpr std::size_t kLineChunk = 64 * 1024;

void renderResultLine(const RunResult& r, LineSink& sink) {
  std::string& line = sink.text;
  line += "((";
  if (r.outcome.failed) {
    line += "Left ";
    appendText(line, r.outcome.message);
  } else {
    line += "Right ";
    appendVal(line, r.outcome.value);
  }
  line += ",[";
  sink.pieceDone();
  bool first = true;
  r.log.forEachEntry([&](std::string_view entry) {
    if (!first) line += ',';
    first = false;
    appendText(line, entry);
    sink.pieceDone();
  });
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
    sink.pieceDone();
  }
  line += "])";
}

// The result line written to standard output as it is rendered.
void writeResultLine(const RunResult& r) {
  LineSink sink{.text = {}, .bound = kLineChunk};
  // Room for a chunk and the piece that overfills it, reused for every chunk.
  sink.text.reserve(2 * kLineChunk);
  renderResultLine(r, sink);
  writeOut(sink.text);
}

}  // namespace

std::string resultLine(const RunResult& r) {
  LineSink sink;
  renderResultLine(r, sink);
  return std::move(sink.text);
}

std::string runshow(Action action, ResultLine result, ExecutionPath path, RunLimits limits) {
  RunResult r = runEvalIO(Env{}, Store{}, action, result != ResultLine::None, path, limits);
  if (result == ResultLine::Returned) return resultLine(r);
  if (result == ResultLine::Written) writeResultLine(r);
  return std::string();
}

namespace {
void releaseStackBelowHere();
}

std::string runpcommand(std::string_view text, ResultLine result, ExecutionPath path,
                        RunLimits limits) {
  Program program;
  ProgramScope scope(program);
  ParseError err;
  if (!parse(ppcommand(), text, program.root, err)) {
    fatalError(parseReport(err, reinterpret_cast<const unsigned char*>(text.data())));
  }
  releaseStackBelowHere();
  return runshow(program.root, result, path, limits);
}

// ---------------------------------------------------------------------------------------------
// The stack

namespace {
constexpr std::size_t kKiB = 1024;
constexpr std::size_t kMiB = kKiB * kKiB;
// The run thread's stack: a third of the room left for mappings, within these bounds, so that
// under a limit on the address space or on data the heap keeps the rest, and a higher limit
// leaves each of them more; halved while the system refuses it. A smaller one is not worth a
// thread. A third balances the two for deep programs: 100,000 levels of any construct run under
// a limit of about 200 MB.
constexpr std::size_t kLargest = std::size_t{2} << 30;
constexpr std::size_t kSmallest = 512 * kKiB;
constexpr std::size_t kStackShare = 3;
constexpr std::size_t kGuardPage = 64 * kKiB;
// The room for mappings is measured to this grain, up to the room where the largest stack is
// its share.
constexpr std::size_t kRoomGrain = 64 * kKiB;
constexpr std::size_t kAmpleRoom = kStackShare * kLargest;
// Room kept below the guard for the frames between two checks (of the parse, of the loop
// compiler and of the loops as they run; the rest of a run takes less stack than its parse did),
// for the fatal report and for the arithmetic at the bottom of a run (a long division takes up to
// about 150 KiB of stack): a quarter of the stack, within these bounds.
constexpr std::size_t kLeastMargin = 160 * kKiB;
constexpr std::size_t kMostMargin = kMiB;
// The least stack a program runs on: the margin and room for a small program.
constexpr std::size_t kLeastUsable = kLeastMargin + 32 * kKiB;
// On the calling thread under an address-space limit, the most of its stack mapped in advance.
constexpr std::size_t kMostGrown = 64 * kMiB;

// The stack left resident below the frame that releases the rest (releaseStackBelowHere): the
// run's first frames, which every program takes.
constexpr std::size_t kKeptBelow = 256 * kKiB;

// The lowest address of the running thread's stack once its guard is set (guardStack); 0 on a
// thread whose stack this unit did not set up.
thread_local std::uintptr_t stackLowest = 0;

std::uintptr_t frameAddress() {
  return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
}

// Sets the nesting guard for the running thread's stack, which reaches down to `lowest`; false
// when that stack is too small to run a program on.
bool guardStack(std::uintptr_t lowest) {
  std::uintptr_t here = frameAddress();
  std::size_t usable = here > lowest ? here - lowest : 0;
  if (usable < kLeastUsable) return false;
  setStackLimit(
      reinterpret_cast<const void*>(lowest + std::clamp(usable / 4, kLeastMargin, kMostMargin)));
  stackLowest = lowest;
  return true;
}

// Hands the pages of the stack below this frame (and kKeptBelow) back to the system, which
// gives them again, zeroed, when they are touched. The parse of a deeply nested program leaves
// them resident otherwise, and the run, which may take far less (a hundred thousand loops nested
// in initial parts run one after another), would hold them to its end beside what it makes.
void releaseStackBelowHere() {
  if (stackLowest == 0) return;
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const std::uintptr_t from = (stackLowest + page - 1) / page * page;
  const std::uintptr_t here = frameAddress();
  if (here < from + kKeptBelow + page) return;
  const std::uintptr_t to = (here - kKeptBelow) / page * page;
  madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

// The size rounded down to whole grains.
std::size_t grains(std::size_t size) {
  return size / kRoomGrain * kRoomGrain;
}

void* mapStack(std::size_t size) {
  return mmap(nullptr, size, PROT_READ | PROT_WRITE,
              MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
}

// The largest mapping the process can make now, to within kRoomGrain and up to kAmpleRoom: a
// limit on the address space or on data charges every mapping, reserved or not, and so does the
// system when it does not overcommit.
std::size_t roomToMap() {
  auto fits = [](std::size_t size) {
    void* mem = mapStack(size);
    if (mem == MAP_FAILED) return false;
    munmap(mem, size);
    return true;
  };
  if (fits(kAmpleRoom)) return kAmpleRoom;
  std::size_t fitting = 0;
  std::size_t failing = kAmpleRoom;
  while (failing - fitting > kRoomGrain) {
    std::size_t middle = grains(fitting + (failing - fitting) / 2);
    (fits(middle) ? fitting : failing) = middle;
  }
  return fitting;
}

struct Job {
  const std::function<void()>* f;
  std::uintptr_t lowest;
  bool ran;
};

void* runJob(void* arg) {
  auto* job = static_cast<Job*>(arg);
  job->ran = guardStack(job->lowest);
  if (job->ran) (*job->f)();
  return nullptr;
}

// Runs f on a thread of its own over [mem, mem + size); false when no thread could be had.
bool runOnThread(const std::function<void()>& f, void* mem, std::size_t size) {
  mprotect(mem, kGuardPage, PROT_NONE);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstack(&attr, mem, size);
  Job job{&f, reinterpret_cast<std::uintptr_t>(mem) + kGuardPage, false};
  pthread_t thread;
  bool started = pthread_create(&thread, &attr, runJob, &job) == 0;
  pthread_attr_destroy(&attr);
  if (started) pthread_join(thread, nullptr);
  return job.ran;
}

// The lowest address of the calling thread's stack: its bounds as the system reports them (for
// the main thread, its top less the stack limit), or else the stack limit below this frame less
// the quarter of it that the arguments and environment above may take.
std::uintptr_t stackBottom() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    void* addr = nullptr;
    std::size_t size = 0;
    int rc = pthread_attr_getstack(&attr, &addr, &size);
    pthread_attr_destroy(&attr);
    if (rc == 0 && addr) return reinterpret_cast<std::uintptr_t>(addr);
  }
  rlimit lim{};
  std::size_t size = 8 * kMiB;
  if (getrlimit(RLIMIT_STACK, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY) size = lim.rlim_cur;
  std::size_t below = size - size / 4;
  std::uintptr_t here = frameAddress();
  return here > below ? here - below : 0;
}

// Maps the stack down to `lowest` now, with a touch on every page from the top down. Never
// inlined: the block must leave the stack before the run starts.
[[gnu::noinline]] void growStack(std::uintptr_t lowest) {
  constexpr std::size_t kStep = 4 * kKiB;
  std::uintptr_t here = frameAddress();
  if (here < lowest + 2 * kStep) return;
  // The block ends below this frame; its start stays above `lowest`.
  std::size_t size = here - lowest - kStep;
  auto* block = static_cast<volatile unsigned char*>(__builtin_alloca(size));
  for (std::size_t at = size; at > 0; at -= std::min(at, kStep)) block[at - 1] = 0;
}

// No thread could be had: runs f here, on what this thread's stack allows below this frame.
// `mappable` is the stack that a thread had room for.
void runHere(const std::function<void()>& f, std::size_t mappable) {
  std::uintptr_t here = frameAddress();
  std::uintptr_t lowest = std::max(stackBottom(), here > kLargest ? here - kLargest : 0);
  rlimit as{};
  if (getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY) {
    // The stack grows only while the address space has room, which the heap may take first:
    // it takes now what a thread's stack could have had.
    std::size_t reach = std::min({here > lowest ? here - lowest : 0, mappable, kMostGrown});
    lowest = here - reach;
    growStack(lowest);
  }
  if (!guardStack(lowest)) outOfMemory();
  f();
}
}  // namespace

void runOnLargeStack(const std::function<void()>& f) {
  std::size_t mappable = 0;
  for (std::size_t size = std::clamp(grains(roomToMap() / kStackShare), kSmallest, kLargest);
       size >= kSmallest; size = grains(size / 2)) {
    void* mem = mapStack(size);
    if (mem == MAP_FAILED) continue;
    if (mappable == 0) mappable = size;
    bool ran = runOnThread(f, mem, size);
    munmap(mem, size);
    if (ran) return;
  }
  runHere(f, mappable);
}

}  // namespace tabla
