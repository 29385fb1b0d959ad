#pragma once
// The ground every construct stands on, in the order of this header:
// - values: what expressions and statements yield (Val);
// - their display (showVal, showText), which the print statement, the trace log, element keys
//   and the result line all use;
// - the variable store: names, keys and the Store, with locate and update;
// - the trace log that assignments and reads append to;
// - the evaluation context: actions (Node), the program that owns them (Program), the context
//   they run in (EvalIO), the rules that every path of execution shares, and runEvalIO.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/Integer.h"

namespace tabla {

// ---------------------------------------------------------------------------------------------
// Values

// A run-time value: an IntVal (unbounded integer), a StrVal (a text, the value of the text
// statement) or a FunVal (part of the value model only; nothing in the language creates one).
// Values are immutable; copies share their text.
class Val {
 public:
  enum class Kind : unsigned char { Int, Str, Fun };

  Val() = default;  // IntVal 0
  explicit Val(Integer i) noexcept : int_(std::move(i)) {}
  Val(const Val& o) noexcept : int_(o.int_), other_(o.other_) {
    if (other_) ++other_->refs;
  }
  Val(Val&& o) noexcept : int_(std::move(o.int_)), other_(std::exchange(o.other_, nullptr)) {}
  Val& operator=(const Val& o) noexcept {
    const Other* other = o.other_;  // o may be this value
    if (other) ++other->refs;
    drop();
    int_ = o.int_;
    other_ = other;
    return *this;
  }
  Val& operator=(Val&& o) noexcept {
    if (this != &o) {
      drop();
      int_ = std::move(o.int_);
      other_ = std::exchange(o.other_, nullptr);
    }
    return *this;
  }
  ~Val() { drop(); }
  // Makes this value, an inline integer, the inline integer v.
  void replaceSmall(std::int64_t v) noexcept { int_.replaceSmall(v); }

  Kind kind() const noexcept { return other_ ? other_->kind : Kind::Int; }
  bool isInt() const noexcept { return other_ == nullptr; }
  bool isSmallInt() const noexcept { return other_ == nullptr && int_.isSmall(); }
  const Integer& integer() const noexcept { return int_; }           // precondition: isInt()
  const std::string& text() const noexcept { return other_->text; }  // StrVal's text
  const std::string& funFirst() const noexcept { return other_->first; }
  const std::string& funName() const noexcept { return other_->text; }
  const std::string& funThird() const noexcept { return other_->third; }

 private:
  struct Other {
    mutable long refs;
    Kind kind;
    std::string text;  // the StrVal's text, or the FunVal's name
    std::string first, third;
  };
  friend Val StrVal(std::string text);
  friend Val FunVal(std::string first, std::string name, std::string third);
  void drop() noexcept {
    if (other_) release();
  }
  void release() noexcept;  // drops the reference to other_

  Integer int_;
  const Other* other_ = nullptr;  // null for an IntVal; shared by copies
};

inline Val IntVal(Integer i) noexcept {
  return Val(std::move(i));
}
Val StrVal(std::string text);
Val FunVal(std::string first, std::string name, std::string third);

// ---------------------------------------------------------------------------------------------
// Display

// The display of a value: an integer in decimal, a text as showText, a FunVal as
// "(lambda  NAME. (...)) ".
std::string showVal(const Val& v);
void appendVal(std::string& out, const Val& v);

// The quoted display of a text: a double quote, every character with its escape, a double quote.
std::string showText(std::string_view s);
void appendText(std::string& out, std::string_view s);

// ---------------------------------------------------------------------------------------------
// The variable store

// Store keys are texts: a variable's name, or an element key (the vector's name followed by the
// display of the index). A key is held decomposed: its base and, when the text ends in a
// canonical integer (no leading zero, "-" allowed), that integer. The decomposition of a text is
// unique, so w[12], w1[2] and the variable w12 are one entry, and no lookup builds a string.
// Bases are interned once, when the program is parsed.

// The interned names of one program: each base is a number, its text kept once.
class Names {
 public:
  std::uint32_t intern(std::string_view text);
  const std::string& text(std::uint32_t id) const { return *texts_[id]; }

 private:
  // Looked up by string_view, so that finding a known name builds no string.
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept {
      return std::hash<std::string_view>{}(s);
    }
  };
  std::unordered_map<std::string, std::uint32_t, Hash, std::equal_to<>> ids_;
  std::vector<const std::string*> texts_;
};
// The names of the current program (see ProgramScope).
std::uint32_t internName(std::string_view text);
const std::string& nameText(std::uint32_t id);

struct Key {
  std::uint32_t base = 0;
  bool indexed = false;
  Integer index;  // when indexed
};
Key keyOf(std::string_view text);
void appendKey(std::string& out, const Key& k);
std::string keyText(const Key& k);

// A vector's name, prepared when the program is parsed so that element keys are cheap.
struct VectorName {
  std::string_view name;
  std::uint32_t whole = 0;  // the name as a base
  // When the name ends in digits of which one is not 0, the text of w1[2] ends in the canonical
  // integer 12: the base before those digits and their value.
  bool digitTail = false;
  std::uint32_t head = 0;
  Integer tail;
  std::uint32_t tailDigits = 0;
};
VectorName vectorName(std::string_view name);
// elementKey: the name immediately followed by showVal of the index.
Key elementKey(const VectorName& v, const Val& index);
// Whether the element of the inline index i has the vector's own name as its base (then its key
// is (v.whole, i)): a negative index keeps its "-", and a name whose trailing digits are all
// zeros is followed directly by the index's digits.
inline bool wholeBase(const VectorName& v, std::int64_t i) {
  return i < 0 || !v.digitTail;
}

// An ordered map from key texts to values; keys order by byte code when listed.
//
// A plain key (a name that is its own base) lives in a slot of its base, reached by the base's
// number. An element of a small index that holds an inline integer lives in a cell: in pages of
// cells where a vector is dense, so a vector of ten million small numbers costs eight bytes an
// element, and in a hash table of index and cell where it is scattered. Values that are not
// inline integers and indexes that are not small live in maps beside them.
class Store {
 public:
  Store();
  Store(Store&&) noexcept;
  Store& operator=(Store&&) noexcept;
  ~Store();

  // The value under the key, copied into `out`; false when there is none.
  bool lookup(const Key& k, Val& out) const;
  void set(const Key& k, Val v);
  std::size_t size() const noexcept;
  // The entries in ascending key order.
  std::vector<std::pair<std::string, Val>> entries() const;

  // The plain entry of a base, null when it has none.
  TABLA_HOT const Val* plain(std::uint32_t base) const noexcept {
    return base < plain_.size() && plain_[base].present ? &plain_[base].v : nullptr;
  }
  TABLA_HOT void setPlain(std::uint32_t base, std::int64_t v) {
    // The common case: an inline integer replaces an inline integer in place.
    if (base < plain_.size() && replaceSmall(base, v)) return;
    setPlainSlow(base, v);
  }
  void setPlain(std::uint32_t base, Val v);

  // The element of a small index under a base: absent, an inline integer (in `small`), or
  // another value (in `other`). Inline for an element in a page (a compiled loop over a dense
  // vector reads and writes its cells without a call); every other one out of line.
  enum class Found { No, Small, Other };
  TABLA_HOT Found findElement(std::uint32_t base, std::int64_t i, std::int64_t& small,
                              Val& other) const {
    if (const Dense* d = dense(base)) {
      if (const std::int64_t* c = d->cell(i)) {
        if (Dense::holdsElement(*c)) {
          small = *c;
          return Found::Small;
        }
        if (*c == Dense::kAbsent) return Found::No;
      }
    }
    return findElsewhere(base, i, small, other);
  }
  TABLA_HOT void setElement(std::uint32_t base, std::int64_t i, std::int64_t v) {
    if (const Dense* d = dense(base); d && Dense::holdsElement(v)) {
      if (std::int64_t* c = d->plainCell(i)) {
        *c = v;
        return;
      }
    }
    setElsewhere(base, i, v);
  }

  // The dense part of one vector's elements: pages of 4096 cells for the page numbers
  // firstPage, firstPage + 1, ... below kDenseLimit. A cell holds an inline integer, or one of
  // the two smallest integers: kAbsent (no element) or kElsewhere (the element is a value held
  // beside the pages); an element whose value is one of those two is held there too. Compiled
  // programs read and write the cells of made pages in place (StoreSlots, engine/Machine.cpp).
  struct Dense {
    static constexpr unsigned kPageBits = 12;
    static constexpr std::int64_t kPageSize = std::int64_t{1} << kPageBits;
    static constexpr std::int64_t kDenseLimit = std::int64_t{1} << 31;
    static constexpr std::int64_t kAbsent = INT64_MIN, kElsewhere = INT64_MIN + 1;
    struct Page {
      std::unique_ptr<std::int64_t[]> cells;  // null: not made
      std::uint32_t elsewhere = 0;            // its cells marked kElsewhere
    };
    std::vector<Page> pages;
    std::size_t firstPage = 0;

    // Whether a cell holds an element that is an inline integer.
    static bool holdsElement(std::int64_t cell) noexcept { return cell > kElsewhere; }
    // The position in `pages` of the page of index i; past its end when no page position covers
    // i (a negative index or one beyond kDenseLimit, a page below firstPage: the subtraction
    // wraps).
    std::size_t slotOf(std::int64_t i) const noexcept {
      if (static_cast<std::uint64_t>(i) >= static_cast<std::uint64_t>(kDenseLimit)) {
        return pages.size();
      }
      return static_cast<std::size_t>(i >> kPageBits) - firstPage;
    }
    // The cells of the page of index i, null when it is not made.
    TABLA_HOT std::int64_t* made(std::int64_t i) const noexcept {
      std::size_t p = slotOf(i);
      return p < pages.size() ? pages[p].cells.get() : nullptr;
    }
    // The cell of index i when its page is made, null otherwise.
    TABLA_HOT std::int64_t* cell(std::int64_t i) const noexcept {
      std::int64_t* cells = made(i);
      return cells ? cells + (i & (kPageSize - 1)) : nullptr;
    }
    // The cell of index i when its page is made and holds no element elsewhere: an inline
    // integer can then be written without reading the cell first (which, in a large vector, is
    // the wait for a cache miss).
    TABLA_HOT std::int64_t* plainCell(std::int64_t i) const noexcept {
      std::size_t p = slotOf(i);
      if (p >= pages.size() || pages[p].elsewhere != 0) return nullptr;
      std::int64_t* cells = pages[p].cells.get();
      return cells ? cells + (i & (kPageSize - 1)) : nullptr;
    }
  };

 private:
  // The slot of a base's plain entry. Compiled programs read the slots as an array
  // (StoreSlots, engine/Machine.cpp).
  struct Plain {
    Val v;
    bool present = false;
    bool small = false;  // present and an inline integer: one test on the hot paths
  };
  friend struct StoreSlots;
  // An inline integer in place of the inline integer at a base below plain_.size(); false (and
  // nothing changed) when the slot holds anything else.
  TABLA_HOT bool replaceSmall(std::uint32_t base, std::int64_t v) noexcept {
    Plain& p = plain_.data()[base];
    if (!p.small) return false;
    p.v.replaceSmall(v);
    return true;
  }
  [[gnu::noinline]] void setPlainSlow(std::uint32_t base, std::int64_t v);

  // The elements of one vector: its dense part and what no page holds.
  struct Indexed;
  struct DropIndexed {
    void operator()(Dense* d) const noexcept;
  };
  std::vector<Plain> plain_;
  // Each an Indexed, held by its dense part so that compiled programs reach the pages inline.
  std::vector<std::unique_ptr<Dense, DropIndexed>> indexed_;
  Indexed* indexed(std::uint32_t base) const noexcept;  // null when the vector has no element
  const Dense* dense(std::uint32_t base) const noexcept {
    return base < indexed_.size() ? indexed_[base].get() : nullptr;
  }
  // findElement and setElement for an element that no made page holds.
  Found findElsewhere(std::uint32_t base, std::int64_t i, std::int64_t& small, Val& other) const;
  void setElsewhere(std::uint32_t base, std::int64_t i, std::int64_t v);
  std::size_t size_ = 0;
};

// locate: a pure lookup. update: bind the key to the value, added or replaced.
std::optional<Val> locate(const Store& s, const Key& k);
inline void update(Store& s, const Key& k, Val v) {
  s.set(k, std::move(v));
}
std::optional<Val> locate(const Store& s, std::string_view name);
void update(Store& s, std::string_view name, Val v);

// The read-only environment that every action may read; it is always empty.
using Env = std::map<std::string, Val>;

// ---------------------------------------------------------------------------------------------
// The trace log

// Each entry is a blank, a key, "=" and the display of a stored value. Entries are kept as one
// text (a key and an integer display hold no blank, so every entry starts at a blank): a log
// costs its text and nothing per entry. A log that will never be shown keeps nothing.
class TraceLog {
 public:
  explicit TraceLog(bool keep = true) : keep_(keep) {}
  bool keeping() const noexcept { return keep_; }
  void tell(const Key& k, const Val& v) {
    if (keep_) append(k, v);
  }
  void tell(const Key& k, std::int64_t v) {
    if (keep_) append(k, v);
  }
  // Calls f with each entry in order, a view into the log's text.
  template <class F>
  void forEachEntry(F f) const {
    std::string_view t = text_;
    for (std::size_t i = 0; i < t.size();) {
      std::size_t next = t.find(' ', i + 1);
      if (next == std::string_view::npos) next = t.size();
      f(t.substr(i, next - i));
      i = next;
    }
  }
  std::size_t bytes() const noexcept { return text_.size(); }

 private:
  void append(const Key& k, const Val& v);
  void append(const Key& k, std::int64_t v);
  bool keep_;
  std::string text_;
};

// ---------------------------------------------------------------------------------------------
// The evaluation context

class EvalIO;

// An action of the evaluation context: what every parser of the language yields. Actions are
// built while parsing, in the arena of the program, and run as often as their statement runs.
class Node {
 public:
  virtual Val run(EvalIO& io) = 0;

 protected:
  ~Node() = default;  // the arena destroys nodes
};
using Action = Node*;

// Whether destroying a value frees anything: an inline integer owns nothing.
inline bool ownsMemory(const Integer& i) noexcept {
  return !i.isSmall();
}
inline bool ownsMemory(const Val& v) noexcept {
  return !v.isSmallInt();
}
inline bool ownsMemory(const Key& k) noexcept {
  return ownsMemory(k.index);
}

// The home of a program's actions: freed as a whole, so that tearing down a deep or long
// program never recurses.
class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena();

  // An object whose destructor does something is destroyed with the arena. A type may have a
  // member `bool ownsMemory() const`: false when the object, as made, owns nothing that its
  // destructor would free, and never will; the arena then keeps no record of it (most nodes hold
  // inline integers only).
  template <class T, class... A>
  T* make(A&&... args) {
    void* mem = allocate(sizeof(T), alignof(T));
    T* obj = new (mem) T(std::forward<A>(args)...);
    if constexpr (!std::is_trivially_destructible_v<T>) {
      if constexpr (requires { obj->ownsMemory(); }) {
        if (!obj->ownsMemory()) return obj;
      }
      auto* d = static_cast<Dtor*>(allocate(sizeof(Dtor), alignof(Dtor)));
      *d = {obj, [](void* p) { static_cast<T*>(p)->~T(); }, dtors_};
      dtors_ = d;
    }
    return obj;
  }
  // Room for n objects of a type that needs no destructor, uninitialised.
  template <class T>
  T* array(std::size_t n) {
    static_assert(std::is_trivially_destructible_v<T>);
    return static_cast<T*>(allocate(n * sizeof(T), alignof(T)));
  }

 private:
  // The objects to destroy, newest first: a list in the arena itself, so that registering one
  // never copies the others.
  struct Dtor {
    void* obj;
    void (*destroy)(void*);
    Dtor* next;
  };
  // Alignments are powers of two.
  void* allocate(std::size_t size, std::size_t align) {
    std::size_t pad = (0 - reinterpret_cast<std::uintptr_t>(next_)) & (align - 1);
    if (size + pad > left_) return allocateSlow(size, align);
    void* p = next_ + pad;
    next_ += pad + size;
    left_ -= pad + size;
    return p;
  }
  void* allocateSlow(std::size_t size, std::size_t align);
  std::vector<std::unique_ptr<unsigned char[]>> chunks_;
  unsigned char* next_ = nullptr;
  std::size_t left_ = 0;
  Dtor* dtors_ = nullptr;
};

// The actions that one number identifies and that nothing changes once they are made: the read
// of a variable (by its base) and a small constant. Each is made once in a program and shared by
// every place that names it, so that a hundred thousand loops over i hold one read of i.
enum class Leaf : unsigned char { Variable, Constant };

// One program: the arena of its actions, its names, its leaves and its root action, all freed
// with it.
// While a program is parsed, optimised, run and its results listed, a ProgramScope makes it
// the current program of its thread: actions are made in its arena (loops that compile
// themselves while it runs too) and names are interned in its table. Nothing of a program
// outlives it, and programs on other threads, or parsed within another's scope, stay apart.
class Program {
 public:
  Program() = default;
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  Arena& arena() noexcept { return arena_; }
  Names& names() noexcept { return names_; }
  // The shared leaf of its kind for n, null until it is made.
  Action& leaf(Leaf kind, std::uint32_t n) {
    std::vector<Action>& table = leaves_[static_cast<std::size_t>(kind)];
    if (n >= table.size()) table.resize(n + std::size_t{1});
    return table[n];
  }
  Action root = nullptr;

 private:
  Arena arena_;
  Names names_;
  std::vector<Action> leaves_[2];  // by Leaf
};

struct ProgramScope {
  explicit ProgramScope(Program& p) noexcept;
  ~ProgramScope();
  ProgramScope(const ProgramScope&) = delete;
  ProgramScope& operator=(const ProgramScope&) = delete;
  Program* saved;
};
// The program of the innermost open scope on this thread; there must be one.
Program& currentProgram() noexcept;

template <class T, class... A>
T* makeAction(A&&... args) {
  return currentProgram().arena().make<T>(std::forward<A>(args)...);
}

// An evaluation error: raised by throwError, it ends the run.
struct EvalError {
  std::string message;
};
[[noreturn]] void throwError(std::string message);

// The three ways a program runs, each doing exactly what the others do: the nodes as parsed;
// every loop compiled to a flat program when it first runs; a loop compiled once it has passed
// kHotPasses times (the default). Code outside every loop runs as
// parsed on every path. The first two exist so that tests and harnesses can check every fast
// path against the plain one: the eager path runs the compiled code of every loop, however short.
enum class ExecutionPath : unsigned char { Plain, Eager, Compiled };
// The passes after which a loop on the default path is worth compiling: about
// what compiling a small loop costs. A loop that runs inside another loop, still as parsed,
// waits longer, so that the enclosing loop, once hot, compiles it inline in its own program;
// it compiles itself first only when its own runs are long.
inline constexpr std::uint32_t kHotPasses = 16;
inline constexpr std::uint32_t kHotNestedPasses = 1024;

// The limits a harness bounds a run by, so that every input it runs ends; a run is unbounded by
// default.
struct RunLimits {
  std::uint64_t loopPasses = UINT64_MAX;  // the runs of loop bodies, all loops together
};

// Ends the run with the fatal error "too many loop passes".
[[noreturn]] void tooManyPasses();
// One more pass out of the `left` ones: one decrement and one test.
TABLA_HOT void countPass(std::int64_t& left) {
  if (--left < 0) [[unlikely]]
    tooManyPasses();
}

// The context an action runs in: the environment, the trace log, the store; the console is
// reached through the console unit.
class EvalIO {
 public:
  EvalIO(const Env& env, Store& store, TraceLog& log, ExecutionPath path = ExecutionPath::Compiled,
         RunLimits limits = {})
      : env_(env),
        store_(store),
        log_(log),
        path_(path),
        passesLeft_(
            static_cast<std::int64_t>(std::min<std::uint64_t>(limits.loopPasses, INT64_MAX))) {}
  const Env& env() const noexcept { return env_; }
  // The passes after which a loop compiles itself into a flat program: more than any loop
  // counts (never) on the plain path.
  std::uint32_t hotPasses() const noexcept {
    if (path_ != ExecutionPath::Compiled) return path_ == ExecutionPath::Plain ? UINT32_MAX : 0;
    return loopsAsParsed_ == 0 ? kHotPasses : kHotNestedPasses;
  }
  // The loops running as parsed, each counted while it runs.
  struct LoopAsParsed {
    explicit LoopAsParsed(EvalIO& io) : io(io) { ++io.loopsAsParsed_; }
    ~LoopAsParsed() { --io.loopsAsParsed_; }
    LoopAsParsed(const LoopAsParsed&) = delete;
    LoopAsParsed& operator=(const LoopAsParsed&) = delete;
    EvalIO& io;
  };
  Store& store() noexcept { return store_; }
  TraceLog& log() noexcept { return log_; }

  // tack: look a key up in the current store. tick: replace the store by f of it.
  std::optional<Val> tack(const Key& k) const { return locate(store_, k); }
  template <class F>
  void tick(F f) {
    f(store_);
  }
  void tell(const Key& k, const Val& v) { log_.tell(k, v); }
  void tell(const Key& k, std::int64_t v) { log_.tell(k, v); }
  // One more run of a loop's body, counted on every path before the body runs: fatal once the
  // passes of the run's limits are spent.
  TABLA_HOT void pass() { countPass(passesLeft_); }
  // The passes left, for a compiled loop that counts them itself between the calls it makes.
  std::int64_t passesLeft() const noexcept { return passesLeft_; }
  void setPassesLeft(std::int64_t left) noexcept { passesLeft_ = left; }

 private:
  const Env& env_;
  Store& store_;
  TraceLog& log_;
  ExecutionPath path_;
  std::uint32_t loopsAsParsed_ = 0;
  std::int64_t passesLeft_;  // INT64_MAX when unbounded: so many passes take centuries
};

// The rules that every path of execution shares: the plain nodes and the compiled programs both
// go through these.

// What every assignment and read does with an inline integer under a plain key (a name that is
// its own base): store it in the slot, in place of the one there, then append the log entry
// " KEY=VALUE". No value made.
inline void storeAndLog(EvalIO& io, const Key& key, std::int64_t v) {
  io.store().setPlain(key.base, v);
  io.tell(key, v);
}
// The same for any value under any key; yields the value.
Val storeValAndLog(EvalIO& io, const Key& key, Val v);
// Inline, so that an inline integer takes the way above without a call (a read called from a
// compiled loop takes it on every pass).
inline Val storeAndLog(EvalIO& io, const Key& key, Val v) {
  if (key.indexed || !v.isSmallInt()) return storeValAndLog(io, key, std::move(v));
  storeAndLog(io, key, v.integer().small());
  return v;
}
// The same for an inline integer in the element (base, i) of a small index.
inline void storeElementAndLog(EvalIO& io, std::uint32_t base, std::int64_t i, std::int64_t v) {
  io.store().setElement(base, i, v);
  if (io.log().keeping()) io.tell(Key{base, true, i}, v);
}

// The truth of a condition: an integer other than 0. A value that is no integer is the
// evaluation error `message` of the construct that tests it.
inline bool conditionHolds(EvalIO& io, Node* condition, const char* message) {
  Val v = condition->run(io);
  if (v.isSmallInt()) return v.integer().small() != 0;
  if (!v.isInt()) throwError(message);
  return !v.integer().isZero();  // not inline: a big integer, never 0
}

// The outcome of a run: the message of the evaluation error that ended it, or its value.
struct Outcome {
  bool failed = false;
  std::string message;
  Val value;
};
struct RunResult {
  Outcome outcome;
  TraceLog log;
  Store store;
};
// Runs the action against the store with an empty log (kept only when `keepLog`); loops compile
// themselves on the path's terms.
RunResult runEvalIO(const Env& env, Store store, Action action, bool keepLog = true,
                    ExecutionPath path = ExecutionPath::Compiled, RunLimits limits = {});

}  // namespace tabla
