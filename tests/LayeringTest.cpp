// The layers of the source tree, read from its #include lines: a unit is a header and its source
// file. The engine uses nothing of the driver but the console unit, which uses nothing of the
// engine; no two units include each other, directly or round a longer circle; and no engine unit
// holds code that exists only for fuzzing, nor mentions it: the engine knows of a harness and its
// limits, not of what the harness does.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tabla {
namespace {

namespace fs = std::filesystem;

const fs::path kRoot = TABLA_SOURCE_DIR;
const std::string kConsole = "driver/ModConsole";

// "engine/ModPif" for engine/ModPif.h and engine/ModPif.cpp.
std::string unitOf(const fs::path& file) {
  return (file.parent_path().filename() / file.stem()).string();
}

std::vector<fs::path> sources(const std::string& dir) {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(kRoot / dir)) {
    auto ext = e.path().extension();
    if (ext == ".h" || ext == ".cpp") files.push_back(e.path());
  }
  return files;
}

// The unit that a line `#include "engine/X.h"` or `#include "driver/X.h"` names, or "".
std::string includedUnit(std::string_view line) {
  constexpr std::string_view kInclude = "#include \"";
  if (!line.starts_with(kInclude)) return "";
  line.remove_prefix(kInclude.size());
  std::size_t end = line.find(".h\"");
  if (end == std::string_view::npos) return "";
  std::string_view path = line.substr(0, end);
  if (!path.starts_with("engine/") && !path.starts_with("driver/")) return "";
  return std::string(path);
}

// The units each unit of engine/ and driver/ includes, itself left out.
std::map<std::string, std::set<std::string>> includeGraph() {
  std::map<std::string, std::set<std::string>> graph;
  for (const std::string dir : {"engine", "driver"}) {
    for (const fs::path& file : sources(dir)) {
      std::string unit = unitOf(file);
      graph[unit];
      std::ifstream in(file);
      for (std::string line; std::getline(in, line);) {
        std::string used = includedUnit(line);
        if (!used.empty() && used != unit) graph[unit].insert(used);
      }
    }
  }
  return graph;
}

TEST(Layering, EngineUsesOnlyTheConsoleUnitOfTheDriver) {
  auto graph = includeGraph();
  for (const auto& [unit, used] : graph) {
    for (const std::string& u : used) {
      if (unit.starts_with("engine/")) {
        EXPECT_TRUE(u.starts_with("engine/") || u == kConsole) << unit << " includes " << u;
      }
    }
  }
  for (const std::string& u : graph[kConsole]) ADD_FAILURE() << kConsole << " includes " << u;
}

TEST(Layering, NoIncludeCircleBetweenUnits) {
  auto graph = includeGraph();
  // Depth-first, with the path so far: a unit met again on the path closes a circle.
  std::map<std::string, int> state;  // 0 unseen, 1 on the path, 2 done
  std::vector<std::string> path;
  std::function<void(const std::string&)> visit = [&](const std::string& unit) {
    state[unit] = 1;
    path.push_back(unit);
    for (const std::string& next : graph[unit]) {
      if (state[next] == 1) {
        std::string circle;
        for (auto it = std::find(path.begin(), path.end(), next); it != path.end(); ++it) {
          circle += *it + " -> ";
        }
        ADD_FAILURE() << "include circle: " << circle << next;
      } else if (state[next] == 0) {
        visit(next);
      }
    }
    path.pop_back();
    state[unit] = 2;
  };
  for (const auto& [unit, _] : graph) {
    if (state[unit] == 0) visit(unit);
  }
}

// In any case: a macro (FUZZ), a name (Fuzz) or a comment (fuzzing).
TEST(Layering, NoFuzzingCodeInTheEngine) {
  for (const fs::path& file : sources("engine")) {
    std::ifstream in(file);
    int n = 0;
    for (std::string line; std::getline(in, line);) {
      ++n;
      std::transform(line.begin(), line.end(), line.begin(),
                     [](unsigned char c) { return std::tolower(c); });
      EXPECT_EQ(line.find("fuzz"), std::string::npos) << file.filename().string() << ":" << n;
    }
  }
}

}  // namespace
}  // namespace tabla
