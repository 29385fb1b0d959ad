#pragma once
// The builds of the binary, one for each execution path: the default one (loops compiled once
// hot), every loop compiled when it first runs, and the plain nodes as parsed. The tests run
// every program on each of them and expect the same bytes from all three.

#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace tabla {

struct Binary {
  const char* name;  // the suffix of the test names
  const char* file;
};

inline constexpr Binary kBinaries[] = {
    {"compiled", TABLA_BINARY}, {"eager", TABLA_EAGER_BINARY}, {"plain", TABLA_PLAIN_BINARY}};

// Whether the binaries, like the tests, are built with the sanitizers.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

inline void PrintTo(const Binary& b, std::ostream* os) {
  *os << b.name;
}

// Names the instance of a test that runs on one build after the build.
inline std::string binaryName(const ::testing::TestParamInfo<Binary>& info) {
  return info.param.name;
}

}  // namespace tabla
