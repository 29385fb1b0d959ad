#pragma once
// Reads the case tables of tests/cases/*.cases (the layout tests/cases/README.md describes) into
// their cases: titles, keys and values, with the mistakes found on the way. What a case runs and
// expects is left to its reader: the end-to-end runner, the example check, the fuzz seeds.

#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tabla {

// A mistake in a cases file.
struct Fault : std::runtime_error {
  using std::runtime_error::runtime_error;
};

enum class Form { Line, Block, Escaped };

struct Field {
  Form form = Form::Line;
  std::string raw;                 // the text after "KEY: " as written
  std::string text;                // Line: raw; Escaped: raw decoded
  std::vector<std::string> lines;  // Block, without its trailing empty lines
};

// A case as written: its keys and values, not yet checked against each other.
struct RawCase {
  std::string title;
  int line = 0;  // of its "=== TITLE"
  std::map<std::string, Field, std::less<>> fields;
  std::string fault;  // the first mistake in its lines, with the line number

  bool has(std::string_view key) const { return fields.contains(key); }
  const Field& field(std::string_view key) const { return fields.find(key)->second; }
};

struct CasesFile {
  std::vector<RawCase> cases;
  std::string fault;  // a mistake before the first case
};

// Whether KEY is a key that takes a block of lines, or a key at all.
bool isBlockKey(std::string_view key);
bool isKey(std::string_view key);

CasesFile readCases(std::string_view text);

// Decodes \n, \t, \r, \\ and \xHH; any other backslash throws a Fault.
std::string unescape(std::string_view s);

// The lines, each followed by a line end except, without `finalEnd`, the last.
std::string joinLines(const std::vector<std::string>& lines, bool finalEnd);

// The exact bytes of a value: a block's lines each end with a line end, unless KEY-eol drops the
// last. Precondition: c.has(key).
std::string valueBytes(const RawCase& c, std::string_view key);

// The bytes of the program: the value of `program`, or the file that `program-file` names under
// `sourceDir`; none when the case gives neither. Throws a Fault for both, for a path that leaves
// the source directory, and for a file that cannot be read.
std::optional<std::string> programBytes(const RawCase& c, const std::filesystem::path& sourceDir);

// Whether a relative path stays inside the directory it is taken from.
bool staysInside(const std::filesystem::path& path);

}  // namespace tabla
