#include "engine/ModEnvironment.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <unordered_map>

#include "driver/ModConsole.h"

namespace tabla {

// ---------------------------------------------------------------------------------------------
// Values and their display

void Val::release() noexcept {
  if (--other_->refs == 0) delete other_;
  other_ = nullptr;
}

Val StrVal(std::string text) {
  Val v;
  v.other_ = new Val::Other{1, Val::Kind::Str, std::move(text), {}, {}};
  return v;
}

Val FunVal(std::string first, std::string name, std::string third) {
  Val v;
  v.other_ = new Val::Other{1, Val::Kind::Fun, std::move(name), std::move(first), std::move(third)};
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

std::uint32_t Names::intern(std::string_view text) {
  auto it = ids_.find(text);
  if (it != ids_.end()) return it->second;
  auto id = static_cast<std::uint32_t>(texts_.size());
  auto [pos, _] = ids_.emplace(std::string(text), id);
  texts_.push_back(&pos->first);  // the map's nodes stay where they are
  return id;
}

std::uint32_t internName(std::string_view text) {
  return currentProgram().names().intern(text);
}

const std::string& nameText(std::uint32_t id) {
  return currentProgram().names().text(id);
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
  if (i.sign() < 0 || !v.digitTail) return Key{v.whole, true, i};  // as wholeBase says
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

namespace {
// Dense storage of one vector: pages of integers, a page allocated when first written.
constexpr unsigned kPageBits = 12;
constexpr std::int64_t kPageSize = std::int64_t{1} << kPageBits;
constexpr std::int64_t kDenseLimit = std::int64_t{1} << 31;  // indexes below this may be dense
// Two integer values mark a dense element as absent, or as held in the map beside the pages;
// an element whose value is one of them is held in that map too.
constexpr std::int64_t kAbsent = INT64_MIN, kElsewhere = INT64_MIN + 1;
}  // namespace

struct Store::Indexed {
  std::vector<std::unique_ptr<std::int64_t[]>> pages;
  std::unordered_map<std::int64_t, Val> other;  // small indexes outside the pages' values
  std::map<Integer, Val> big;                   // indexes that are not small

  std::vector<std::uint32_t> elsewhere;  // per page: its cells marked kElsewhere
  std::size_t pagesInUse = 0;

  // The cell of index i when its page exists and holds no value elsewhere: an inline integer
  // can then be written without reading the cell first (which, in a large vector, is the wait
  // for a cache miss).
  std::int64_t* plainCell(std::int64_t i) {
    std::size_t page = static_cast<std::size_t>(i >> kPageBits);
    if (page >= pages.size() || !pages[page] || elsewhere[page] != 0) return nullptr;
    return &pages[page][i & (kPageSize - 1)];
  }
  void markElsewhere(std::int64_t i, std::int64_t* c) {
    if (*c != kElsewhere) ++elsewhere[static_cast<std::size_t>(i >> kPageBits)];
    *c = kElsewhere;
  }
  void unmarkElsewhere(std::int64_t i) { --elsewhere[static_cast<std::size_t>(i >> kPageBits)]; }

  // The cell of index i, its page allocated if need be; null when the vector is too sparse
  // there for a page (a page may lie at most about twice as far as the pages in use reach), so
  // that scattered indexes cost a map entry each and not a page each.
  std::int64_t* cell(std::int64_t i) {
    std::size_t page = static_cast<std::size_t>(i >> kPageBits);
    if (page >= pages.size() || !pages[page]) {
      if (page > 2 * pagesInUse + 16) return nullptr;
      if (page >= pages.size()) {
        pages.resize(page + 1);
        elsewhere.resize(page + 1);
      }
      pages[page] = std::make_unique<std::int64_t[]>(kPageSize);
      ++pagesInUse;
      std::int64_t* cells = pages[page].get();
      std::fill_n(cells, kPageSize, kAbsent);
      // Elements of this page stored in the map before it existed stay there, marked.
      if (!other.empty()) {
        std::int64_t first = static_cast<std::int64_t>(page) << kPageBits;
        for (std::int64_t j = 0; j < kPageSize; ++j) {
          if (other.count(first + j)) markElsewhere(first + j, &cells[j]);
        }
      }
    }
    return &pages[page][i & (kPageSize - 1)];
  }
  const std::int64_t* findCell(std::int64_t i) const {
    std::size_t page = static_cast<std::size_t>(i >> kPageBits);
    if (page >= pages.size() || !pages[page]) return nullptr;
    return &pages[page][i & (kPageSize - 1)];
  }
};

Store::Store() = default;
Store::Store(Store&& o) noexcept
    : plain_(std::move(o.plain_)),
      indexed_(std::move(o.indexed_)),
      size_(std::exchange(o.size_, 0)) {
  o.plain_.clear();
  o.indexed_.clear();
}
Store& Store::operator=(Store&& o) noexcept {
  plain_ = std::move(o.plain_);
  indexed_ = std::move(o.indexed_);
  o.plain_.clear();
  o.indexed_.clear();
  size_ = std::exchange(o.size_, 0);
  return *this;
}
Store::~Store() = default;

void Store::setPlainSlow(std::uint32_t base, std::int64_t v) {
  setPlain(base, IntVal(v));
}

void Store::setPlain(std::uint32_t base, Val v) {
  if (base >= plain_.size()) plain_.resize(base + 1);
  Plain& p = plain_[base];
  if (!p.present) ++size_;
  p.present = true;
  p.v = std::move(v);
  p.small = p.v.isSmallInt();
}

bool Store::lookup(const Key& k, Val& out) const {
  if (!k.indexed) {
    const Val* v = plain(k.base);
    if (v) out = *v;
    return v != nullptr;
  }
  if (k.base >= indexed_.size() || !indexed_[k.base]) return false;
  const Indexed& x = *indexed_[k.base];
  if (!k.index.isSmall()) {
    auto it = x.big.find(k.index);
    if (it == x.big.end()) return false;
    out = it->second;
    return true;
  }
  std::int64_t i = k.index.small();
  if (i >= 0 && i < kDenseLimit) {
    if (const std::int64_t* c = x.findCell(i)) {
      if (*c == kAbsent) return false;
      if (*c != kElsewhere) {
        out = IntVal(*c);
        return true;
      }
    }
  }
  auto it = x.other.find(i);
  if (it == x.other.end()) return false;
  out = it->second;
  return true;
}

void Store::set(const Key& k, Val v) {
  if (!k.indexed) return setPlain(k.base, std::move(v));
  if (k.base >= indexed_.size()) indexed_.resize(k.base + 1);
  if (!indexed_[k.base]) indexed_[k.base] = std::make_unique<Indexed>();
  Indexed& x = *indexed_[k.base];
  if (!k.index.isSmall()) {
    if (x.big.insert_or_assign(k.index, std::move(v)).second) ++size_;
    return;
  }
  std::int64_t i = k.index.small();
  std::int64_t* c = i >= 0 && i < kDenseLimit ? x.cell(i) : nullptr;
  // Cells are counted when the store is measured (see size); the map's entries as they come.
  bool small = v.isInt() && v.integer().isSmall() && v.integer().small() != kAbsent &&
               v.integer().small() != kElsewhere;
  if (c && small) {
    if (*c == kElsewhere) {
      x.other.erase(i);
      --size_;
      x.unmarkElsewhere(i);
    }
    *c = v.integer().small();
    return;
  }
  if (c) x.markElsewhere(i, c);
  if (x.other.insert_or_assign(i, std::move(v)).second) ++size_;
}

Store::Found Store::findElement(std::uint32_t base, std::int64_t i, std::int64_t& small,
                                Val& other) const {
  if (base >= indexed_.size() || !indexed_[base]) return Found::No;
  const Indexed& x = *indexed_[base];
  if (i >= 0 && i < kDenseLimit) {
    if (const std::int64_t* c = x.findCell(i)) {
      if (*c == kAbsent) return Found::No;
      if (*c != kElsewhere) {
        small = *c;
        return Found::Small;
      }
    }
  }
  auto it = x.other.find(i);
  if (it == x.other.end()) return Found::No;
  other = it->second;
  return Found::Other;
}

void Store::setElement(std::uint32_t base, std::int64_t i, std::int64_t v) {
  if (i >= 0 && i < kDenseLimit && v != kAbsent && v != kElsewhere && base < indexed_.size() &&
      indexed_[base]) {
    if (std::int64_t* c = indexed_[base]->plainCell(i)) {
      *c = v;
      return;
    }
  }
  set(Key{base, true, i}, IntVal(v));
}

std::size_t Store::size() const noexcept {
  std::size_t n = size_;
  for (const auto& x : indexed_) {
    if (!x) continue;
    for (const auto& page : x->pages) {
      if (!page) continue;
      // the two markers are the two smallest integers: every other cell holds an element
      n += static_cast<std::size_t>(std::count_if(page.get(), page.get() + kPageSize,
                                                  [](std::int64_t c) { return c > kElsewhere; }));
    }
  }
  return n;
}

std::vector<std::pair<std::string, Val>> Store::entries() const {
  std::vector<std::pair<std::string, Val>> out;
  out.reserve(size());
  auto keyed = [](const std::string& base, const Integer& i) {
    std::string key = base;
    i.appendDecimal(key);
    return key;
  };
  for (std::uint32_t b = 0; b < plain_.size(); ++b) {
    if (plain_[b].present) out.emplace_back(nameText(b), plain_[b].v);
  }
  for (std::uint32_t b = 0; b < indexed_.size(); ++b) {
    if (!indexed_[b]) continue;
    const Indexed& x = *indexed_[b];
    const std::string& base = nameText(b);
    for (std::size_t p = 0; p < x.pages.size(); ++p) {
      if (!x.pages[p]) continue;
      for (std::int64_t j = 0; j < kPageSize; ++j) {
        std::int64_t c = x.pages[p][j];
        if (c == kAbsent || c == kElsewhere) continue;
        out.emplace_back(keyed(base, static_cast<std::int64_t>(p) * kPageSize + j), IntVal(c));
      }
    }
    for (const auto& [i, v] : x.other) out.emplace_back(keyed(base, i), v);
    for (const auto& [i, v] : x.big) out.emplace_back(keyed(base, i), v);
  }
  // std::string compares bytes as unsigned characters: the order of character codes.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

std::optional<Val> locate(const Store& s, const Key& k) {
  Val v;
  if (!s.lookup(k, v)) return std::nullopt;
  return v;
}
std::optional<Val> locate(const Store& s, std::string_view name) {
  return locate(s, keyOf(name));
}
void update(Store& s, std::string_view name, Val v) {
  s.set(keyOf(name), std::move(v));
}

// ---------------------------------------------------------------------------------------------
// The trace log

void TraceLog::append(const Key& k, std::int64_t v) {
  text_ += ' ';
  appendKey(text_, k);
  text_ += '=';
  Integer(v).appendDecimal(text_);
}

void TraceLog::append(const Key& k, const Val& v) {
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

namespace {
thread_local Program* current = nullptr;
}  // namespace

ProgramScope::ProgramScope(Program& p) noexcept : saved(current) {
  current = &p;
}
ProgramScope::~ProgramScope() {
  current = saved;
}
Program& currentProgram() noexcept {
  if (!current) std::abort();  // a program's names or actions used outside its scope
  return *current;
}

Arena::~Arena() {
  for (Dtor* d = dtors_; d; d = d->next) d->destroy(d->obj);
}

void* Arena::allocateSlow(std::size_t size, std::size_t align) {
  std::size_t chunk = std::max<std::size_t>(64 * 1024, size + align);
  chunks_.push_back(std::make_unique_for_overwrite<unsigned char[]>(chunk));
  next_ = chunks_.back().get();
  left_ = chunk;
  return allocate(size, align);
}

void throwError(std::string message) {
  throw EvalError{std::move(message)};
}

Val storeAndLog(EvalIO& io, const Key& key, Val v) {
  if (!key.indexed) {
    io.store().setPlain(key.base, v);  // a name that is its own base: straight to its slot
  } else {
    io.tick([&](Store& s) { update(s, key, v); });
  }
  io.tell(key, v);
  return v;
}

void tooManyPasses() {
  fatalError("too many loop passes");
}

RunResult runEvalIO(const Env& env, Store store, Action action, bool keepLog, bool compileLoops,
                    RunLimits limits) {
  RunResult r{{}, TraceLog(keepLog), std::move(store)};
  EvalIO io(env, r.store, r.log, compileLoops, limits);
  try {
    r.outcome.value = action->run(io);
  } catch (EvalError& e) {
    r.outcome.failed = true;
    r.outcome.message = std::move(e.message);
  }
  return r;
}

}  // namespace tabla
