// The budget of loop passes that a harness sets on a run: every path counts one pass per run of
// a loop's body, before the body runs, so that a program spends its budget at the same pass on
// the plain nodes and with its loops compiled, at their first pass or once hot.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "tests/InProcess.h"

namespace tabla {
namespace {

InProcessRun run(std::string_view program, ExecutionPath path, std::uint64_t passes) {
  return runInProcess(program, "", path, RunLimits{passes});
}

struct Case {
  const char* what;
  const char* program;
  std::uint64_t passes;  // the runs of loop bodies, all loops together
};
const Case kCases[] = {
    {"cat timp", "{fie i = 0, cat timp (i < 5) {scrie i, fie i = i + 1}}", 5},
    {"repeta", "{fie i = 0, repeta {scrie i, fie i = i + 1} pina cand (i == 4)}", 4},
    {"executa", "{fie i = 0, executa {scrie i, fie i = i + 1} atat cat (i # 3)}", 3},
    {"nested pentru, the inner one run from the start on every outer pass",
     "pentru (fie i = 0; i < 3; fie i = i + 1) pentru (fie j = 0; j < i; fie j = j + 1) "
     "scrie i *10 + j",
     6},
    {"a condition its node computes (a big constant)",
     "{fie i = 0, cat timp (i *100000000000000000000 < 400000000000000000000) "
     "{scrie i, fie i = i + 1}}",
     4},
    {"a condition on big values, which its node computes on every pass but the first",
     "{fie i = 0, fie k = 1, cat timp (k > 0) {scrie i, fie i = i + 1, "
     "fie k = k *10000000000000, daca (i == 5) atunci fie k = 0}}",
     5},
    {"a body whose steps fail into its node (an overflow)",
     "{fie i = 0, fie s = 9223372036854775800, cat timp (i < 4) {fie s = s + i *3, scrie s, "
     "fie i = i + 1}}",
     4},
    {"a loop that never runs its body inside one that does",
     "{fie n = 0, cat timp (n < 3) {fie n = n + 1, cat timp (0) scrie 1, scrie n}}", 3},
};

TEST(LoopPasses, EveryPathSpendsTheBudgetAtTheSamePass) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    InProcessRun whole = run(c.program, ExecutionPath::Plain, c.passes);
    ASSERT_FALSE(whole.fatal) << "the budget is the loops' passes";
    InProcessRun short_ = run(c.program, ExecutionPath::Plain, c.passes - 1);
    EXPECT_EQ(short_.message, "too many loop passes");
    EXPECT_EQ(short_.result, "");
    for (const NamedPath& p : kPaths) {
      SCOPED_TRACE(p.name);
      InProcessRun enough = run(c.program, p.path, c.passes);
      EXPECT_EQ(enough.out, whole.out);
      EXPECT_FALSE(enough.fatal) << enough.message;
      EXPECT_EQ(enough.result, whole.result);
      InProcessRun spent = run(c.program, p.path, c.passes - 1);
      EXPECT_EQ(spent.out, short_.out);
      EXPECT_EQ(spent.message, "too many loop passes");
    }
  }
}

TEST(LoopPasses, ThePassPastTheBudgetDoesNotRun) {
  const char* program = "{fie i = 0, cat timp (i < 5) {scrie i, fie i = i + 1}}";
  for (const NamedPath& p : kPaths) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ(run(program, p.path, 2).out, "0\n1\n");
    EXPECT_EQ(run(program, p.path, 0).out, "");
  }
}

}  // namespace
}  // namespace tabla
