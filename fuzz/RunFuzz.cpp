// Parses and runs any bytes: the program is the input up to its first byte 0xFF (all of it when
// there is none), standard input is the rest. Standard output goes to /dev/null; fatal errors,
// the fuzz build's bound on loop passes among them, end the input.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "driver/ModConsole.h"
#include "driver/ModRun.h"
#include "fuzz/FuzzCommon.h"

namespace {
constexpr std::uint64_t kLoopPasses = 10000;  // loop passes allowed per input
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  int null = ::open("/dev/null", O_WRONLY);
  if (null >= 0) {
    ::dup2(null, 1);
    ::close(null);
  }
  tabla::fuzz::prepare();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view all(reinterpret_cast<const char*>(data), size);
  std::size_t cut = all.find('\xff');
  std::string_view program = all.substr(0, cut);
  tabla::setInputForTesting(cut == std::string_view::npos ? "" : all.substr(cut + 1));
  try {
    tabla::writeOut(tabla::runpcommand(program, true, tabla::ExecutionPath::Compiled,
                                       tabla::RunLimits{kLoopPasses}));
    tabla::flushOut();  // nothing of this input is left for the next
  } catch (const tabla::fuzz::FuzzFatal&) {
    // fatalError flushed standard output before it threw
  }
  return 0;
}
