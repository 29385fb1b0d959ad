// Parses and runs any bytes on every execution path (tests/InProcess.h), and requires from each
// the standard output, the fatal message (or none) and the result line of the plain nodes: a
// difference is a fault of a fast path, and aborts. The program is the input up to its first
// byte 0xFF (all of it when there is none), standard input is the rest.
//
// Every input must end: a run has a budget of loop passes, and GMP's allocations are capped (a
// few squarings would otherwise outgrow every time and memory bound). Either ends the input as a
// fatal error does; an input that meets the cap on any path is not compared, as the paths may
// compute big values in different steps.

#include <gmp.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "driver/ModConsole.h"
#include "fuzz/FuzzCommon.h"
#include "tests/InProcess.h"

namespace {

constexpr std::uint64_t kLoopPasses = 10000;  // loop passes allowed per run
constexpr std::size_t kMaxBlock = 1024 * 8;   // bytes of a GMP block: a product of 1024 limbs

// GMP's allocation functions. A refused block throws out of GMP (through the fatal handler);
// GMP keeps its integers valid when an allocation does not return, but for a product, which
// Integer sizes beforehand, and Integer gives back every block it is computing into, so that
// nothing leaks or dangles (IntegerTest checks both).
bool capped = false;  // whether the run met the cap
void refuseAbove(std::size_t size) {
  if (size <= kMaxBlock) return;
  capped = true;
  tabla::fatalError("fuzz: number too large");
}
void* allocate(std::size_t size) {
  refuseAbove(size);
  return std::malloc(size);
}
void* reallocate(void* old, std::size_t, std::size_t size) {
  refuseAbove(size);
  return std::realloc(old, size);
}
void release(void* p, std::size_t) {
  std::free(p);
}

void show(const char* path, const tabla::InProcessRun& r) {
  std::fprintf(stderr,
               "-- %s: standard output (%zu bytes):\n%.2000s\n-- fatal: %s%s\n-- result: %.2000s\n",
               path, r.out.size(), r.out.c_str(), r.fatal ? "yes: " : "no", r.message.c_str(),
               r.result.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  mp_set_memory_functions(allocate, reallocate, release);
  tabla::fuzz::prepare();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view all(reinterpret_cast<const char*>(data), size);
  std::size_t cut = all.find('\xff');
  std::string_view program = all.substr(0, cut);
  std::string_view input = cut == std::string_view::npos ? "" : all.substr(cut + 1);
  const tabla::RunLimits limits{kLoopPasses};
  capped = false;
  const tabla::InProcessRun plain =
      tabla::runInProcess(program, input, tabla::ExecutionPath::Plain, limits);
  if (capped) return 0;
  for (const tabla::NamedPath& p : tabla::kPaths) {
    if (p.path == tabla::ExecutionPath::Plain) continue;
    const tabla::InProcessRun other = tabla::runInProcess(program, input, p.path, limits);
    if (capped) return 0;
    if (other == plain) continue;
    std::fprintf(stderr, "RunFuzz: the plain and the %s paths differ\n", p.name);
    show("plain", plain);
    show(p.name, other);
    std::abort();
  }
  return 0;
}
