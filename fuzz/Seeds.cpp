// Writes the seed corpora of the fuzz targets: every program of the end-to-end case tables
// (tests/cases/*.cases, the layout their README describes) and every other file named, whole.
//   seeds PARSE_DIR RUN_DIR FILE...
// A parse seed is the program; a run seed is the program, then a byte 0xFF and the case's
// standard input when it has one. A case table lies in tests/cases/ of the source directory,
// which its program files are relative to; a malformed case is left out (the test runner
// reports it).

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "tests/CaseFile.h"

namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, std::string_view data) {
  std::ofstream out(path, std::ios::binary);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!out) {
    std::cerr << "seeds: cannot write " << path << "\n";
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: seeds PARSE_DIR RUN_DIR FILE...\n";
    return 2;
  }
  fs::path parseDir = argv[1], runDir = argv[2];
  fs::create_directories(parseDir);
  fs::create_directories(runDir);
  int written = 0;
  for (int a = 3; a < argc; ++a) {
    fs::path file = argv[a];
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      std::cerr << "seeds: cannot read " << file << "\n";
      return 1;
    }
    std::string stem = "seed-" + file.stem().string();
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.extension() != ".cases") {
      write(parseDir / stem, text);
      write(runDir / stem, text);
      ++written;
      continue;
    }
    const fs::path sourceDir = fs::absolute(file).parent_path().parent_path().parent_path();
    int n = 0;
    for (const tabla::RawCase& c : tabla::readCases(text).cases) {
      std::optional<std::string> program;
      try {
        program = tabla::programBytes(c, sourceDir);
      } catch (const tabla::Fault&) {
        continue;
      }
      if (!program || !c.fault.empty()) continue;
      std::string name = stem + "-" + std::to_string(++n);
      write(parseDir / name, *program);
      write(runDir / name,
            c.has("stdin") ? *program + '\xff' + tabla::valueBytes(c, "stdin") : *program);
      ++written;
    }
  }
  std::cout << "seeds: " << written << " programs\n";
  return 0;
}
