/*
 * Matches a name and yields it as a view; the second parser only adds a label.
 */
#include "engine/ModPdeclnume.h"

namespace tabla {

Parser<std::string_view> identifier() {
  return span(seq(letter(), skipMany(orElse(alphaNum(), char_('_')))));
}

Parser<std::string_view> pdeclnume() {
  return label(identifier(), "Numele variabilei e format din litere si cifre, incepe cu litera..");
}

}  // namespace tabla
