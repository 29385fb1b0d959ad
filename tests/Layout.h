#pragma once
// What a run of the binary prints around its program: the opening lines, the echo of the program
// file, and, once the program has run, the closing lines after the result line.

#include <string>
#include <string_view>

namespace tabla {

inline constexpr std::string_view kOpeningLines =
    "===============================\n"
    "=========    Tabla    =========\n"
    "Noutate: Admite vectori scrisi cu [].\n";
inline constexpr std::string_view kClosingLines =
    "\nSfarsit !\n"
    "===============================\n"
    "=========             =========\n";

// The program text as the driver echoes it: a carriage return directly before a line feed goes.
inline std::string echoed(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

// All that a run prints before the program's own output: the opening lines and the echo of
// `program`, read from the file named `file`.
inline std::string opening(std::string_view file, std::string_view program) {
  std::string out(kOpeningLines);
  out.append("Programul:").append(file).append("\n").append(echoed(program)).append("\n");
  return out;
}

}  // namespace tabla
