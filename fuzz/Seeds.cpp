// Writes the seed corpora of the fuzz targets: every program of the end-to-end case tables
// (tests/cases/*.cases, the layout their README describes) and every other file named, whole.
//   seeds PARSE_DIR RUN_DIR FILE...
// A parse seed is the program; a run seed is the program, then a byte 0xFF and the case's
// standard input when it has one.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::set<std::string, std::less<>> kKeys = {
    "program",      "stdin",       "stdout",      "stderr",       "out",
    "fatal",        "result",      "args",        "file",         "argv0",
    "stdin-closed", "unreadable",  "stdout-file", "stdout-stops", "status",
    "timeout",      "program-eol", "stdin-eol",   "stdout-eol",   "stderr-eol"};

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// \n, \t, \r, \\ and \xHH; a malformed escape is kept as it is (the test runner reports it).
std::string unescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    char c = s[++i];
    if (c == 'n') {
      out += '\n';
    } else if (c == 't') {
      out += '\t';
    } else if (c == 'r') {
      out += '\r';
    } else if (c == '\\') {
      out += '\\';
    } else if (c == 'x' && i + 2 < s.size() && hexDigit(s[i + 1]) >= 0 && hexDigit(s[i + 2]) >= 0) {
      out += static_cast<char>(hexDigit(s[i + 1]) * 16 + hexDigit(s[i + 2]));
      i += 2;
    } else {
      out += '\\';
      out += c;
    }
  }
  return out;
}

struct Field {
  bool block = false;
  std::string text;                // a one-line or escaped value
  std::vector<std::string> lines;  // a block
};
using Case = std::map<std::string, Field, std::less<>>;

// "KEY: value" or "KEY\: value" for a known key.
bool keyLine(const std::string& line, std::string& key, bool& escaped, std::string& rest) {
  std::size_t colon = line.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  escaped = line[colon - 1] == '\\';
  key = line.substr(0, escaped ? colon - 1 : colon);
  if (!kKeys.contains(key)) return false;
  rest = line.substr(colon + 1);
  if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
  return true;
}

std::vector<Case> readCases(std::istream& in) {
  std::vector<Case> cases;
  Field* block = nullptr;
  std::string line;
  while (std::getline(in, line)) {
    std::string key, rest;
    bool escaped = false;
    if (line.starts_with("=== ")) {
      cases.emplace_back();
      block = nullptr;
    } else if (line.starts_with("#")) {
      block = nullptr;
    } else if (!cases.empty() && keyLine(line, key, escaped, rest)) {
      Field& f = cases.back()[key];
      f = Field{};
      block = nullptr;
      if (escaped) {
        f.text = unescape(rest);
      } else if (rest.empty()) {
        f.block = true;
        block = &f;
      } else {
        f.text = rest;
      }
    } else if (block) {
      block->lines.push_back(line);
    }
  }
  return cases;
}

// The bytes of a field: a block's lines each end with a line end, unless KEY-eol drops the last.
std::optional<std::string> bytes(const Case& c, const std::string& key) {
  auto it = c.find(key);
  if (it == c.end()) return std::nullopt;
  if (!it->second.block) return it->second.text;
  std::vector<std::string> lines = it->second.lines;
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::string text;
  for (const std::string& l : lines) text += l + '\n';
  if (c.contains(key + "-eol") && !text.empty()) text.pop_back();
  return text;
}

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
    if (file.extension() != ".cases") {
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      write(parseDir / stem, text);
      write(runDir / stem, text);
      ++written;
      continue;
    }
    int n = 0;
    for (const Case& c : readCases(in)) {
      std::optional<std::string> program = bytes(c, "program");
      if (!program) continue;
      std::string name = stem + "-" + std::to_string(++n);
      write(parseDir / name, *program);
      std::optional<std::string> input = bytes(c, "stdin");
      write(runDir / name, input ? *program + '\xff' + *input : *program);
      ++written;
    }
  }
  std::cout << "seeds: " << written << " programs\n";
  return 0;
}
