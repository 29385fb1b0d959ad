#pragma once
// The text statement.

#include <string>

#include "engine/ModEnvironment.h"
#include "engine/ModParser.h"

namespace tabla {

inline constexpr std::string_view mywritetext = "text";

// text -> "text" blanks '"' { textChar } '"' blanks
Parser<Action> pwritetext();
// One character of a text literal: a letter or digit, or one of  [ ] _ \n : = - blank % , ! ? $ . @
// ; `
Parser<unsigned char> textChar();

// writetext: writes the quoted display of t and a line end; yields StrVal t.
Action writetext(std::string t);

}  // namespace tabla
