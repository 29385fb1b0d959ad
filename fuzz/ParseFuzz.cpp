// Parses any bytes as a program: the parse yields an action, or an error whose position lies in
// the text and whose report starts with the line "(line L, column C):".

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/ModEnvironment.h"
#include "engine/ModPcommand.h"
#include "fuzz/FuzzCommon.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& report) {
  std::fprintf(stderr, "ParseFuzz: %s\n%s\n", what, report.c_str());
  std::abort();
}

// A positive decimal number without a leading zero at text[i...]; i moves past it.
bool number(std::string_view text, std::size_t& i) {
  if (i >= text.size() || text[i] < '1' || text[i] > '9') return false;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  return true;
}

// The first line is "(line L, column C):" and nothing more.
bool wellFormed(std::string_view report) {
  std::string_view first = report.substr(0, report.find('\n'));
  std::size_t i = 0;
  auto literal = [&](std::string_view s) {
    if (first.substr(i, s.size()) != s) return false;
    i += s.size();
    return true;
  };
  return literal("(line ") && number(first, i) && literal(", column ") && number(first, i) &&
         literal("):") && i == first.size();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tabla::fuzz::prepare();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  tabla::Program program;
  tabla::ProgramScope scope(program);
  tabla::ParseError err;
  try {
    if (tabla::parse(tabla::ppcommand(), text, program.root, err)) {
      if (!program.root) fail("the parse succeeded without an action", "");
      return 0;
    }
  } catch (const tabla::fuzz::FuzzFatal&) {
    return 0;  // nested too deeply
  }
  if (err.pos < data || err.pos > data + size) fail("the error lies outside the text", "");
  std::string report = tabla::parseReport(err, data);
  if (!wellFormed(report)) fail("the report does not start with its position", report);
  return 0;
}
