// Parses and runs any bytes, on the plain nodes and on the default path (loops compiled), and
// requires the same standard output, the same fatal message (or none) and the same result line
// from both: a difference is a fault of a fast path, and aborts. The program is the input up to
// its first byte 0xFF (all of it when there is none), standard input is the rest.
//
// Every input must end: a run has a budget of loop passes, and GMP's allocations are capped (a
// few squarings would otherwise outgrow every time and memory bound). Either ends the input as a
// fatal error does; an input that meets the cap on either path is not compared, as the paths
// may compute big values in different steps.

#include <gmp.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "driver/ModConsole.h"
#include "driver/ModRun.h"
#include "fuzz/FuzzCommon.h"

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

struct Run {
  std::string out;
  bool fatal = false;
  std::string message;  // the fatal message
  std::string result;
};

Run run(std::string_view program, std::string_view input, tabla::ExecutionPath path) {
  Run r;
  tabla::setInputForTesting(input);
  tabla::setOutputForTesting(&r.out);
  try {
    r.result = tabla::runpcommand(program, true, path, tabla::RunLimits{kLoopPasses});
  } catch (const tabla::fuzz::FuzzFatal& f) {
    r.fatal = true;
    r.message = f.message;
  }
  tabla::setOutputForTesting(nullptr);
  return r;
}

void show(const char* path, const Run& r) {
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
  capped = false;
  Run plain = run(program, input, tabla::ExecutionPath::Plain);
  bool plainCapped = capped;
  capped = false;
  Run compiled = run(program, input, tabla::ExecutionPath::Compiled);
  if (plainCapped || capped) return 0;
  if (plain.out != compiled.out || plain.fatal != compiled.fatal ||
      plain.message != compiled.message || plain.result != compiled.result) {
    std::fprintf(stderr, "RunFuzz: the plain and the compiled paths differ\n");
    show("plain", plain);
    show("compiled", compiled);
    std::abort();
  }
  return 0;
}
