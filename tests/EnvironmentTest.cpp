#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/ModEnvironment.h"
#include "engine/ModPnop.h"
#include "engine/ModPsegv.h"
#include "tests/Numbers.h"

namespace tabla {
namespace {

using Listing = std::vector<std::pair<std::string, std::string>>;

// The store's entries in order, each value shown.
Listing listing(const Store& s) {
  Listing out;
  for (const auto& [k, v] : s.entries()) out.emplace_back(k, showVal(v));
  return out;
}

// The log's entries in order.
std::vector<std::string> logEntries(const TraceLog& log) {
  std::vector<std::string> out;
  log.forEachEntry([&](std::string_view entry) { out.emplace_back(entry); });
  return out;
}

Key element(std::string_view vector, const Integer& index) {
  return elementKey(vectorName(vector), IntVal(index));
}

// Keys and actions belong to a program: each test has one of its own.
class WithProgram : public testing::Test {
 protected:
  Program program;
  ProgramScope scope{program};
};
using EnvironmentStore = WithProgram;
using EnvironmentTraceLog = WithProgram;
using EnvironmentMoves = WithProgram;

TEST_F(EnvironmentStore, KeysListInByteOrder) {
  Store s;
  const Key keys[] = {keyOf("w2"),      keyOf("w10"),  element("w", 0),
                      element("w", -1), keyOf("w1"),   keyOf("a"),
                      keyOf("Z"),       keyOf("\xE9"), keyOf("b"),
                      keyOf("w"),       keyOf("zz"),   keyOf("w-"),
                      keyOf("A1"),      keyOf("w00"),  element("w", num(withZeros("1", 30)))};
  for (std::size_t i = 0; i < std::size(keys); ++i) s.set(keys[i], IntVal(Integer(i)));
  EXPECT_EQ(s.size(), std::size(keys));
  EXPECT_EQ(listing(s), (Listing{{"A1", "12"},
                                 {"Z", "6"},
                                 {"a", "5"},
                                 {"b", "8"},
                                 {"w", "9"},
                                 {"w-", "11"},
                                 {"w-1", "3"},
                                 {"w0", "2"},
                                 {"w00", "13"},
                                 {"w1", "4"},
                                 {"w10", "1"},
                                 {withZeros("w1", 30), "14"},
                                 {"w2", "0"},
                                 {"zz", "10"},
                                 {"\xE9", "7"}}));
}

// Every form in a group names one entry, whose text is `text`.
TEST_F(EnvironmentStore, ElementKeysAndNamesShareEntries) {
  const std::string big = withZeros("1", 30);
  struct {
    std::vector<Key> forms;
    std::string text;
  } const groups[] = {
      {{element("w", 12), element("w1", 2), keyOf("w12")}, "w12"},
      {{element("w", 0), keyOf("w0")}, "w0"},
      {{element("w0", 5), keyOf("w05")}, "w05"},
      {{element("w0", 0), keyOf("w00")}, "w00"},
      {{element("w1", 0), element("w", 10), keyOf("w10")}, "w10"},
      {{element("w10", 5), element("w", 105), keyOf("w105")}, "w105"},
      {{element("w01", 2), element("w0", 12), keyOf("w012")}, "w012"},
      {{element("x2y", 34), element("x2y3", 4), keyOf("x2y34")}, "x2y34"},
      {{element("w", -1), keyOf("w-1")}, "w-1"},
      {{element("w1", -5), keyOf("w1-5")}, "w1-5"},
      {{element("w", num(big)), element(withZeros("w1", 29), 0), keyOf("w" + big)}, "w" + big},
      {{element("w1", num(big)), element("w", num(withZeros("11", 30))),
        keyOf("w11" + big.substr(1))},
       withZeros("w11", 30)},
      {{element("w1", num("-" + big)), keyOf("w1-" + big)}, "w1-" + big},
      // At the edges of the machine integer: inline and GMP forms must not make two entries.
      {{element("w9", num("223372036854775807")), element("w", kMax),
        keyOf("w9223372036854775807")},
       "w9223372036854775807"},
      {{element("w9", num("223372036854775808")), element("w", Integer(kMax) + 1),
        keyOf("w9223372036854775808")},
       "w9223372036854775808"},
      {{element("w", kMin), keyOf("w-9223372036854775808")}, "w-9223372036854775808"},
      {{element("w", Integer(kMin) - 1), keyOf("w-9223372036854775809")}, "w-9223372036854775809"},
  };
  for (const auto& g : groups) {
    SCOPED_TRACE(g.text);
    Store s;
    int n = 0;
    for (const Key& k : g.forms) {
      EXPECT_EQ(keyText(k), g.text);
      s.set(k, IntVal(++n));
    }
    EXPECT_EQ(s.size(), 1u);
    EXPECT_EQ(listing(s), (Listing{{g.text, std::to_string(n)}}));
    for (const Key& k : g.forms) {
      std::optional<Val> v = locate(s, k);
      ASSERT_TRUE(v.has_value());
      EXPECT_EQ(showVal(*v), std::to_string(n));
    }
  }
}

TEST_F(EnvironmentStore, DifferentTextsAreDifferentEntries) {
  const std::pair<Key, Key> pairs[] = {
      {element("w0", 5), element("w", 5)},   {keyOf("w00"), keyOf("w0")},
      {keyOf("w01"), keyOf("w1")},           {keyOf("w-1"), keyOf("w1")},
      {keyOf("w-0"), keyOf("w0")},           {element("w1", -5), element("w", -15)},
      {element("w0", -1), element("w", -1)}, {keyOf("w"), element("w", 0)},
  };
  for (const auto& [a, b] : pairs) {
    SCOPED_TRACE(keyText(a) + " / " + keyText(b));
    EXPECT_NE(keyText(a), keyText(b));
    Store s;
    s.set(a, IntVal(1));
    EXPECT_FALSE(locate(s, b).has_value());
    s.set(b, IntVal(2));
    EXPECT_EQ(s.size(), 2u);
    EXPECT_EQ(showVal(*locate(s, a)), "1");
  }
}

TEST_F(EnvironmentStore, KeyTextRoundTrips) {
  const std::string texts[] = {"x",
                               "w12",
                               "w0",
                               "w00",
                               "w05",
                               "w-1",
                               "w-0",
                               "w-01",
                               "w--1",
                               "w1-5",
                               "w1-0",
                               "a9z",
                               "-",
                               "0",
                               "00",
                               "007",
                               "-1",
                               "\xE9"
                               "7",
                               withZeros("w1", 40),
                               withZeros("w-1", 40),
                               withZeros("w00", 40)};
  Store s;
  for (const std::string& t : texts) {
    EXPECT_EQ(keyText(keyOf(t)), t);
    update(s, t, StrVal(t));
  }
  EXPECT_EQ(s.size(), std::size(texts));
  for (const auto& [k, v] : s.entries()) EXPECT_EQ(k, v.text());
}

TEST_F(EnvironmentStore, ReplacingKeepsOneEntryInPlace) {
  Store s;
  update(s, "a", IntVal(1));
  update(s, "m", IntVal(2));
  update(s, "z", IntVal(3));
  update(s, "m", IntVal(20));
  EXPECT_EQ(listing(s), (Listing{{"a", "1"}, {"m", "20"}, {"z", "3"}}));
  EXPECT_EQ(s.size(), 3u);
  EXPECT_EQ(showVal(*locate(s, "m")), "20");
  EXPECT_FALSE(locate(s, "n").has_value());
  // A name is found only as a whole: neither its prefix nor an extension.
  update(s, "w1", IntVal(4));
  EXPECT_FALSE(locate(s, "w").has_value());
  EXPECT_FALSE(locate(s, "w10").has_value());
  EXPECT_EQ(showVal(*locate(s, element("w", 1))), "4");
  // The element and the variable are one entry: a change through one shows through the other.
  update(s, element("w", 1), IntVal(5));
  EXPECT_EQ(showVal(*locate(s, "w1")), "5");
  EXPECT_EQ(s.size(), 4u);
}

// Elements live in pages of a vector or, where the vector is sparse, in a map; an element
// stored in the map before its page exists must still be found, replaced and listed once.
TEST_F(EnvironmentStore, ElementsStoredBeforeTheirPageExist) {
  Store s;
  s.set(element("w", 200000), IntVal(7));  // far beyond any page: kept in the map
  for (int i = 0; i < 200000; ++i) s.set(element("w", i), IntVal(i));  // pages up to and past it
  EXPECT_EQ(s.size(), 200001u);
  EXPECT_EQ(showVal(*locate(s, element("w", 200000))), "7");
  EXPECT_EQ(showVal(*locate(s, element("w", 199999))), "199999");
  s.set(element("w", 200000), IntVal(8));
  EXPECT_EQ(s.size(), 200001u);
  EXPECT_EQ(showVal(*locate(s, element("w", 200000))), "8");
  EXPECT_FALSE(locate(s, element("w", 200001)).has_value());
  auto entries = s.entries();
  EXPECT_EQ(entries.size(), 200001u);
  EXPECT_EQ(entries.back().first, "w99999");
}

// A cell of a vector's page holds a small value itself and marks one held in the map; the
// entry must stay one entry, with its latest value, through every change of kind.
TEST_F(EnvironmentStore, ElementChangingBetweenSmallAndBigValues) {
  Store s;
  const Integer big = Integer::mulPow10(Integer(7), 30);
  for (int i = 0; i < 10; ++i) s.set(element("w", i), IntVal(i));
  s.set(element("w", 3), IntVal(big));
  EXPECT_EQ(s.size(), 10u);
  EXPECT_EQ(showVal(*locate(s, element("w", 3))), "7" + std::string(30, '0'));
  s.setElement(keyOf("w").base, 4, 44);  // the page now holds a value elsewhere
  s.set(element("w", 3), IntVal(33));
  s.setElement(keyOf("w").base, 5, 55);
  s.set(element("w", 6), IntVal(std::int64_t{INT64_MIN}));  // a marker's value, held elsewhere
  EXPECT_EQ(s.size(), 10u);
  EXPECT_EQ(listing(s)[3].second, "33");
  EXPECT_EQ(listing(s)[4].second, "44");
  EXPECT_EQ(listing(s)[5].second, "55");
  EXPECT_EQ(listing(s)[6].second, "-9223372036854775808");
  EXPECT_EQ(s.entries().size(), 10u);
}

// The display of the value under the key, "none" when there is none.
std::string shownAt(const Store& s, const Key& k) {
  std::optional<Val> v = locate(s, k);
  return v ? showVal(*v) : "none";
}

// The store against a model, a map from key texts to displays, through writes of every kind of
// value at every kind of index, a third of them to keys written before: the scattered elements'
// table grows many times, elements move into the pages that come to cover them, and values
// change kind in place.
TEST_F(EnvironmentStore, ElementsAgreeWithAModelOfTheirTexts) {
  std::mt19937_64 rng(2024);
  auto pick = [&](std::uint64_t n) { return static_cast<std::int64_t>(rng() % n); };
  const std::int64_t far = std::int64_t{1} << 40;
  const Integer big = Integer::mulPow10(Integer(7), 30);
  auto anyIndex = [&]() -> Integer {
    switch (pick(7)) {
      case 0:
        return pick(12000);  // the first pages
      case 1:
        return pick(1 << 20);  // scattered, until pages reach them
      case 2:
        return (std::int64_t{1} << 31) - 500 + pick(1000);
      case 3:
        return pick(2) ? far + pick(far) : kMax - pick(1000);
      case 4:
        return pick(2) ? -1 - pick(far) : kMin + pick(1000);
      case 5:
        return pick(2) ? Integer(kMax) + 1 + pick(1000) : Integer(kMin) - 1 - pick(1000);
      default:
        return big + pick(1000) - 500;
    }
  };
  auto anyValue = [&]() -> Val {
    switch (pick(6)) {
      case 0:
      case 1:
        return IntVal(pick(2001) - 1000);
      case 2:
        return IntVal(pick(2) ? kMax : kMin + 2);  // the largest and smallest a cell holds
      case 3:
        return IntVal(kMin + pick(2));  // the values that mark cells
      case 4:
        return IntVal(pick(2) ? Integer(kMax) + 1 : big);
      default: {
        std::string text = "t";  // appended: see withZeros
        text += std::to_string(pick(100));
        return StrVal(text);
      }
    }
  };

  Store s;
  std::map<std::string, std::string> model;
  std::vector<Key> written;
  update(s, "w", IntVal(1));  // a plain name listed before its vector's elements
  model["w"] = "1";
  const char* vectors[] = {"v", "w"};
  for (int round = 0; round < 10; ++round) {
    for (int n = 0; n < 4000; ++n) {
      Key k = written.empty() || pick(3) ? element(vectors[pick(2)], anyIndex())
                                         : written[static_cast<std::size_t>(pick(written.size()))];
      Val v = anyValue();
      model[keyText(k)] = showVal(v);
      written.push_back(k);
      if (k.index.isSmall() && v.isSmallInt() && pick(2)) {
        s.setElement(k.base, k.index.small(), v.integer().small());  // the loops' way
      } else {
        s.set(k, std::move(v));
      }
    }
    SCOPED_TRACE("round " + std::to_string(round));
    EXPECT_EQ(s.size(), model.size());
    ASSERT_EQ(listing(s), Listing(model.begin(), model.end()));
    for (const Key& k : written) {
      const std::string& want = model[keyText(k)];
      ASSERT_EQ(shownAt(s, k), want) << keyText(k);
      if (!k.index.isSmall()) continue;
      std::int64_t small = 0;
      Val other;
      switch (s.findElement(k.base, k.index.small(), small, other)) {
        case Store::Found::Small:
          ASSERT_EQ(std::to_string(small), want) << keyText(k);
          break;
        case Store::Found::Other:
          ASSERT_EQ(showVal(other), want) << keyText(k);
          break;
        case Store::Found::No:
          FAIL() << keyText(k);
      }
    }
    for (int n = 0; n < 1000; ++n) {
      Key k = element(vectors[pick(2)], anyIndex());
      if (!model.count(keyText(k))) {
        ASSERT_FALSE(locate(s, k).has_value()) << keyText(k);
      }
    }
  }
}

// Indexes whose hashes (the store's: the product with its multiplier, whose top bits pick the
// slot) share their top ten bits share one home in the table of scattered elements at every
// size up to a thousand slots, and the run from the last home wraps to the first slot. The
// indexes lie past the reach of a new vector's pages; as pages come to cover them, each leaves
// the table, and the others must still be found.
TEST_F(EnvironmentStore, CollidingScatteredElementsMoveIntoTheirPages) {
  auto top = [](std::int64_t i) {
    return (static_cast<std::uint64_t>(i) * 0x9E3779B97F4A7C15u) >> 54;
  };
  constexpr std::int64_t kPage = 4096;
  std::map<std::int64_t, std::string> want;
  Store s;
  const std::uint32_t w = keyOf("w").base;
  for (std::int64_t i = 32 * kPage; i < 48 * kPage; ++i) {
    if (top(i) != 0 && top(i) != 1023) continue;
    // inline values, and values held elsewhere: big ones and those of the markers
    Val v = want.size() % 3 ? IntVal(i) : IntVal(want.size() % 2 ? kMin : kMax + Integer(i));
    want[i] = showVal(v);
    s.set(element("w", i), std::move(v));
  }
  ASSERT_GT(want.size(), 64u);
  auto check = [&] {
    for (const auto& [i, text] : want) ASSERT_EQ(shownAt(s, element("w", i)), text) << i;
    EXPECT_EQ(s.size(), want.size());
    EXPECT_EQ(s.entries().size(), want.size());
  };
  check();
  for (std::int64_t p = 32; p < 48; ++p) {
    // An ascending fill of the rest of the page: the page is made when the fill nears its end.
    for (std::int64_t i = p * kPage; i < (p + 1) * kPage; ++i) {
      if (want.count(i)) continue;
      s.setElement(w, i, -p);
      want[i] = std::to_string(-p);
    }
    SCOPED_TRACE("page " + std::to_string(p));
    check();
  }
}

// Fills from either end, at strides, and in random order, over page edges and far from 0: the
// pages made for them (the directory reaching down and up), the elements moved into them and
// those left in the table are found, replaced and listed as a model says.
TEST_F(EnvironmentStore, FillsOfEveryShapeAgreeWithAModel) {
  struct Fill {
    std::int64_t first, step, count;
  };
  const std::int64_t top = (std::int64_t{1} << 31) - 1;
  const Fill fills[] = {
      {0, 1, 20000},
      {3000000, -1, 20000},
      {top, -2, 20000},
      {100, 3, 20000},
      {top - 90000, 5, 9000},
      {-1, -1, 9000},
      {5000000, 4096, 300},
      {7000000, -1000, 300},
      // within one page, short of its edges: the page is made when the table grows
      {0, 1, 1500},
      {300, 2, 1200},
      {9000, -3, 1000},
  };
  std::mt19937_64 rng(7);
  for (const Fill& f : fills) {
    SCOPED_TRACE(std::to_string(f.first) + " by " + std::to_string(f.step));
    Store s;
    const std::uint32_t w = keyOf("w").base;
    std::map<std::int64_t, std::string> want;
    std::vector<std::int64_t> order;
    for (std::int64_t n = 0; n < f.count; ++n) order.push_back(f.first + n * f.step);
    auto write = [&](std::int64_t i, int pass) {
      if (rng() % 50 == 0) {  // now and then a value that no cell holds
        Val v = IntVal(Integer(kMax) + i);
        want[i] = showVal(v);
        s.set(element("w", i), std::move(v));
      } else {
        s.setElement(w, i, i * 10 + pass);
        want[i] = std::to_string(i * 10 + pass);
      }
    };
    for (std::int64_t i : order) write(i, 0);
    std::shuffle(order.begin(), order.end(), rng);
    for (std::size_t n = 0; n < order.size() / 3; ++n) write(order[n], 1);
    for (std::int64_t i = 0; i < f.count; i += 97) write(f.first + i * f.step + 1, 2);
    EXPECT_EQ(s.size(), want.size());
    Listing expected;
    for (const auto& [i, text] : want) {
      std::string key = "w";  // appended: see withZeros
      key += std::to_string(i);
      expected.emplace_back(key, text);
    }
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(listing(s), expected);
    for (const auto& [i, text] : want) ASSERT_EQ(shownAt(s, element("w", i)), text) << i;
    for (std::int64_t i : {f.first - 2 * f.step, f.first + 3 * f.count * f.step}) {
      if (!want.count(i)) {
        EXPECT_EQ(shownAt(s, element("w", i)), "none") << i;
      }
    }
  }
}

TEST_F(EnvironmentTraceLog, EntriesAndUnkeptLog) {
  TraceLog log;
  log.tell(keyOf("x"), IntVal(5));
  log.tell(element("w", -1), IntVal(3));
  log.tell(element("w1", 2), IntVal(-7));
  log.tell(keyOf("x"), IntVal(num(withZeros("1", 30))));
  EXPECT_EQ(logEntries(log),
            (std::vector<std::string>{" x=5", " w-1=3", " w12=-7", withZeros(" x=1", 30)}));

  TraceLog unkept(false);
  unkept.tell(keyOf("x"), IntVal(5));
  EXPECT_FALSE(unkept.keeping());
  EXPECT_TRUE(logEntries(unkept).empty());
  EXPECT_EQ(unkept.bytes(), 0u);
}

// Tiny actions for running.
struct Assign final : Node {
  Assign(std::string_view name, Integer v) : key(keyOf(name)), value(IntVal(std::move(v))) {}
  Val run(EvalIO& io) override {
    io.tick([this](Store& s) { update(s, key, value); });
    io.tell(key, value);
    return value;
  }
  Key key;
  Val value;
};
// Copies one stored value to another name; an unknown name is an evaluation error.
struct Copy final : Node {
  Copy(std::string_view from, std::string_view to) : from(keyOf(from)), to(keyOf(to)) {}
  Val run(EvalIO& io) override {
    std::optional<Val> v = io.tack(from);
    if (!v) throwError("missing " + keyText(from));
    Val copy = *v;
    io.tick([&](Store& s) { update(s, to, copy); });
    io.tell(to, copy);
    return copy;
  }
  Key from, to;
};
struct Raise final : Node {
  explicit Raise(std::string m) : message(std::move(m)) {}
  Val run(EvalIO&) override { throwError(message); }
  std::string message;
};
// Counts its runs and yields 7.
struct Count final : Node {
  explicit Count(int& n) : runs(n) {}
  Val run(EvalIO&) override {
    ++runs;
    return IntVal(7);
  }
  int& runs;
};

class EnvironmentRun : public WithProgram {
 protected:
  Action assign(std::string_view name, int v) { return makeAction<Assign>(name, v); }
  Action copy(std::string_view from, std::string_view to) { return makeAction<Copy>(from, to); }
  Action raise(std::string m) { return makeAction<Raise>(std::move(m)); }
  Action count() { return makeAction<Count>(runs); }
  static Store storeWithX() {
    Store s;
    update(s, "x", IntVal(7));
    return s;
  }

  int runs = 0;
};

TEST_F(EnvironmentRun, ErrorAsFirstStepLeavesInitialStoreAndEmptyLog) {
  RunResult r = runEvalIO(Env{}, storeWithX(), segv(raise("boom"), assign("x", 1)));
  EXPECT_TRUE(r.outcome.failed);
  EXPECT_EQ(r.outcome.message, "boom");
  EXPECT_TRUE(logEntries(r.log).empty());
  EXPECT_EQ(listing(r.store), (Listing{{"x", "7"}}));
}

TEST_F(EnvironmentRun, ErrorKeepsLogAndStoreOfThatMoment) {
  RunResult r = runEvalIO(Env{}, Store{}, segv(assign("a", 1), copy("b", "c")));
  EXPECT_TRUE(r.outcome.failed);
  EXPECT_EQ(r.outcome.message, "missing b");
  EXPECT_EQ(logEntries(r.log), (std::vector<std::string>{" a=1"}));
  EXPECT_EQ(listing(r.store), (Listing{{"a", "1"}}));

  // In a longer block nothing after the error runs.
  Action block = segv(segv(segv(segv(assign("a", 1), assign("b", 2)), raise("stop")), count()),
                      assign("c", 3));
  r = runEvalIO(Env{}, Store{}, block);
  EXPECT_EQ(r.outcome.message, "stop");
  EXPECT_EQ(logEntries(r.log), (std::vector<std::string>{" a=1", " b=2"}));
  EXPECT_EQ(listing(r.store), (Listing{{"a", "1"}, {"b", "2"}}));
  EXPECT_EQ(runs, 0);
}

TEST_F(EnvironmentRun, SegvAfterRaisingStepRunsNothing) {
  RunResult r = runEvalIO(Env{}, storeWithX(), segv(raise("first"), segv(assign("y", 3), count())));
  EXPECT_EQ(r.outcome.message, "first");
  EXPECT_EQ(runs, 0);
  EXPECT_TRUE(logEntries(r.log).empty());
  EXPECT_EQ(listing(r.store), (Listing{{"x", "7"}}));
}

TEST_F(EnvironmentRun, SegvRunsInOrderAndYieldsTheSecondValue) {
  RunResult r = runEvalIO(
      Env{}, Store{}, segv(segv(assign("a", 4), copy("a", "b")), segv(assign("a", 5), count())));
  EXPECT_FALSE(r.outcome.failed);
  EXPECT_EQ(showVal(r.outcome.value), "7");
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(logEntries(r.log), (std::vector<std::string>{" a=4", " b=4", " a=5"}));
  EXPECT_EQ(listing(r.store), (Listing{{"a", "5"}, {"b", "4"}}));

  r = runEvalIO(Env{}, Store{}, segv(count(), assign("q", 5)));
  EXPECT_EQ(showVal(r.outcome.value), "5");
}

TEST_F(EnvironmentRun, NopYieldsZeroAndChangesNothing) {
  RunResult r = runEvalIO(Env{}, storeWithX(), nop());
  EXPECT_FALSE(r.outcome.failed);
  EXPECT_TRUE(r.outcome.value.isInt());
  EXPECT_EQ(showVal(r.outcome.value), "0");
  EXPECT_TRUE(logEntries(r.log).empty());
  EXPECT_EQ(listing(r.store), (Listing{{"x", "7"}}));
  EXPECT_EQ(showVal(runEvalIO(Env{}, Store{}, segv(assign("a", 1), nop())).outcome.value), "0");
}

TEST_F(EnvironmentRun, UnkeptLogStaysEmptyWhileStoreChanges) {
  RunResult r = runEvalIO(Env{}, Store{}, segv(assign("a", 1), copy("a", "b")), false);
  EXPECT_TRUE(logEntries(r.log).empty());
  EXPECT_EQ(r.log.bytes(), 0u);
  EXPECT_EQ(listing(r.store), (Listing{{"a", "1"}, {"b", "1"}}));
}

TEST_F(EnvironmentMoves, ValAndStore) {
  const std::string big = withZeros("1", 30);
  Val a = IntVal(num(big));
  Val b(std::move(a));
  EXPECT_EQ(showVal(b), big);
  Val target = IntVal(num(withZeros("-2", 40)));
  target = std::move(b);
  EXPECT_EQ(showVal(target), big);
  Val copy = target;
  Val moved = std::move(target);
  EXPECT_EQ(showVal(copy), big);
  EXPECT_EQ(showVal(moved), big);
  Val text = StrVal("a b");
  Val movedText(std::move(text));
  EXPECT_EQ(movedText.kind(), Val::Kind::Str);
  EXPECT_EQ(movedText.text(), "a b");

  const Listing want = {{"t", "\"a b\""}, {"w" + big, "5"}, {"x", big}};
  Store s;
  update(s, "x", copy);
  update(s, "t", movedText);
  s.set(element("w", num(big)), IntVal(5));
  Store moveBuilt(std::move(s));
  EXPECT_EQ(listing(moveBuilt), want);
  Store assigned;
  update(assigned, "old", IntVal(1));
  assigned = std::move(moveBuilt);
  EXPECT_EQ(listing(assigned), want);
  EXPECT_EQ(assigned.size(), 3u);
  // A moved-from store stays consistent and can be used again.
  EXPECT_EQ(s.size(), s.entries().size());
  EXPECT_EQ(moveBuilt.size(), moveBuilt.entries().size());
  update(s, "y", IntVal(2));
  EXPECT_EQ(listing(s), (Listing{{"y", "2"}}));
  EXPECT_EQ(s.size(), 1u);
}

}  // namespace
}  // namespace tabla
