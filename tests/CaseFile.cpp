/*
 * Turns the text of a case table into cases and the values of a case into exact bytes. readCases
 * walks the text line by line, opening a case at each title and filing each key's value as a plain
 * line, an escaped line or a block. Its mistakes are recorded, not thrown, so one bad case leaves
 * the others readable. valueBytes and programBytes work later on a finished case, and programBytes
 * does throw a Fault, which its caller must catch.
 */
#include "tests/CaseFile.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

namespace tabla {

namespace {

namespace fs = std::filesystem;

// Keys whose value may be a block of lines, and keys that take one line.
const std::set<std::string, std::less<>> kBlockKeys = {"program", "stdin", "stdout",
                                                       "stderr",  "out",   "fatal"};
const std::set<std::string, std::less<>> kLineKeys = {
    "result",       "args",        "file",         "argv0",      "stdin-closed",
    "unreadable",   "stdout-file", "stdout-stops", "status",     "timeout",
    "program-file", "program-eol", "stdin-eol",    "stdout-eol", "stderr-eol"};

// Yields -1 for any other character, so callers test for a negative value before combining digits.
int hexDigit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

// Recognises "KEY: value" and "KEY\: value" for a known KEY.
bool parseKeyLine(const std::string& line, std::string& key, bool& escaped, std::string& rest) {
  // The first colon decides, and one at position 0 is refused, which also keeps line[colon - 1] in
  // range. The line "stdin\: a\n" gives key "stdin", escaped true and rest "a\n", still undecoded.
  size_t colon = line.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  escaped = line[colon - 1] == '\\';
  key = line.substr(0, escaped ? colon - 1 : colon);
  if (!isKey(key)) return false;
  rest = line.substr(colon + 1);
  // Only one space belongs to the separator; further ones are part of the value.
  if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
  return true;
}

// Serves only to pick the message for a stray line: an unknown key, or no key at all.
bool looksLikeKey(const std::string& line) {
  size_t colon = line.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  return std::all_of(line.begin(), line.begin() + colon, [](char ch) {
    return std::islower(static_cast<unsigned char>(ch)) ||
           std::isdigit(static_cast<unsigned char>(ch)) || ch == '-' || ch == '\\';
  });
}

}  // namespace

bool isBlockKey(std::string_view key) {
  // The transparent std::less<> of the sets allows a lookup by string_view without building a
  // string.
  return kBlockKeys.contains(key);
}

bool isKey(std::string_view key) {
  return kBlockKeys.contains(key) || kLineKeys.contains(key);
}

std::string unescape(std::string_view s) {
  std::string bytes;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      bytes += s[i];
      continue;
    }
    // Steps onto the character after the backslash, which must exist before the switch reads it.
    if (++i == s.size()) throw Fault("escaped value ends with a lone backslash");
    switch (s[i]) {
      case 'n':
        bytes += '\n';
        break;
      case 't':
        bytes += '\t';
        break;
      case 'r':
        bytes += '\r';
        break;
      case '\\':
        bytes += '\\';
        break;
      case 'x': {
        int hi = i + 1 < s.size() ? hexDigit(s[i + 1]) : -1;
        int lo = i + 2 < s.size() ? hexDigit(s[i + 2]) : -1;
        if (hi < 0 || lo < 0) throw Fault("\\x needs two hexadecimal digits");
        // For \x41 this is 4 * 16 + 1 = 65, the byte 'A'.
        bytes += static_cast<char>(hi * 16 + lo);
        // Leaves i on the second digit; the loop's own ++i then moves past it.
        i += 2;
        break;
      }
      default:
        throw Fault(std::string("unknown escape \\") + s[i]);
    }
  }
  return bytes;
}

CasesFile readCases(std::string_view text) {
  CasesFile file;
  std::vector<RawCase>& cases = file.cases;
  Field* block = nullptr;
  auto endBlock = [&] {
    if (!block) return;
    while (!block->lines.empty() && block->lines.back().empty()) block->lines.pop_back();
    block = nullptr;
  };
  // A mistake before the first case is a fault of the file.
  auto fault = [&](int n, const std::string& message) {
    // Only the first mistake of a case is kept, as later ones often follow from it.
    std::string& slot = cases.empty() ? file.fault : cases.back().fault;
    if (slot.empty()) slot = "line " + std::to_string(n) + ": " + message;
  };

  std::istringstream in{std::string(text)};
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    if (line.find('\r') != std::string::npos) {
      fault(n, "carriage return in the file; write it as \\r in an escaped value");
      continue;
    }
    // The title is handled before the check for blanks, so a blank at its end counts against the
    // new case, not the one before.
    if (line.starts_with("=== ")) {
      endBlock();
      cases.push_back({line.substr(4), n, {}, {}});
    }
    if (!line.empty() && (line.back() == ' ' || line.back() == '\t')) {
      fault(n, "line ends with a blank; write it with an escaped value");
    }
    if (line.starts_with("=== ")) continue;
    // Ends an open block too, so a block line that starts with "#" has to be written as an escaped
    // value.
    if (line.starts_with("#")) {
      endBlock();
      continue;
    }
    std::string key, rest;
    bool escaped = false;
    if (parseKeyLine(line, key, escaped, rest)) {
      endBlock();
      if (cases.empty()) {
        fault(n, "key before the first \"=== TITLE\" line");
        continue;
      }
      auto [it, fresh] = cases.back().fields.try_emplace(key);
      if (!fresh) fault(n, "key " + key + " given twice");
      Field& field = it->second;
      // A repeated key starts afresh: the last value stands, with the fault noted.
      field = Field{};
      field.raw = rest;
      try {
        if (escaped) {
          field.form = Form::Escaped;
          field.text = unescape(rest);
        } else if (rest.empty()) {
          if (!isBlockKey(key)) fault(n, key + " needs a value");
          field.form = Form::Block;
          block = &field;
        } else {
          field.text = rest;
        }
      } catch (const Fault& f) {
        fault(n, f.what());
      }
      continue;
    }
    if (block) {
      // Reached before looksLikeKey, so text such as "note: x" is block content unless its key is
      // known. Empty lines are kept here, and endBlock drops those at the end.
      block->lines.push_back(line);
      continue;
    }
    if (line.empty()) continue;
    if (looksLikeKey(line)) {
      fault(n, "unknown key: " + line.substr(0, line.find(':')));
    } else {
      fault(n, "expected \"=== TITLE\", a key or a comment");
    }
  }
  endBlock();
  return file;
}

std::string joinLines(const std::vector<std::string>& lines, bool finalEnd) {
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  if (!finalEnd && !text.empty()) text.pop_back();
  return text;
}

std::string valueBytes(const RawCase& c, std::string_view key) {
  const Field& f = c.field(key);
  if (f.form != Form::Block) return f.text;
  // The presence of the -eol key decides; its value is not read.
  return joinLines(f.lines, !c.has(std::string(key) + "-eol"));
}

bool staysInside(const fs::path& path) {
  if (path.empty() || path.is_absolute()) return false;
  // Compares whole components: "a/../b" is refused, while "a..b" passes.
  return std::none_of(path.begin(), path.end(), [](const fs::path& part) { return part == ".."; });
}

std::optional<std::string> programBytes(const RawCase& c, const fs::path& sourceDir) {
  if (!c.has("program-file")) {
    if (!c.has("program")) return std::nullopt;
    return valueBytes(c, "program");
  }
  if (c.has("program")) throw Fault("program: and program-file: cannot both be given");
  const Field& f = c.field("program-file");
  if (f.form == Form::Block) throw Fault("program-file: takes a value on its line");
  if (!staysInside(f.text)) {
    throw Fault("program-file: must be a relative path inside the source directory");
  }
  // An absolute right-hand side would replace sourceDir here, hence the check above.
  const fs::path path = sourceDir / f.text;
  std::ifstream in(path, std::ios::binary);
  if (!fs::is_regular_file(path) || !in) throw Fault("program-file: cannot read " + f.text);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace tabla
