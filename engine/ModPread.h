#pragma once
// The read statement: "citeste" and a variable or an existing vector element.

#include <string_view>

#include "engine/Integer.h"
#include "engine/ModEnvironment.h"
#include "engine/ModParser.h"

namespace tabla {

// The integer reading of one line of standard input.
struct ReadResult {
  enum class Status { Ok, NotAnInteger, TooLarge } status;
  Integer value;  // when Ok
};
ReadResult readInteger(std::string_view line);

inline constexpr std::string_view myread7 = "citeste";

// read -> "citeste" blanks identifier blanks [ "[" expr blanks "]" blanks ]
Parser<Action> pread(Parser<Action> pexpr);

// reade: reads a line into the variable. readvindex: runs the index and reads a line into the
// element, which must exist ("Variabila indexata nedefinita (3) :NAME" otherwise, before any
// line is read).
Action reade(std::string_view name);
Action readvindex(std::string_view name, Action index);

}  // namespace tabla
