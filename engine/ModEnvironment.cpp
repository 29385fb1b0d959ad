#include "engine/ModEnvironment.h"

#include <algorithm>
#include <unordered_map>

namespace tabla {

// ---------------------------------------------------------------------------------------------
// Values and their display

Val StrVal(std::string text) {
  Val v;
  v.other_ =
      std::make_shared<const Val::Other>(Val::Other{Val::Kind::Str, std::move(text), {}, {}});
  return v;
}

Val FunVal(std::string first, std::string name, std::string third) {
  Val v;
  v.other_ = std::make_shared<const Val::Other>(
      Val::Other{Val::Kind::Fun, std::move(name), std::move(first), std::move(third)});
  return v;
}

void appendVal(std::string& out, const Val& v) {
  switch (v.kind()) {
    case Val::Kind::Int:
      v.integer().appendDecimal(out);
      return;
    case Val::Kind::Str:
      appendText(out, v.text());
      return;
    case Val::Kind::Fun:
      out += "(lambda  ";
      out += v.funName();
      out += ". (...)) ";
      return;
  }
}

std::string showVal(const Val& v) {
  std::string s;
  appendVal(s, v);
  return s;
}

namespace {

// The escapes of codes 0 to 31, after the backslash.
constexpr const char* kControlNames[32] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "a",
                                           "b",   "t",   "n",   "v",   "f",   "r",   "SO",  "SI",
                                           "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB",
                                           "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

void appendText(std::string& out, std::string_view s) {
  out.reserve(out.size() + s.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    bool hasNext = i + 1 < s.size();
    if (c >= 32 && c < 127) {
      if (c == '"' || c == '\\') out += '\\';
      out += static_cast<char>(c);
    } else if (c < 32) {
      out += '\\';
      out += kControlNames[c];
      // "\SO" then "H" would read back as "\SOH".
      if (c == 14 && hasNext && s[i + 1] == 'H') out += "\\&";
    } else if (c == 127) {
      out += "\\DEL";
    } else {
      char buf[4] = {static_cast<char>('0' + c / 100), static_cast<char>('0' + c / 10 % 10),
                     static_cast<char>('0' + c % 10), 0};
      out += '\\';
      out += buf;
      // A digit right after the code would read back as part of it.
      if (hasNext && isDigit(s[i + 1])) out += "\\&";
    }
  }
  out += '"';
}

std::string showText(std::string_view s) {
  std::string out;
  appendText(out, s);
  return out;
}

// ---------------------------------------------------------------------------------------------
// Names and keys

namespace {
struct NameTable {
  std::unordered_map<std::string, std::uint32_t> ids;
  std::vector<const std::string*> texts;
};
NameTable& names() {
  static NameTable table;
  return table;
}

bool isAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}

// The length of the canonical integer that ends the text (0 when there is none): the digits
// after the last run's leading zeros ("0" alone when they are all zeros), with a "-" before
// them when it directly precedes a canonical non-zero run.
std::size_t canonicalTail(std::string_view t) {
  std::size_t end = t.size(), start = end;
  while (start > 0 && isAsciiDigit(t[start - 1])) --start;
  if (start == end) return 0;
  std::size_t first = start;
  while (first < end - 1 && t[first] == '0') ++first;
  // "-" belongs to the integer only directly before its digits and when they are not a zero
  if (first == start && start > 0 && t[start - 1] == '-' && t[first] != '0') return end - start + 1;
  return end - first;
}
}  // namespace

std::uint32_t internName(std::string_view text) {
  NameTable& t = names();
  auto it = t.ids.find(std::string(text));
  if (it != t.ids.end()) return it->second;
  auto id = static_cast<std::uint32_t>(t.texts.size());
  auto [pos, _] = t.ids.emplace(std::string(text), id);
  t.texts.push_back(&pos->first);
  return id;
}

const std::string& nameText(std::uint32_t id) {
  return *names().texts[id];
}

Key keyOf(std::string_view text) {
  std::size_t tail = canonicalTail(text);
  if (tail == 0 || tail == text.size()) return Key{internName(text), false, {}};
  std::string_view digits = text.substr(text.size() - tail);
  bool negative = digits.front() == '-';
  Integer value = Integer::fromDigits(negative ? digits.substr(1) : digits);
  return Key{internName(text.substr(0, text.size() - tail)), true,
             negative ? -value : std::move(value)};
}

void appendKey(std::string& out, const Key& k) {
  out += nameText(k.base);
  if (k.indexed) k.index.appendDecimal(out);
}

std::string keyText(const Key& k) {
  std::string s;
  appendKey(s, k);
  return s;
}

VectorName vectorName(std::string_view name) {
  VectorName v;
  v.name = nameText(internName(name));
  v.whole = internName(name);
  std::size_t start = name.size();
  while (start > 0 && isAsciiDigit(name[start - 1])) --start;
  std::size_t first = start;
  while (first < name.size() && name[first] == '0') ++first;
  if (first < name.size()) {
    v.digitTail = true;
    v.head = internName(name.substr(0, first));
    v.tail = Integer::fromDigits(name.substr(first));
    v.tailDigits = static_cast<std::uint32_t>(name.size() - first);
  }
  return v;
}

Key elementKey(const VectorName& v, const Val& index) {
  if (!index.isInt()) {
    std::string text(v.name);
    appendVal(text, index);
    return keyOf(text);
  }
  const Integer& i = index.integer();
  // A negative index keeps its "-", so the name is the base; so does a name whose trailing
  // digits are all zeros, since the canonical integer then starts with the index.
  if (i.sign() < 0 || !v.digitTail) return Key{v.whole, true, i};
  std::size_t digits = 1;
  if (i.isSmall()) {
    for (std::int64_t x = i.small(); x >= 10; x /= 10) ++digits;
  } else {
    digits = i.toString().size();
  }
  return Key{v.head, true, Integer::mulPow10(v.tail, digits) + i};
}

// ---------------------------------------------------------------------------------------------
// The store

struct Store::Slots {
  bool hasPlain = false;
  Val plain;  // the entry whose key is the base itself
  std::unordered_map<std::int64_t, Val> small;
  std::map<Integer, Val> big;
};

Store::Store() = default;
Store::Store(Store&& o) noexcept : bases_(std::move(o.bases_)), size_(std::exchange(o.size_, 0)) {
  o.bases_.clear();
}
Store& Store::operator=(Store&& o) noexcept {
  bases_ = std::move(o.bases_);
  o.bases_.clear();
  size_ = std::exchange(o.size_, 0);
  return *this;
}
Store::~Store() = default;

Store::Slots& Store::slots(std::uint32_t base) {
  if (base >= bases_.size()) bases_.resize(base + 1);
  if (!bases_[base]) bases_[base] = std::make_unique<Slots>();
  return *bases_[base];
}

const Val* Store::find(const Key& k) const {
  if (k.base >= bases_.size() || !bases_[k.base]) return nullptr;
  const Slots& s = *bases_[k.base];
  if (!k.indexed) return s.hasPlain ? &s.plain : nullptr;
  if (k.index.isSmall()) {
    auto it = s.small.find(k.index.small());
    return it == s.small.end() ? nullptr : &it->second;
  }
  auto it = s.big.find(k.index);
  return it == s.big.end() ? nullptr : &it->second;
}

void Store::set(const Key& k, Val v) {
  Slots& s = slots(k.base);
  if (!k.indexed) {
    if (!s.hasPlain) ++size_;
    s.hasPlain = true;
    s.plain = std::move(v);
  } else if (k.index.isSmall()) {
    auto [it, added] = s.small.insert_or_assign(k.index.small(), std::move(v));
    if (added) ++size_;
  } else {
    auto [it, added] = s.big.insert_or_assign(k.index, std::move(v));
    if (added) ++size_;
  }
}

std::vector<std::pair<std::string, Val>> Store::entries() const {
  std::vector<std::pair<std::string, Val>> out;
  out.reserve(size_);
  for (std::uint32_t b = 0; b < bases_.size(); ++b) {
    if (!bases_[b]) continue;
    const Slots& s = *bases_[b];
    const std::string& base = nameText(b);
    if (s.hasPlain) out.emplace_back(base, s.plain);
    for (const auto& [i, v] : s.small) {
      std::string key = base;
      Integer(i).appendDecimal(key);
      out.emplace_back(std::move(key), v);
    }
    for (const auto& [i, v] : s.big) {
      std::string key = base;
      i.appendDecimal(key);
      out.emplace_back(std::move(key), v);
    }
  }
  // std::string compares bytes as unsigned characters: the order of character codes.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

const Val* locate(const Store& s, std::string_view name) {
  return s.find(keyOf(name));
}
void update(Store& s, std::string_view name, Val v) {
  s.set(keyOf(name), std::move(v));
}

// ---------------------------------------------------------------------------------------------
// The trace log

void TraceLog::tell(const Key& k, const Val& v) {
  if (!keep_) return;
  text_ += ' ';
  appendKey(text_, k);
  text_ += '=';
  appendVal(text_, v);
}

std::vector<std::string> TraceLog::entries() const {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text_.size()) {
    std::size_t next = text_.find(' ', i + 1);
    if (next == std::string::npos) next = text_.size();
    out.emplace_back(text_, i, next - i);
    i = next;
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Arena and evaluation

Arena* currentArena = nullptr;

Arena::~Arena() {
  for (auto it = dtors_.rbegin(); it != dtors_.rend(); ++it) it->second(it->first);
}

void* Arena::allocate(std::size_t size, std::size_t align) {
  std::size_t pad = (align - reinterpret_cast<std::uintptr_t>(next_) % align) % align;
  if (size + pad > left_) {
    std::size_t chunk = std::max<std::size_t>(64 * 1024, size + align);
    chunks_.push_back(std::make_unique<unsigned char[]>(chunk));
    next_ = chunks_.back().get();
    left_ = chunk;
    pad = (align - reinterpret_cast<std::uintptr_t>(next_) % align) % align;
  }
  void* p = next_ + pad;
  next_ += pad + size;
  left_ -= pad + size;
  return p;
}

void throwError(std::string message) {
  throw EvalError{std::move(message)};
}

RunResult runEvalIO(const Env& env, Store store, Action action, bool keepLog) {
  RunResult r{{}, TraceLog(keepLog), std::move(store)};
  EvalIO io(env, r.store, r.log);
  try {
    r.outcome.value = action->run(io);
  } catch (EvalError& e) {
    r.outcome.failed = true;
    r.outcome.message = std::move(e.message);
  }
  return r;
}

}  // namespace tabla
