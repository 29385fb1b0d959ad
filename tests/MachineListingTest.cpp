// The programs that the loop compiler makes of typical loops, listed instruction by instruction:
// a statement that stops compiling (an assignment left to its node, a condition tested by
// calling it) changes its listing and fails here.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "engine/LoopCompiler.h"
#include "engine/ModParser.h"
#include "engine/ModPcommand.h"

namespace tabla {
namespace {

// The listing of a program's compiled form, as the loop compiles itself once hot. A counting
// loop (pentru) is its first command and the loop, and compiles as both.
std::string listingOf(std::string_view text) {
  Program program;
  // The scope is opened before parse builds anything into the program and, being declared after
  // it, is destroyed first. Both last until the listing has been made, since the return value is
  // computed before the locals go away.
  ProgramScope scope(program);
  ParseError err;
  // parse fills program.root on success and err on failure. It does not itself demand that the
  // whole text be used, so a row's text needs care at its end too.
  if (!parse(ppcommand(), text, program.root, err)) {
    // The error holds a position inside the text, so the report must be given the start of that
    // same text to work out line and column. Returning the report as the listing makes a mistyped
    // program fail its row with the reason shown, even in a row that expects an empty listing.
    return "parse error " + parseReport(err, reinterpret_cast<const unsigned char*>(text.data()));
  }
  return loopListing(program.root);
}

// One row of the table, filled by position, so the order of the three fields matters.
struct Golden {
  const char* what;
  // May read variables that it never sets, such as n and s in the first row: the text is parsed
  // and listed here, not run for its result.
  const char* program;
  // Compared as exact text, column padding and the newline after End included. An empty string
  // stands for a loop that gets no compiled program.
  const char* listing;
};
// Targets after "->" and "resume" are instruction numbers in the same listing, so one instruction
// more or less shifts the later ones. Loops are entered by a jump to the test at the bottom: in
// the first row 2 goes to 5, which returns to 3 while i < n. In these rows each part of an
// expression resumes at the instruction that uses the finished value. In the swap row, n = 10 and
// i = 2 leave 9 on top at 11 and 7 at 12, so 13 loops while 7 > j, the same as j < 7.
const Golden kGolden[] = {
    {"a counting loop", "pentru (fie i = 0; i < n; fie i = i + 1) fie s = s + i",
     "   0  PushK         0 (resume 1)\n"
     "   1  Store         i = top\n"
     "   2  Jump          -> 5\n"
     "   3  SetAddVV      s = s, i\n"
     "   4  SetAddVK      i = i, 1\n"
     "   5  LoopLtVV      i, n if -> 3\n"
     "   6  End\n"},
    {"the sieve's inner loop", "pentru (fie j = i *i; j <= n; fie j = j + i) fie w[j] = 1",
     "   0  SetMulVV      j = i, i\n"
     "   1  Jump          -> 5\n"
     "   2  PushK         1 (resume 3)\n"
     "   3  StoreElementV w[j] = top\n"
     "   4  SetAddVV      j = j, i\n"
     "   5  LoopLeVV      j, n if -> 2\n"
     "   6  End\n"},
    {"an element written under a condition",
     "cat timp (i < n) {daca (i %3 == 0) atunci fie w[i] = i, fie i = i + 1}",
     "   0  Jump          -> 6\n"
     "   1  PushModVK     i, 3 (resume 2)\n"
     "   2  BranchEqK     top, 0 unless -> 5\n"
     "   3  PushV         i (resume 4)\n"
     "   4  StoreElementV w[i] = top\n"
     "   5  SetAddVK      i = i, 1\n"
     "   6  LoopLtVV      i, n if -> 1\n"
     "   7  End\n"},
    {"neighbours compared and swapped: elements at a variable plus a constant, a branch on the "
     "two values on top, a loop test turned round",
     "cat timp (j < n - 1 - i) {daca (w[j] > w[j + 1]) atunci {fie t = w[j], "
     "fie w[j] = w[j + 1], fie w[j + 1] = t}, fie j = j + 1}",
     "   0  Jump          -> 11\n"
     "   1  ElementV      w[j] (resume 3)\n"
     "   2  ElementV      w[j + 1] (resume 3)\n"
     "   3  BranchGt      top, top unless -> 10\n"
     "   4  ElementV      w[j] (resume 5)\n"
     "   5  Store         t = top\n"
     "   6  ElementV      w[j + 1] (resume 7)\n"
     "   7  StoreElementV w[j] = top\n"
     "   8  PushV         t (resume 9)\n"
     "   9  StoreElementV w[j + 1] = top\n"
     "  10  SetAddVK      j = j, 1\n"
     "  11  PushSubVK     n, 1 (resume 13)\n"
     "  12  SubV          top, i (resume 13)\n"
     "  13  LoopGtV       top, j if -> 1\n"
     "  14  End\n"},
    {"an expression whose last operator stores its result",
     "cat timp (j < 3000) {fie s = s + (i *j) %7, fie j = j + 1}",
     "   0  Jump          -> 5\n"
     "   1  PushMulVV     i, j (resume 3)\n"
     "   2  ModK          top, 7 (resume 3)\n"
     "   3  StoreAddV     s = top, s\n"
     "   4  SetAddVK      j = j, 1\n"
     "   5  LoopLtVK      j, 3000 if -> 1\n"
     "   6  End\n"},
    {"a loop inside a loop, compiled inline with its first command",
     "pentru (fie i = 0; i < 3; fie i = i + 1) pentru (fie j = 0; j < 3; fie j = j + 1) "
     "fie s = s + (i *j) %7",
     "   0  PushK         0 (resume 1)\n"
     "   1  Store         i = top\n"
     "   2  Jump          -> 12\n"
     "   3  PushK         0 (resume 4)\n"
     "   4  Store         j = top\n"
     "   5  Jump          -> 10\n"
     "   6  PushMulVV     i, j (resume 8)\n"
     "   7  ModK          top, 7 (resume 8)\n"
     "   8  StoreAddV     s = top, s\n"
     "   9  SetAddVK      j = j, 1\n"
     "  10  LoopLtVK      j, 3 if -> 6\n"
     "  11  SetAddVK      i = i, 1\n"
     "  12  LoopLtVK      i, 3 if -> 3\n"
     "  13  End\n"},
    {"both branches of a conditional",
     "cat timp (m != 1) {daca (m %2 == 0) atunci fie m = m /2 altfel fie m = 3 *m + 1, "
     "fie t = t + 1}",
     "   0  Jump          -> 8\n"
     "   1  PushModVK     m, 2 (resume 2)\n"
     "   2  BranchEqK     top, 0 unless -> 5\n"
     "   3  SetDivVK      m = m, 2\n"
     "   4  Jump          -> 7\n"
     "   5  PushMulKV     3, m (resume 6)\n"
     "   6  StoreAddK     m = top, 1\n"
     "   7  SetAddVK      t = t, 1\n"
     "   8  LoopNeVK      m, 1 if -> 1\n"
     "   9  End\n"},
    {"elements of a vector whose name ends in a digit, and a copy",
     "cat timp (i < 3) {fie v2[i] = v2[i -1] + 1, fie x = y, fie i = i + 1}",
     "   0  Jump          -> 6\n"
     "   1  ElementV      v2[i - 1<0] (resume 3)\n"
     "   2  AddK          top, 1 (resume 3)\n"
     "   3  StoreElementV v2[i<0] = top\n"
     "   4  Copy          x = y\n"
     "   5  SetAddVK      i = i, 1\n"
     "   6  LoopLtVK      i, 3 if -> 1\n"
     "   7  End\n"},
    {"a loop that runs until its condition holds",
     "repeta {scrie i, fie i = i + 1} pina cand (i == 4)",
     "   0  Jump          -> 3\n"
     "   1  Exec\n"
     "   2  SetAddVK      i = i, 1\n"
     "   3  LoopEqVK      i, 4 unless -> 1\n"
     "   4  End\n"},
    {"a print, called by its node", "cat timp (i < 3) {scrie i, fie i = i + 1}",
     "   0  Jump          -> 3\n"
     "   1  Exec\n"
     "   2  SetAddVK      i = i, 1\n"
     "   3  LoopLtVK      i, 3 if -> 1\n"
     "   4  End\n"},
    {"a condition with a big constant, tested by calling its node",
     "cat timp (i < 100000000000000000000) fie i = i + 1",
     "   0  Jump          -> 2\n"
     "   1  SetAddVK      i = i, 1\n"
     "   2  LoopTest      if -> 1\n"
     "   3  End\n"},
    {"a loop of nothing but calls, left to its node",
     "cat timp (i < 100000000000000000000) scrie i", ""},
};

// Rows are independent, as listingOf makes a new Program for each, so they can be added or
// reordered freely.
TEST(MachineListing, TypicalLoopsCompileToTheirPrograms) {
  for (const Golden& g : kGolden) {
    SCOPED_TRACE(g.what);
    // The left side is a std::string, so the contents are compared and not the pointers. A
    // mismatch does not end the test: the remaining rows still run, and one change in the compiler
    // shows all the listings it touches.
    EXPECT_EQ(listingOf(g.program), g.listing) << g.program;
  }
}

}  // namespace
}  // namespace tabla
