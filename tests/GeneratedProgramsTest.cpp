// Generated programs (tests/ProgramGenerator.h) run in this process on every execution path, and
// each path must do what the plain nodes do, byte for byte: the same standard output, the same
// fatal error or none (so the same standard error and exit status) and the same result line. A
// difference shows the seed, the program, its input and what both paths did. In process, as the
// path is all that tells the builds of the binary apart, thousands of programs take seconds even
// with the sanitizers.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "tests/InProcess.h"
#include "tests/ProgramGenerator.h"

namespace tabla {
namespace {

// The programs are seeds 0 to kPrograms - 1, in kShards tests that ctest runs side by side.
constexpr std::uint64_t kPrograms = 6000;
constexpr std::uint64_t kShards = 6;
// Every generated loop ends by itself, well within this; a program that does not is the
// generator's fault.
constexpr RunLimits kLimits{100000};
// The differences shown in full before a shard gives up.
constexpr int kShown = 3;

// The bytes as they are, but for those that a terminal would not show: \r, \t, other control
// bytes and bytes above 127 as escapes.
std::string visible(std::string_view bytes) {
  std::string s;
  for (unsigned char ch : bytes) {
    if (ch == '\n' || (ch >= 32 && ch < 127 && ch != '\\')) {
      s += static_cast<char>(ch);
    } else if (ch == '\\') {
      s += "\\\\";
    } else if (ch == '\r') {
      s += "\\r";
    } else if (ch == '\t') {
      s += "\\t";
    } else {
      static const char kHex[] = "0123456789abcdef";
      s += "\\x";
      s += kHex[ch >> 4];
      s += kHex[ch & 15];
    }
  }
  return s;
}

std::string shown(const char* path, const InProcessRun& r) {
  return std::string("--- ") + path + ": standard output:\n" + visible(r.out) + "--- " + path +
         ": " + (r.fatal ? "fatal: " + visible(r.message) : "result: " + visible(r.result)) + "\n";
}

class GeneratedPrograms : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(GeneratedPrograms, EveryPathDoesWhatThePlainOneDoes) {
  int differences = 0;
  for (std::uint64_t seed = GetParam(); seed < kPrograms; seed += kShards) {
    const GeneratedProgram g = generateProgram(seed);
    const std::string program = "seed " + std::to_string(seed) + ", program:\n" +
                                visible(g.program) + "\n--- standard input:\n" + visible(g.input);
    const InProcessRun plain = runInProcess(g.program, g.input, ExecutionPath::Plain, kLimits);
    ASSERT_FALSE(plain.fatal &&
                 (plain.message.starts_with("(line ") || plain.message == "too many loop passes"))
        << "the generator wrote a program that does not parse or does not end: " << program << "\n"
        << plain.message;
    for (const NamedPath& p : kPaths) {
      if (p.path == ExecutionPath::Plain) continue;
      const InProcessRun other = runInProcess(g.program, g.input, p.path, kLimits);
      if (other == plain) continue;
      ADD_FAILURE() << "the " << p.name << " path differs from the plain one on " << program << "\n"
                    << shown("plain", plain) << shown(p.name, other);
      if (++differences == kShown) return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, GeneratedPrograms, ::testing::Range<std::uint64_t>(0, kShards));

}  // namespace
}  // namespace tabla
