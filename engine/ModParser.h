#pragma once
// A parser-combinator facility over 8-bit text.
//
// A parser is a plain value: an object with a `value_type` and a call operator
//   bool operator()(Input& in, value_type& out, ParseError& err) const
// that returns true on success. The four outcomes are read off the result and the input:
// the parser consumed input exactly when `in.cur` moved (only `try_` moves it back, and it turns
// the failure into a non-consuming one). On success `err` is the pending error: what was tried
// and failed without consuming at the place where the parser stopped. On failure it is the error.
//
// Errors are cheap values: a position and a list of messages that refer to fixed labels,
// literals or character codes. They become text only in `parseReport`. No outcome depends on the
// messages, only the report does: `parse` runs first without collecting them (see
// Input::quiet), and again, collecting them, only when the text has an error.

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tabla {

// ---------------------------------------------------------------------------------------------
// Input, messages and errors

struct ParseMemo;
struct Input {
  const unsigned char* begin;
  const unsigned char* cur;
  const unsigned char* end;
  ParseMemo* memo = nullptr;  // what the parse under way remembers (see memoFailure); none: nothing
  // Failures record no messages: every error stays empty, and combinators pass the caller's error
  // down instead of merging their own.
  bool quiet = false;
};

struct Message {
  // SysUnExpect orders before Expect in a report.
  enum class Kind : unsigned char { SysUnExpect, Expect };
  // Char: the character `ch` shown as a one-character literal. End: the empty text (end of
  // input). Label: `text` as it is. Literal: `text` shown as a quoted literal.
  enum class Form : unsigned char { Char, End, Label, Literal };

  Kind kind;
  Form form;
  unsigned char ch;
  std::uint32_t len;
  const char* text;

  static Message unexpected(const Input& in) {
    return in.cur == in.end ? Message{Kind::SysUnExpect, Form::End, 0, 0, nullptr}
                            : Message{Kind::SysUnExpect, Form::Char, *in.cur, 0, nullptr};
  }
  static Message expectChar(unsigned char c) { return {Kind::Expect, Form::Char, c, 0, nullptr}; }
  static Message expectLabel(std::string_view l) {
    return {Kind::Expect, Form::Label, 0, static_cast<std::uint32_t>(l.size()), l.data()};
  }
  static Message expectLiteral(std::string_view s) {
    return {Kind::Expect, Form::Literal, 0, static_cast<std::uint32_t>(s.size()), s.data()};
  }
  // The message's text as a report shows it.
  std::string render() const;
};

// A list of messages. Its buffer is on the heap, made only when a message is added (buffers are
// recycled, so a steady parse allocates nothing): an empty list, the common case, is two words on
// the stack and costs nothing to move.
//
// A list that grows long is compacted to what a report can show: the first unexpected item, and
// each expected text once, where it first occurs. Merging, labels and reports give the same
// result on the compacted list as on the full one (a label drops every expected item and keeps
// the unexpected ones; a report shows the first unexpected item and the expected texts without
// repeats), so lists stay short however often errors are merged into one another.
class MsgList {
 public:
  MsgList() noexcept = default;
  MsgList(const MsgList& o) { copy(o); }
  MsgList(MsgList&& o) noexcept : data_(o.data_), size_(o.size_), cap_(o.cap_) { o.forget(); }
  MsgList& operator=(const MsgList& o) {
    if (this != &o) {
      size_ = 0;
      copy(o);
    }
    return *this;
  }
  MsgList& operator=(MsgList&& o) noexcept {
    if (this != &o) {
      freeHeap();
      data_ = o.data_;
      size_ = o.size_;
      cap_ = o.cap_;
      o.forget();
    }
    return *this;
  }
  ~MsgList() { freeHeap(); }

  std::uint32_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  const Message* begin() const noexcept { return data_; }
  const Message* end() const noexcept { return data_ + size_; }
  const Message& operator[](std::uint32_t i) const noexcept { return data_[i]; }

  void clear() noexcept { size_ = 0; }
  void push(const Message& m) {
    if (size_ == cap_) grow(size_ + 1);
    data_[size_++] = m;
  }
  void append(const MsgList& o) {
    if (o.size_ == 0) return;
    if (size_ + o.size_ > cap_) grow(size_ + o.size_);
    copyN(data_ + size_, o.data_, o.size_);
    size_ += o.size_;
    if (size_ > kCompact) compact();
  }
  // setErrorMessage: m first, then the messages whose kind differs from m's.
  void setMessage(const Message& m);

 private:
  static constexpr std::uint32_t kCompact = 48;
  // Drops what a report of this list cannot show.
  void compact() noexcept;
  // Messages that a report shows as the same text: a character or a literal is shown quoted, a
  // label as it is.
  static bool sameText(const Message& a, const Message& b) noexcept {
    if ((a.form == Message::Form::Label) != (b.form == Message::Form::Label)) return false;
    if (a.form == Message::Form::Char && b.form == Message::Form::Char) return a.ch == b.ch;
    std::string_view ta = a.form == Message::Form::Char
                              ? std::string_view(reinterpret_cast<const char*>(&a.ch), 1)
                              : std::string_view(a.text, a.len);
    std::string_view tb = b.form == Message::Form::Char
                              ? std::string_view(reinterpret_cast<const char*>(&b.ch), 1)
                              : std::string_view(b.text, b.len);
    return ta.size() == tb.size() && (ta.data() == tb.data() || ta == tb);
  }
  // Most lists hold one or two messages: those are copied one by one, not through memcpy.
  static void copyN(Message* to, const Message* from, std::uint32_t n) noexcept {
    if (n <= 4) {
      for (std::uint32_t i = 0; i < n; ++i) to[i] = from[i];
    } else {
      std::memcpy(static_cast<void*>(to), from, n * sizeof(Message));
    }
  }
  void copy(const MsgList& o) {
    if (o.size_ == 0) return;
    if (o.size_ > cap_) grow(o.size_);
    copyN(data_, o.data_, o.size_);
    size_ = o.size_;
  }
  void forget() noexcept {
    data_ = nullptr;
    size_ = cap_ = 0;
  }
  void grow(std::uint32_t need);
  void freeHeap() noexcept {
    if (data_) release(data_, cap_);
  }
  static void release(Message* buffer, std::uint32_t cap) noexcept;

  Message* data_ = nullptr;
  std::uint32_t size_ = 0, cap_ = 0;
};

struct ParseError {
  const unsigned char* pos = nullptr;
  MsgList msgs;

  // The empty error at p.
  void reset(const unsigned char* p) noexcept {
    pos = p;
    msgs.clear();
  }
  // mergeError(*this, e): this position, these messages followed by e's.
  void merge(const ParseError& e) { msgs.append(e.msgs); }
};

// The report text: "(line L, column C):" and the unexpected and expected parts.
// Columns follow the tab rule (a tab moves to the next column 8k + 1).
std::string parseReport(const ParseError& e, const unsigned char* textBegin);

// Deep nesting is guarded in one place: every use of a `Rule` checks the remaining stack
// against the limit set here (none by default).
void setStackLimit(const void* lowest) noexcept;
[[noreturn]] void nestingTooDeep();
// Initialised constantly, so that reading it needs no initialisation check.
extern constinit thread_local std::uintptr_t stackLimit;
// Whether the frame it is inlined into lies below the limit: no deeper nesting has room.
[[gnu::always_inline]] inline bool belowStackLimit() noexcept {
  return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) < stackLimit;
}

// ---------------------------------------------------------------------------------------------
// Parser values

struct Unit {};

template <class P>
using ValueOf = typename P::value_type;

template <class T>
struct Succeed {
  using value_type = T;
  T value;
  bool operator()(Input& in, T& out, ParseError& err) const {
    out = value;
    err.reset(in.cur);
    return true;
  }
};
template <class T>
Succeed<T> succeed(T x) {
  return {std::move(x)};
}

// satisfy under a label: one character of a class.
template <class Pred>
struct CharClass {
  using value_type = unsigned char;
  Pred pred;
  Message expected;
  bool operator()(Input& in, unsigned char& out, ParseError& err) const {
    if (in.cur != in.end && pred(*in.cur)) {
      out = *in.cur++;
      err.reset(in.cur);
      return true;
    }
    err.reset(in.cur);
    if (!in.quiet) {
      err.msgs.push(expected);
      err.msgs.push(Message::unexpected(in));
    }
    return false;
  }
};

constexpr bool isLetter(unsigned char c) {
  return (c >= 0x41 && c <= 0x5A) || (c >= 0x61 && c <= 0x7A) || c == 0xAA || c == 0xB5 ||
         c == 0xBA || (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || c >= 0xF8;
}
constexpr bool isDigit(unsigned char c) {
  return c >= 0x30 && c <= 0x39;
}
constexpr bool isAlphaNum(unsigned char c) {
  return isLetter(c) || isDigit(c) || c == 0xB2 || c == 0xB3 || c == 0xB9 ||
         (c >= 0xBC && c <= 0xBE);
}
constexpr bool isSpace(unsigned char c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0;
}

// The classes as one table, so that a test is a load and a mask rather than a call.
struct CharTable {
  static constexpr unsigned char kLetter = 1, kDigit = 2, kAlphaNum = 4, kSpace = 8;
  unsigned char bits[256] = {};
  constexpr CharTable() {
    for (int c = 0; c < 256; ++c) {
      auto u = static_cast<unsigned char>(c);
      bits[c] =
          static_cast<unsigned char>((isLetter(u) ? kLetter : 0) | (isDigit(u) ? kDigit : 0) |
                                     (isAlphaNum(u) ? kAlphaNum : 0) | (isSpace(u) ? kSpace : 0));
    }
  }
};
inline constexpr CharTable kCharTable;
template <unsigned char Bit>
struct InClass {
  bool operator()(unsigned char c) const { return (kCharTable.bits[c] & Bit) != 0; }
};
using LetterClass = InClass<CharTable::kLetter>;
using DigitClass = InClass<CharTable::kDigit>;
using AlphaNumClass = InClass<CharTable::kAlphaNum>;
using SpaceClass = InClass<CharTable::kSpace>;

inline CharClass<LetterClass> letter() {
  return {{}, Message::expectLabel("letter")};
}
inline CharClass<DigitClass> digit() {
  return {{}, Message::expectLabel("digit")};
}
inline CharClass<AlphaNumClass> alphaNum() {
  return {{}, Message::expectLabel("letter or digit")};
}
inline CharClass<SpaceClass> space() {
  return {{}, Message::expectLabel("space")};
}

struct IsChar {
  unsigned char c;
  bool operator()(unsigned char x) const { return x == c; }
};
inline CharClass<IsChar> char_(unsigned char c) {
  return {{c}, Message::expectChar(c)};
}

// p with its value dropped.
template <class P>
struct Skip {
  using value_type = Unit;
  P p;
  bool operator()(Input& in, Unit&, ParseError& err) const {
    ValueOf<P> v{};
    return p(in, v, err);
  }
};
template <class P>
Skip<P> skip(P p) {
  return {std::move(p)};
}
// A one-character token whose value is not used.
inline Skip<CharClass<IsChar>> tok(unsigned char c) {
  return {char_(c)};
}

// string: on a mismatch after the first character the matched part stays consumed; the error
// always stands where the text began.
struct String {
  using value_type = Unit;
  std::string_view s;
  bool operator()(Input& in, Unit&, ParseError& err) const {
    const unsigned char* start = in.cur;
    for (unsigned char c : s) {
      if (in.cur == in.end || *in.cur != c) {
        err.reset(start);
        if (!in.quiet) {
          err.msgs.push(Message::expectLiteral(s));
          err.msgs.push(Message::unexpected(in));
        }
        return false;
      }
      ++in.cur;
    }
    err.reset(in.cur);
    return true;
  }
};
inline String string(std::string_view s) {
  return {s};
}

template <class P>
struct Try {
  using value_type = ValueOf<P>;
  P p;
  bool operator()(Input& in, value_type& out, ParseError& err) const {
    const unsigned char* start = in.cur;
    if (p(in, out, err)) return true;
    in.cur = start;
    err.pos = start;
    return false;
  }
};
template <class P>
Try<P> try_(P p) {
  return {std::move(p)};
}

template <class P>
struct Label {
  using value_type = ValueOf<P>;
  P p;
  Message m;
  bool operator()(Input& in, value_type& out, ParseError& err) const {
    if (in.quiet) return p(in, out, err);
    const unsigned char* start = in.cur;
    bool ok = p(in, out, err);
    if (in.cur == start && (!ok || !err.msgs.empty())) err.msgs.setMessage(m);
    return ok;
  }
};
template <class P>
Label<P> label(P p, std::string_view l) {
  return {std::move(p), Message::expectLabel(l)};
}

// Ordered choice: the next alternative runs only when the previous ones failed without
// consuming; the messages of those failures accumulate in order.
//
// Each combinator that keeps an error of its own for merging does so on a path apart from the
// quiet one, in a function that is not inlined: the frames of a quiet parse, which is as deep as
// the program nests, hold no errors.
template <class... Ps>
struct Choice {
  using value_type = ValueOf<std::tuple_element_t<0, std::tuple<Ps...>>>;
  static constexpr std::size_t kCount = sizeof...(Ps);
  std::tuple<Ps...> ps;
  bool operator()(Input& in, value_type& out, ParseError& err) const {
    if (!in.quiet) return collecting(in, out, err);
    return quietly<0>(in, out, err, in.cur);
  }

 private:
  template <std::size_t I>
  bool quietly(Input& in, value_type& out, ParseError& err, const unsigned char* start) const {
    bool ok = std::get<I>(ps)(in, out, err);
    if constexpr (I + 1 < kCount) {
      if (!ok && in.cur == start) return quietly<I + 1>(in, out, err, start);
    }
    return ok;
  }
  [[gnu::noinline]] bool collecting(Input& in, value_type& out, ParseError& err) const {
    const unsigned char* start = in.cur;
    bool ok = std::get<0>(ps)(in, out, err);
    if constexpr (kCount > 1) {
      if (ok || in.cur != start) return ok;  // a success, or a consumed failure, decides
      ParseError acc = std::move(err);       // one accumulator for all the alternatives
      return rest<1>(in, out, err, acc, start);
    } else {
      return ok;
    }
  }
  template <std::size_t I>
  bool rest(Input& in, value_type& out, ParseError& err, ParseError& acc,
            const unsigned char* start) const {
    bool ok = std::get<I>(ps)(in, out, err);
    if (in.cur != start) return ok;  // consumed: this alternative decides
    acc.merge(err);
    if constexpr (I + 1 < kCount) {
      if (!ok) return rest<I + 1>(in, out, err, acc, start);
    }
    err = std::move(acc);
    return ok;
  }
};
template <class... Ps>
Choice<Ps...> choice(Ps... ps) {
  return {{std::move(ps)...}};
}
template <class P, class Q>
Choice<P, Q> orElse(P p, Q q) {
  return {{std::move(p), std::move(q)}};
}

// Runs one step of a sequence after others: keeps the pending error of what came before when
// the step consumes nothing (bind's merging rule), drops it when the step consumes.
template <class P>
[[gnu::noinline]] bool collectingStep(const P& p, Input& in, ValueOf<P>& out, ParseError& err) {
  const unsigned char* start = in.cur;
  ParseError e;
  bool ok = p(in, out, e);
  if (in.cur != start) {
    err = std::move(e);
  } else {
    err.merge(e);
  }
  return ok;
}
template <class P>
inline bool step(const P& p, Input& in, ValueOf<P>& out, ParseError& err) {
  if (in.quiet) return p(in, out, err);
  return collectingStep(p, in, out, err);
}

// p followed by q followed by ...: the values of the steps whose value is not Unit, as a tuple.
template <class T>
auto keepValue(T&& v) {
  if constexpr (std::is_same_v<std::decay_t<T>, Unit>) {
    return std::tuple<>{};
  } else {
    return std::tuple<std::decay_t<T>>(std::forward<T>(v));
  }
}

template <class... Ps>
struct Seq {
  using value_type = decltype(std::tuple_cat(keepValue(std::declval<ValueOf<Ps>>())...));
  std::tuple<Ps...> ps;
  // Each step's value goes straight to its place in `out` (on a failure `out` is left partly
  // set, as any parser may leave its value).
  bool operator()(Input& in, value_type& out, ParseError& err) const {
    return run<0, 0>(in, out, err);
  }

 private:
  // Step I, whose value (when it is not Unit) is element K of the result.
  template <std::size_t I, std::size_t K>
  bool run(Input& in, value_type& out, ParseError& err) const {
    const auto& p = std::get<I>(ps);
    constexpr bool kept = !std::is_same_v<ValueOf<std::decay_t<decltype(p)>>, Unit>;
    bool ok;
    if constexpr (kept) {
      ok = I == 0 ? p(in, std::get<K>(out), err) : step(p, in, std::get<K>(out), err);
    } else {
      Unit u;
      ok = I == 0 ? p(in, u, err) : step(p, in, u, err);
    }
    if constexpr (I + 1 < sizeof...(Ps)) {
      constexpr std::size_t next = kept ? K + 1 : K;
      return ok && run<I + 1, next>(in, out, err);
    } else {
      return ok;
    }
  }
};
template <class... Ps>
Seq<Ps...> seq(Ps... ps) {
  return {{std::move(ps)...}};
}

// build(p, f): the value of p, changed by f. A tuple value is spread over f's parameters.
template <class P, class F>
struct Apply {
  using In = ValueOf<P>;
  template <class T>
  struct Result {
    using type = std::invoke_result_t<F, T>;
  };
  template <class... Ts>
  struct Result<std::tuple<Ts...>> {
    using type = std::invoke_result_t<F, Ts...>;
  };
  using value_type = typename Result<In>::type;
  P p;
  F f;
  bool operator()(Input& in, value_type& out, ParseError& err) const {
    In v{};
    if (!p(in, v, err)) return false;
    if constexpr (requires { std::tuple_size<In>::value; }) {
      out = std::apply(f, std::move(v));
    } else {
      out = f(std::move(v));
    }
    return true;
  }
};
template <class P, class F>
Apply<P, F> build(P p, F f) {
  return {std::move(p), std::move(f)};
}

// bind(p, f): f builds the next parser from p's value.
template <class P, class F>
struct Bind {
  using Next = std::invoke_result_t<F, ValueOf<P>>;
  using value_type = ValueOf<Next>;
  P p;
  F f;
  bool operator()(Input& in, value_type& out, ParseError& err) const {
    ValueOf<P> x{};
    if (!p(in, x, err)) return false;
    return step(f(std::move(x)), in, out, err);
  }
};
template <class P, class F>
Bind<P, F> bind(P p, F f) {
  return {std::move(p), std::move(f)};
}

// Repetition. A repeated parser that succeeds without consuming would repeat forever; the
// grammar never does that, so it is an internal error.
[[noreturn]] void manyAcceptsEmpty();

template <class P, class Add>
inline bool repeat(const P& p, Input& in, ParseError& err, Add add) {
  for (;;) {
    const unsigned char* start = in.cur;
    ValueOf<P> v{};
    if (p(in, v, err)) {
      if (in.cur == start) manyAcceptsEmpty();
      add(std::move(v));
      continue;
    }
    return in.cur == start;  // an empty failure ends the repetition; its error is pending
  }
}

template <class P>
struct Many {
  using value_type = std::vector<ValueOf<P>>;
  P p;
  bool operator()(Input& in, value_type& out, ParseError& err) const {
    out.clear();
    return repeat(p, in, err, [&](ValueOf<P>&& v) { out.push_back(std::move(v)); });
  }
};
template <class P>
Many<P> many(P p) {
  return {std::move(p)};
}

template <class P>
struct SkipMany {
  using value_type = Unit;
  P p;
  bool operator()(Input& in, Unit&, ParseError& err) const {
    return repeat(p, in, err, [](ValueOf<P>&&) {});
  }
};
// many(p), dropping the values.
template <class P>
SkipMany<P> skipMany(P p) {
  return {std::move(p)};
}

template <class P>
struct Many1 {
  using value_type = std::vector<ValueOf<P>>;
  P p;
  bool operator()(Input& in, value_type& out, ParseError& err) const {
    out.clear();
    ValueOf<P> first{};
    if (!p(in, first, err)) return false;
    out.push_back(std::move(first));
    std::vector<ValueOf<P>> rest;
    if (!step(Many<P>{p}, in, rest, err)) return false;
    for (auto& v : rest) out.push_back(std::move(v));
    return true;
  }
};
template <class P>
Many1<P> many1(P p) {
  return {std::move(p)};
}

// The text that p accepted, in place of p's value.
template <class P>
struct Span {
  using value_type = std::string_view;
  P p;
  bool operator()(Input& in, std::string_view& out, ParseError& err) const {
    const unsigned char* start = in.cur;
    ValueOf<P> v{};
    if (!p(in, v, err)) return false;
    out = std::string_view(reinterpret_cast<const char*>(start), in.cur - start);
    return true;
  }
};
template <class P>
Span<P> span(P p) {
  return {std::move(p)};
}

// pblanks and pblanks1: zero or more, and one or more, blanks.
inline SkipMany<CharClass<SpaceClass>> pblanks() {
  return {space()};
}
template <class P>
struct SkipMany1 {
  using value_type = Unit;
  P p;
  bool operator()(Input& in, Unit&, ParseError& err) const {
    ValueOf<P> first{};
    if (!p(in, first, err)) return false;
    Unit u;
    return step(SkipMany<P>{p}, in, u, err);
  }
};
template <class P>
SkipMany1<P> skipMany1(P p) {
  return {std::move(p)};
}
inline SkipMany1<CharClass<SpaceClass>> pblanks1() {
  return {space()};
}

// ---------------------------------------------------------------------------------------------
// Rules: parsers declared first and completed later, so that a grammar can refer to itself.

template <class T>
class Rule {
 public:
  using value_type = T;
  Rule() = default;
  Rule(const Rule&) = delete;
  Rule& operator=(const Rule&) = delete;

  template <class P>
  void define(P p) {
    body_ = std::make_unique<Body<P>>(std::move(p));
  }
  bool run(Input& in, T& out, ParseError& err) const {
    if (belowStackLimit()) nestingTooDeep();
    return body_->run(in, out, err);
  }

 private:
  struct BodyBase {
    virtual ~BodyBase() = default;
    virtual bool run(Input& in, T& out, ParseError& err) const = 0;
  };
  template <class P>
  struct Body final : BodyBase {  // not inlined, as Parser's bodies are not
    explicit Body(P p) : p(std::move(p)) {}
    [[gnu::noinline]] bool run(Input& in, T& out, ParseError& err) const override {
      return p(in, out, err);
    }
    P p;
  };
  std::unique_ptr<BodyBase> body_;
};

// A parser that runs a rule; cheap to copy, it can be handed out before the rule is defined.
template <class T>
struct RuleRef {
  using value_type = T;
  const Rule<T>* rule;
  bool operator()(Input& in, T& out, ParseError& err) const { return rule->run(in, out, err); }
};
template <class T>
RuleRef<T> ref(const Rule<T>& r) {
  return {&r};
}

// A parser of any kind behind one type: what the construct units hand each other.
template <class T>
class Parser {
 public:
  using value_type = T;
  template <class P>
  requires(!std::is_same_v<std::decay_t<P>, Parser>)
      Parser(P p)  // NOLINT: implicit, so that any parser can be passed where a Parser is expected
      : body_(std::make_shared<Body<P>>(std::move(p))) {}
  bool operator()(Input& in, T& out, ParseError& err) const { return body_->run(in, out, err); }

 private:
  struct BodyBase {
    virtual ~BodyBase() = default;
    virtual bool run(Input& in, T& out, ParseError& err) const = 0;
  };
  // Never inlined where the compiler guesses a body's type: a guess inlines the guessed body
  // into the caller's frame, which every nesting level then carries whether the guess holds or not.
  template <class P>
  struct Body final : BodyBase {
    explicit Body(P p) : p(std::move(p)) {}
    [[gnu::noinline]] bool run(Input& in, T& out, ParseError& err) const override {
      return p(in, out, err);
    }
    P p;
  };
  std::shared_ptr<const BodyBase> body_;
};

// What parsers remember of one parse: the failures of memoFailure, by parser and position. It
// belongs to the parse, not to the parsers, which every parse shares: parsing is re-entrant.
struct ParseMemo {
  struct Place {
    const void* parser;
    const unsigned char* at;
    bool operator==(const Place&) const = default;
  };
  struct Hash {
    std::size_t operator()(const Place& p) const noexcept {
      return std::hash<const void*>{}(p.parser) * 31 + std::hash<const void*>{}(p.at);
    }
  };
  std::unordered_map<Place, ParseError, Hash> failed;
};

// parse: runs p over the whole text; the rest of the text after p is not examined. A text with
// an error is parsed twice: the first time quietly, then again for the messages of the report
// (its value is then what the second parse left).
template <class P>
bool parse(const P& p, std::string_view text, ValueOf<P>& out, ParseError& err) {
  const auto* b = reinterpret_cast<const unsigned char*>(text.data());
  for (bool quiet : {true, false}) {
    ParseMemo memo;
    Input in{b, b, b + text.size(), &memo, quiet};
    if (p(in, out, err)) return true;
  }
  return false;
}

// p, remembering for the parse under way where it failed without consuming: a parser's outcome
// depends only on the position, so a second try there fails the same way at once. A grammar
// whose nested constructs each try the same optional part at one place (the else part of
// conditionals nested in one another) then parses in linear time, not exponential.
template <class P>
struct MemoFailure {
  using value_type = ValueOf<P>;
  P p;
  bool operator()(Input& in, value_type& out, ParseError& err) const {
    if (!in.memo) return p(in, out, err);
    const ParseMemo::Place place{this, in.cur};
    if (auto it = in.memo->failed.find(place); it != in.memo->failed.end()) {
      err = it->second;
      return false;
    }
    if (p(in, out, err)) return true;
    if (in.cur == place.at) in.memo->failed.emplace(place, err);
    return false;
  }
};
template <class P>
MemoFailure<P> memoFailure(P p) {
  return {std::move(p)};
}

}  // namespace tabla
