#pragma once
// Names of variables and vectors.

#include <string_view>

#include "engine/ModParser.h"

namespace tabla {

// identifier -> letter { alphaNum | "_" }
// The identifier rule without a label; no blanks are skipped around it.
Parser<std::string_view> identifier();

// pdeclnume: the identifier rule under its label.
Parser<std::string_view> pdeclnume();

}  // namespace tabla
