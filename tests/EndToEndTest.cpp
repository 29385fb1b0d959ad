// Runs every build of `tabla` on every case of tests/cases/*.cases and compares its whole standard
// output, its whole standard error and its exit status with what the case expects. The case
// format is described in tests/cases/README.md; each case becomes one test for each build, named
// after its file, its title and the build, so that the test runner lists every run on its own.

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "tests/Binaries.h"
#include "tests/CaseFile.h"
#include "tests/Layout.h"
#include "tests/Process.h"

namespace tabla {
namespace {

namespace fs = std::filesystem;

// One case, ready to run: the files to create, the process to start and what it must produce.
struct Case {
  std::string name;    // the test name, [A-Za-z0-9_]
  std::string origin;  // "driver.cases:12"
  std::string fault;   // non-empty: the case is malformed and fails with this message
  std::optional<std::string> program;
  std::string file = "prog.txt";
  std::optional<std::string> argv0;    // none: the binary's full path
  std::vector<std::string> args;       // after argv[0]
  std::optional<std::string> symlink;  // created in the working directory, pointing at the binary
  std::optional<std::string> input;    // none: /dev/null
  bool inputClosed = false;
  bool unreadable = false;
  std::string outputFile;                  // empty: standard output is captured
  std::optional<std::string> expectedOut;  // none: standard output is not compared
  std::string expectedErr;
  int expectedStatus = 0;
  int timeoutSeconds = 20;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.origin;
}

std::string baseName(std::string_view path) {
  size_t cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// Turns the fields of a case into the process to run and the exact bytes it must produce.
class Composer {
 public:
  explicit Composer(const RawCase& raw) : raw_(raw) {}

  Case compose() {
    Case c;
    for (const char* key : {"program", "stdin", "stdout", "stderr"}) checkEol(key);
    c.program = programBytes(raw_, TABLA_SOURCE_DIR);
    if (has("file")) c.file = single("file");
    if (c.program && !staysInside(c.file)) {
      throw Fault("file: must be a relative path inside the working directory");
    }

    // Every build of the binary is named `tabla`: the messages name it alike.
    std::string argv0 = TABLA_BINARY;
    if (has("argv0")) {
      argv0 = single("argv0");
      c.argv0 = argv0;
      // A relative path with directories is made real: a symlink to the binary, started by it.
      if (argv0.find('/') != std::string::npos && argv0[0] != '/') {
        if (!staysInside(argv0)) throw Fault("argv0: must stay inside the working directory");
        c.symlink = argv0;
      }
    }
    bool noArgs = has("args") && single("args") == "none";
    std::vector<std::string> extra = noArgs ? std::vector<std::string>{} : args();
    if (!noArgs) {
      c.args.push_back(c.file);
      c.args.insert(c.args.end(), extra.begin(), extra.end());
    }

    if (has("stdin")) c.input = bytes("stdin");
    c.inputClosed = yes("stdin-closed");
    if (c.inputClosed && c.input) throw Fault("stdin-closed: yes with stdin: given");
    c.unreadable = yes("unreadable");
    if (c.unreadable && !c.program) throw Fault("unreadable: yes needs a program");
    if (has("timeout")) c.timeoutSeconds = number("timeout", 1, 600);

    bool fatal = has("fatal");
    std::string message;
    if (fatal) {
      message = linesText("fatal");
      if (field("fatal").form == Form::Block && field("fatal").lines.empty()) {
        throw Fault("fatal: needs a message");
      }
    }
    c.expectedErr = has("stderr") ? bytes("stderr")
                    : fatal       ? baseName(argv0) + ": " + message + "\n"
                                  : "";
    c.expectedStatus = has("status") ? number("status", 0, 255) : fatal ? 1 : 0;

    if (has("stdout-file")) {
      for (const char* key : {"stdout", "out", "result", "stdout-stops"}) {
        if (has(key)) throw Fault(std::string(key) + ": is not compared with stdout-file:");
      }
      c.outputFile = single("stdout-file");
    } else if (has("stdout")) {
      for (const char* key : {"out", "result", "stdout-stops"}) {
        if (has(key)) throw Fault(std::string(key) + ": cannot be mixed with a literal stdout:");
      }
      c.expectedOut = bytes("stdout");
    } else {
      c.expectedOut = composedOutput(c, fatal, noArgs, !extra.empty());
    }
    return c;
  }

 private:
  bool has(std::string_view key) const { return raw_.has(key); }
  const Field& field(std::string_view key) const { return raw_.field(key); }

  std::string single(std::string_view key) const {
    const Field& f = field(key);
    if (f.form == Form::Block) throw Fault(std::string(key) + ": takes a value on its line");
    return f.text;
  }

  bool yes(std::string_view key) const {
    if (!has(key)) return false;
    std::string v = single(key);
    if (v != "yes" && v != "no") throw Fault(std::string(key) + ": must be yes or no");
    return v == "yes";
  }

  int number(std::string_view key, int low, int high) const {
    std::string v = single(key);
    auto digit = [](char ch) { return ch >= '0' && ch <= '9'; };
    if (v.empty() || v.size() > 4 || !std::all_of(v.begin(), v.end(), digit) ||
        std::stoi(v) < low || std::stoi(v) > high) {
      throw Fault(std::string(key) + ": must be a number from " + std::to_string(low) + " to " +
                  std::to_string(high));
    }
    return std::stoi(v);
  }

  void checkEol(const std::string& key) const {
    std::string eol = key + "-eol";
    if (!has(eol)) return;
    if (!has(key) || field(key).form != Form::Block) {
      throw Fault(eol + ": applies only to a block " + key + ":");
    }
    if (single(eol) != "no") throw Fault(eol + ": can only be no");
  }

  std::string bytes(std::string_view key) const { return valueBytes(raw_, key); }

  // Text whose line ends the driver writes: the lines of a block joined by line ends.
  std::string linesText(std::string_view key) const {
    const Field& f = field(key);
    if (f.form != Form::Block) return f.text;
    return joinLines(f.lines, false);
  }

  // The words after the program path; "" stands for an empty argument.
  std::vector<std::string> args() const {
    std::vector<std::string> words;
    if (!has("args")) return words;
    const Field& f = field("args");
    if (f.form == Form::Block) throw Fault("args: takes a value on its line");
    std::istringstream in(f.raw);
    for (std::string w; in >> w;) {
      words.push_back(w == "\"\"" ? "" : f.form == Form::Escaped ? unescape(w) : w);
    }
    if (words.empty()) throw Fault("args: needs a word, or none");
    return words;
  }

  std::string composedOutput(const Case& c, bool fatal, bool noArgs, bool resultShown) const {
    std::string out(kOpeningLines);
    if (has("stdout-stops")) {
      if (single("stdout-stops") != "opening") throw Fault("stdout-stops: can only be opening");
      if (!fatal) throw Fault("stdout-stops: needs fatal:");
      if (has("out") || has("result")) throw Fault("stdout-stops: leaves no room for out:/result:");
      return out;
    }
    if (noArgs) throw Fault("args: none stops after the opening lines: add stdout-stops: opening");
    if (!c.program) throw Fault("no program: to echo; give one, or stdout-stops: opening");
    out = opening(c.file, *c.program);
    if (has("out") && !(field("out").form == Form::Block && field("out").lines.empty())) {
      out += linesText("out") + "\n";
    }
    if (fatal) {
      if (has("result")) throw Fault("result: is never written after fatal:");
      return out;
    }
    if (has("result") != resultShown) {
      throw Fault(resultShown ? "a second argument writes the result line: add result:"
                              : "result: needs a second argument: add args:");
    }
    out += (resultShown ? single("result") : "") + "\n";
    out += kClosingLines;
    return out;
  }

  const RawCase& raw_;
};

std::string sanitize(std::string_view text) {
  std::string name;
  for (char ch : text) {
    bool word = std::isalnum(static_cast<unsigned char>(ch));
    if (word) {
      name += ch;
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  return name;
}

std::vector<Case> loadCases() {
  std::vector<Case> all;
  fs::path dir = fs::path(TABLA_SOURCE_DIR) / "tests" / "cases";
  auto faulty = [&](std::string name, std::string origin, std::string fault) {
    Case c;
    c.name = std::move(name);
    c.origin = std::move(origin);
    c.fault = std::move(fault);
    all.push_back(std::move(c));
  };

  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    if (entry.path().extension() == ".cases") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  if (files.empty()) faulty("no_cases", dir.string(), "no .cases files found");

  for (const fs::path& path : files) {
    std::string stem = sanitize(path.stem().string());
    std::string fileName = path.filename().string();
    CasesFile read;
    try {
      read = readCases(readFile(path));
    } catch (const std::exception& e) {
      read.fault = e.what();
    }
    if (!read.fault.empty()) faulty(stem + "_file", fileName, read.fault);
    for (const RawCase& raw : read.cases) {
      Case c;
      try {
        c = Composer(raw).compose();
      } catch (const Fault& f) {
        c.fault = f.what();
      }
      if (!raw.fault.empty()) c.fault = raw.fault;
      if (sanitize(raw.title).empty()) c.fault = "the case has no title";
      c.name = stem + "_" + sanitize(raw.title);
      c.origin = fileName + ":" + std::to_string(raw.line);
      all.push_back(std::move(c));
    }
  }

  // Two titles that sanitise alike would make one test hide the other.
  std::set<std::string> seen;
  for (Case& c : all) {
    std::string base = c.name;
    for (int k = 2; !seen.insert(c.name).second; ++k) {
      c.name = base + "_" + std::to_string(k);
      if (c.fault.empty()) c.fault = "another case has the same test name " + base;
    }
  }
  return all;
}

// ---- running one case

// Starts the binary in `run` with the case's argv and standard streams; an argv0 with directories
// is a symlink there to the binary, and the binary is started through it.
ProcessResult runCase(const Case& c, const Binary& binary, const fs::path& run) {
  std::vector<std::string> argv = {c.argv0.value_or(binary.file)};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  ProcessSpec request{.argv = argv,
                      .exe = binary.file,
                      .cwd = run,
                      .input = c.input,
                      .inputClosed = c.inputClosed,
                      .outputFile = c.outputFile,
                      .timeoutSeconds = c.timeoutSeconds};
  if (c.symlink) {
    fs::path link = run / *c.symlink;
    fs::create_directories(link.parent_path());
    fs::create_symlink(binary.file, link);
    request.exe = link.string();
  }
  return runProcess(request);
}

// Shows bytes one output line per row, with control characters and bytes above 0x7E escaped, so
// that a missing line end or a stray blank is visible.
std::string showBytes(std::string_view s) {
  if (s.empty()) return "    (empty)\n";
  std::string shown = "    |";
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char ch = static_cast<unsigned char>(s[i]);
    switch (ch) {
      case '\n':
        shown += i + 1 < s.size() ? "\\n\n    |" : "\\n";
        break;
      case '\t':
        shown += "\\t";
        break;
      case '\r':
        shown += "\\r";
        break;
      case '\\':
        shown += "\\\\";
        break;
      default:
        if (ch < 0x20 || ch > 0x7e) {
          char hex[5];
          std::snprintf(hex, sizeof hex, "\\x%02x", ch);
          shown += hex;
        } else {
          shown += static_cast<char>(ch);
        }
    }
  }
  return shown + "\n";
}

void expectSame(const char* stream, const std::string& expected, const std::string& actual) {
  if (expected == actual) return;
  size_t at = std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end()).first -
              expected.begin();
  size_t line = 1 + std::count(expected.begin(), expected.begin() + at, '\n');
  size_t lineStart = expected.rfind('\n', at == 0 ? 0 : at - 1);
  size_t column = at == 0 || lineStart == std::string::npos ? at + 1 : at - lineStart;
  ADD_FAILURE() << stream << " differs at byte " << at << " (line " << line << ", column " << column
                << "); expected " << expected.size() << " bytes, got " << actual.size()
                << ".\n  expected:\n"
                << showBytes(expected) << "  actual:\n"
                << showBytes(actual);
}

// Each case runs on every build of the binary, with the same expectations.
class EndToEnd : public ::testing::TestWithParam<std::tuple<Case, Binary>> {};

TEST_P(EndToEnd, Run) {
  const auto& [c, binary] = GetParam();
  if (!c.fault.empty()) FAIL() << c.origin << ": " << c.fault;
  if (c.unreadable && geteuid() == 0) {
    GTEST_SKIP() << c.origin << ": running as root, a mode-000 file can still be read";
  }

  TempDir dir;
  const fs::path& run = dir.path();
  ProcessResult o;
  try {
    if (c.program) {
      writeFile(run / c.file, *c.program);
      if (c.unreadable) fs::permissions(run / c.file, fs::perms::none);
    }
    o = runCase(c, binary, run);
  } catch (const std::exception& e) {
    FAIL() << c.origin << ": cannot run the case: " << e.what();
  }

  SCOPED_TRACE(c.origin);
  if (o.timedOut) {
    ADD_FAILURE() << "killed after " << c.timeoutSeconds << " s; standard error so far:\n"
                  << showBytes(o.err);
    return;
  }
  if (o.signal != 0)
    ADD_FAILURE() << "ended by signal " << o.signal << " (" << strsignal(o.signal) << ")";
  if (c.expectedOut) expectSame("standard output", *c.expectedOut, o.out);
  expectSame("standard error", c.expectedErr, o.err);
  EXPECT_EQ(c.expectedStatus, o.status) << "exit status";
}

INSTANTIATE_TEST_SUITE_P(Cases, EndToEnd,
                         ::testing::Combine(::testing::ValuesIn(loadCases()),
                                            ::testing::ValuesIn(kBinaries)),
                         [](const ::testing::TestParamInfo<EndToEnd::ParamType>& info) {
                           return std::get<0>(info.param).name + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace tabla
