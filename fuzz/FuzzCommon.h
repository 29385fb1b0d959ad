#pragma once
// What both fuzz targets share: fatal errors that end the input instead of the process, and the
// nesting guard for libFuzzer's thread.

#include <sys/resource.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "driver/ModConsole.h"
#include "engine/ModParser.h"

namespace tabla::fuzz {

// Thrown in place of the fatal ending, with its message; the target catches it and goes on to
// the next input.
struct FuzzFatal {
  std::string message;
};

[[noreturn]] inline void throwFatal(std::string_view message) {
  throw FuzzFatal{std::string(message)};
}

// Sets the fatal handler and guards half of this thread's stack below the caller's frame: the
// inputs run on the thread that starts here, a few frames deeper. An unlimited stack is taken as
// 8 MiB, and more than 1 GiB as 1 GiB.
inline void prepare() {
  setFatalHandler(throwFatal);
  std::size_t size = std::size_t{8} << 20;
  rlimit lim{};
  if (getrlimit(RLIMIT_STACK, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY) {
    size = std::min<std::size_t>(lim.rlim_cur, std::size_t{1} << 30);
  }
  auto here = static_cast<const unsigned char*>(__builtin_frame_address(0));
  setStackLimit(here - size / 2);
}

}  // namespace tabla::fuzz
