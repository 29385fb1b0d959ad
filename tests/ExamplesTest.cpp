// The example programs in examples/ are run by the cases of tests/cases/examples.cases, which
// hold each program a second time. This test keeps the two copies equal: every examples/*.txt
// file has a case titled with its path whose program block is the file byte for byte.

#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "tests/Process.h"

namespace tabla {
namespace {

namespace fs = std::filesystem;

// A "KEY:" or "KEY: value" line (KEY\: for an escaped value), KEY of lower-case letters, digits
// and "-".
bool isKeyLine(const std::string& line) {
  size_t colon = line.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  size_t end = line[colon - 1] == '\\' ? colon - 1 : colon;
  if (end == 0 || line[0] < 'a' || line[0] > 'z') return false;
  for (size_t i = 0; i < end; ++i) {
    char ch = line[i];
    if (!((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-')) return false;
  }
  return colon + 1 == line.size() || line[colon + 1] == ' ';
}

// The program block of every case whose title starts with "examples/", by title. A block runs
// from a "program:" line to the next key, comment or title; its trailing empty lines are dropped
// and each of its lines ends with a line end, as the case runner writes it.
std::map<std::string, std::string> examplePrograms(const std::string& casesText) {
  std::map<std::string, std::string> programs;
  std::istringstream in(casesText);
  std::string line, title;
  std::string* block = nullptr;
  auto close = [&] {
    if (block) {
      while (block->ends_with("\n\n")) block->pop_back();
      if (*block == "\n") block->clear();
    }
    block = nullptr;
  };
  while (std::getline(in, line)) {
    if (line.starts_with("=== ")) {
      close();
      title = line.substr(4);
      continue;
    }
    if (line.starts_with("#") || isKeyLine(line)) {
      close();
      if (line == "program:" && title.starts_with("examples/")) block = &programs[title];
      continue;
    }
    if (block) *block += line + "\n";
  }
  close();
  return programs;
}

TEST(Examples, EveryExampleFileIsTheProgramOfItsCase) {
  const fs::path root = TABLA_SOURCE_DIR;
  std::map<std::string, std::string> programs =
      examplePrograms(readFile(root / "tests" / "cases" / "examples.cases"));

  int files = 0;
  for (const auto& entry : fs::directory_iterator(root / "examples")) {
    if (entry.path().extension() != ".txt") continue;
    ++files;
    const std::string title = "examples/" + entry.path().filename().string();
    auto found = programs.find(title);
    if (found == programs.end()) {
      ADD_FAILURE() << "no case \"=== " << title << "\" with a program block in examples.cases";
      continue;
    }
    EXPECT_EQ(readFile(entry.path()), found->second) << title;
    programs.erase(found);
  }
  EXPECT_GT(files, 0);
  for (const auto& [title, program] : programs) {
    ADD_FAILURE() << "examples.cases has a case for " << title << " but the file is missing";
  }
}

}  // namespace
}  // namespace tabla
