// The example programs in examples/ are run by the cases that name them with program-file:
// (tests/cases/examples.cases). This test keeps a new example from going untested: every
// examples/*.txt file is the program of some case.

#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "tests/CaseFile.h"
#include "tests/Process.h"

namespace tabla {
namespace {

namespace fs = std::filesystem;

TEST(Examples, EveryExampleFileIsRunByACase) {
  const fs::path root = TABLA_SOURCE_DIR;
  std::set<fs::path> run;
  for (const auto& entry : fs::directory_iterator(root / "tests" / "cases")) {
    if (entry.path().extension() != ".cases") continue;
    for (const RawCase& c : readCases(readFile(entry.path())).cases) {
      if (c.has("program-file"))
        run.insert(fs::path(c.field("program-file").text).lexically_normal());
    }
  }

  int files = 0;
  for (const auto& entry : fs::directory_iterator(root / "examples")) {
    if (entry.path().extension() != ".txt") continue;
    ++files;
    const fs::path example = entry.path().lexically_relative(root);
    EXPECT_TRUE(run.contains(example)) << "no case has program-file: " << example.string();
  }
  EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace tabla
