#include "engine/ModEnvironment.h"

#include <algorithm>
#include <bit>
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

// The characters that show as themselves: the printable ones but the double quote and the
// backslash.
bool showsAsItself(unsigned char c) {
  return c >= 32 && c < 127 && c != '"' && c != '\\';
}

}  // namespace

void appendText(std::string& out, std::string_view s) {
  out.reserve(out.size() + s.size() + 2);
  out += '"';
  for (std::size_t i = 0;;) {
    // Characters that show as themselves go in a run at a time.
    std::size_t run = i;
    while (run < s.size() && showsAsItself(static_cast<unsigned char>(s[run]))) ++run;
    out.append(s.data() + i, run - i);
    if (run == s.size()) break;
    unsigned char c = static_cast<unsigned char>(s[run]);
    i = run + 1;
    bool hasNext = i < s.size();
    out += '\\';
    if (c < 32) {
      out += kControlNames[c];
      // "\SO" then "H" would read back as "\SOH".
      if (c == 14 && hasNext && s[i] == 'H') out += "\\&";
    } else if (c < 127) {
      out += static_cast<char>(c);  // the double quote or the backslash
    } else if (c == 127) {
      out += "DEL";
    } else {
      char buf[4] = {static_cast<char>('0' + c / 100), static_cast<char>('0' + c / 10 % 10),
                     static_cast<char>('0' + c % 10), 0};
      out += buf;
      // A digit right after the code would read back as part of it.
      if (hasNext && isDigit(s[i])) out += "\\&";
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
// The pages' layout (see Store::Dense).
constexpr unsigned kPageBits = Store::Dense::kPageBits;
constexpr std::int64_t kPageSize = Store::Dense::kPageSize;
constexpr std::int64_t kDenseLimit = Store::Dense::kDenseLimit;
constexpr std::int64_t kAbsent = Store::Dense::kAbsent, kElsewhere = Store::Dense::kElsewhere;

bool holdsElement(std::int64_t cell) {
  return Store::Dense::holdsElement(cell);
}

// The cells of the small indexes that no page covers: an open-addressing table (linear probing)
// of index and cell, a cell as in a page, so that a scattered element costs sixteen bytes and
// no allocation of its own. A free slot's cell is kAbsent. The indexes are kept in no order: the
// store sorts its entries when they are listed.
class Scattered {
 public:
  struct Slot {
    std::int64_t index;
    std::int64_t cell;
  };

  std::size_t used() const noexcept { return used_; }
  // Whether taking one more index grows the table.
  bool full() const noexcept { return (used_ + 1) * 5 > capacity_ * 4; }
  const Slot* begin() const noexcept { return slots_.get(); }
  const Slot* end() const noexcept { return slots_.get() + capacity_; }

  const Slot* find(std::int64_t i) const noexcept {
    if (used_ == 0) return nullptr;
    for (std::size_t h = home(i);; h = (h + 1) & mask_) {
      const Slot& s = slots_[h];
      if (s.cell == kAbsent) return nullptr;
      if (s.index == i) return &s;
    }
  }
  Slot* find(std::int64_t i) noexcept { return const_cast<Slot*>(std::as_const(*this).find(i)); }
  // The slot of index i; a new one has the cell kAbsent, which the caller replaces at once.
  Slot& insert(std::int64_t i) {
    if (capacity_ != 0) {
      std::size_t h = home(i);
      for (; slots_[h].cell != kAbsent; h = (h + 1) & mask_) {
        if (slots_[h].index == i) return slots_[h];
      }
      if (!full()) return claim(h, i);  // at most four fifths full
    }
    grow();
    std::size_t h = home(i);
    while (slots_[h].cell != kAbsent) h = (h + 1) & mask_;
    return claim(h, i);
  }
  // Frees the slot. The slots after it in its run move back over the gap where they may, so
  // that no slot needs a mark of deletion and a lookup stops at the first free slot.
  void erase(Slot& s) noexcept {
    std::size_t hole = static_cast<std::size_t>(&s - slots_.get());
    for (std::size_t j = (hole + 1) & mask_; slots_[j].cell != kAbsent; j = (j + 1) & mask_) {
      // the slot at j may fill the hole when the hole lies on its way from its home to j
      if (((j - home(slots_[j].index)) & mask_) >= ((j - hole) & mask_)) {
        slots_[hole] = slots_[j];
        hole = j;
      }
    }
    slots_[hole].cell = kAbsent;
    --used_;
  }

 private:
  // Fibonacci hashing: the top bits of the product, so that indexes in a stride spread too.
  std::size_t home(std::int64_t i) const noexcept {
    return static_cast<std::size_t>((static_cast<std::uint64_t>(i) * 0x9E3779B97F4A7C15u) >>
                                    shift_);
  }
  Slot& claim(std::size_t h, std::int64_t i) noexcept {
    ++used_;
    slots_[h].index = i;
    return slots_[h];
  }
  void grow() {
    std::size_t capacity = capacity_ == 0 ? 16 : 2 * capacity_;
    auto slots = std::make_unique_for_overwrite<Slot[]>(capacity);
    for (std::size_t j = 0; j < capacity; ++j) slots[j].cell = kAbsent;
    std::swap(slots, slots_);
    std::size_t old = std::exchange(capacity_, capacity);
    mask_ = capacity - 1;
    shift_ = 64 - static_cast<unsigned>(std::countr_zero(capacity));
    for (std::size_t j = 0; j < old; ++j) {
      if (slots[j].cell == kAbsent) continue;
      std::size_t h = home(slots[j].index);
      while (slots_[h].cell != kAbsent) h = (h + 1) & mask_;
      slots_[h] = slots[j];
    }
  }

  std::unique_ptr<Slot[]> slots_;
  std::size_t capacity_ = 0, mask_ = 0, used_ = 0;
  unsigned shift_ = 64;
};
}  // namespace

// An element of a small index lives in one cell: a page's when a page covers the index, the
// scattered table's otherwise. A cell holds an inline integer, or marks the element as held in
// `other`.
//
// A page is made only where it will be dense, so that it costs no more per element than the
// table would: when the table holds a quarter of its indexes (looked at when writes reach an
// edge of the page), or when a write starts the page right after a dense run at the near end of
// a neighbouring page (an ascending or descending fill). Elements at a stride or at random stay in
// the table, at sixteen bytes a slot.
struct Store::Indexed : Dense {
  // The pages span the pages made, which may lie anywhere below kDenseLimit.
  std::size_t pagesInUse = 0;
  Scattered scattered;
  Scattered sparsePages;  // per page found sparse by `fills`: the table's size then
  std::unordered_map<std::int64_t, Val> other;  // small indexes: the values that are not inline
  std::map<Integer, Val> big;                   // indexes that are not small

  // The cell of index i, null when it holds no element.
  const std::int64_t* find(std::int64_t i) const {
    if (i >= 0 && i < kDenseLimit) {
      if (const std::int64_t* cells = made(i)) {
        const std::int64_t* c = &cells[i & (kPageSize - 1)];
        return *c == kAbsent ? nullptr : c;
      }
    }
    const Scattered::Slot* s = scattered.find(i);
    return s ? &s->cell : nullptr;
  }

  // The cell of index i, made if need be (a new one is kAbsent); `paged` tells whether it is a
  // page's.
  std::int64_t& place(std::int64_t i, bool& paged) {
    paged = i >= 0 && i < kDenseLimit;
    if (paged) {
      if (std::int64_t* cells = made(i)) return cells[i & (kPageSize - 1)];
      std::size_t page = static_cast<std::size_t>(i >> kPageBits);
      if (outgrows(i) && roomFor(page)) return makePage(page)[i & (kPageSize - 1)];
    }
    Scattered::Slot& s = scattered.insert(i);
    if (!paged || s.cell != kAbsent) {
      paged = false;
      return s.cell;
    }
    // A new element of a dense index: into the table, unless its page is due. The slot, still
    // kAbsent, reads as free to the lookups below, as it did before it was claimed.
    std::size_t page = static_cast<std::size_t>(i >> kPageBits);
    if (roomFor(page) && (runsOn(i) || fills(i, page))) {
      scattered.erase(s);
      return makePage(page)[i & (kPageSize - 1)];
    }
    paged = false;
    return s.cell;
  }

  // The cells next to an edge of a page that tell whether writes run dense there: the kEdge
  // cells from `from`.
  static constexpr std::int64_t kEdge = 16;
  // A dense run: a quarter of those cells hold elements (a fill at a stride of up to 4).
  static constexpr std::int64_t kRun = kEdge / 4;

  // Whether a write at i starts its page where a fill runs on from a neighbouring page: i lies
  // among the first (last) cells of its page, and the last (first) cells of the page below
  // (above) hold a dense run.
  bool runsOn(std::int64_t i) const {
    std::int64_t offset = i & (kPageSize - 1);
    std::int64_t from;
    if (offset < kEdge && i >= kPageSize) {
      from = i - offset - kEdge;
    } else if (offset >= kPageSize - kEdge) {
      from = i - offset + kPageSize;
    } else {
      return false;
    }
    const std::int64_t* cells = made(from);
    if (!cells) return false;
    const std::int64_t* run = cells + (from & (kPageSize - 1));
    return std::count_if(run, run + kEdge, holdsElement) >= kRun;
  }

  // Whether the table holds a quarter of the indexes of i's page, looked at when a write at i
  // near an edge of the page follows a dense run of the table's indexes in it (as a fill that
  // reaches the edge does). A page found sparse is looked at again only once the table has
  // doubled, so that no page is counted more than a few times.
  bool fills(std::int64_t i, std::size_t page) {
    std::int64_t offset = i & (kPageSize - 1);
    std::int64_t from;
    if (offset >= kPageSize - kEdge) {
      from = i - kEdge;
    } else if (offset < kEdge) {
      from = i + 1;
    } else {
      return false;
    }
    std::int64_t run = 0;
    for (std::int64_t j = from; j < from + kEdge; ++j) run += scattered.find(j) != nullptr;
    if (run < kRun) return false;
    const Scattered::Slot* seen = sparsePages.find(static_cast<std::int64_t>(page));
    if (seen && scattered.used() < 2 * static_cast<std::size_t>(seen->cell)) return false;
    if (holds(page, kPageSize / 4)) return true;
    sparsePages.insert(static_cast<std::int64_t>(page)).cell =
        static_cast<std::int64_t>(scattered.used());
    return false;
  }

  // Whether the table, about to grow to take the new index i, holds an eighth of the indexes of
  // i's page: then the page costs no more than the table's growth would (a vector of a thousand
  // elements that never reaches the edge of its page has its page). Looked at only when the
  // table has that many indexes and grows, so once per doubling.
  bool outgrows(std::int64_t i) const {
    if (!scattered.full() || scattered.used() < kPageSize / 8 || scattered.find(i)) return false;
    return holds(static_cast<std::size_t>(i >> kPageBits), kPageSize / 8);
  }

  // Whether the table holds at least `enough` of the indexes of the page.
  bool holds(std::size_t page, std::int64_t enough) const {
    std::int64_t first = static_cast<std::int64_t>(page) << kPageBits, held = 0;
    for (std::int64_t j = 0; j < kPageSize && held < enough; ++j) {
      held += scattered.find(first + j) != nullptr;
    }
    return held >= enough;
  }
  // Whether the directory may reach the page: it spans at most 2048 page numbers per page made
  // (12 bytes each, against the 32 KiB of a page), so that a far page alone costs no more
  // directory than its own cells.
  bool roomFor(std::size_t page) const noexcept {
    std::size_t low = pages.empty() ? page : std::min(page, firstPage);
    std::size_t high = pages.empty() ? page : std::max(page, firstPage + pages.size() - 1);
    return high - low < 2048 * (pagesInUse + 1);
  }

  // Makes the page, its cells absent but for those of its indexes that the table held, which
  // move into it. Returns its cells.
  std::int64_t* makePage(std::size_t page) {
    if (Scattered::Slot* seen = sparsePages.find(static_cast<std::int64_t>(page))) {
      sparsePages.erase(*seen);
    }
    if (pages.empty()) {
      firstPage = page;
    } else if (page < firstPage) {
      // Extend the directory downwards by at least its size, so that a descending fill moves it
      // a logarithmic number of times.
      std::size_t grow = std::min(firstPage, std::max(firstPage - page, pages.size()));
      std::vector<Page> wider(grow + pages.size());
      std::move(pages.begin(), pages.end(), wider.begin() + static_cast<std::ptrdiff_t>(grow));
      pages.swap(wider);
      firstPage -= grow;
    }
    std::size_t p = page - firstPage;
    if (p >= pages.size()) {
      pages.resize(p + 1);
    }
    pages[p].cells = std::make_unique_for_overwrite<std::int64_t[]>(kPageSize);
    ++pagesInUse;
    std::int64_t* cells = pages[p].cells.get();
    std::fill_n(cells, kPageSize, kAbsent);
    if (scattered.used() != 0) {
      std::int64_t first = static_cast<std::int64_t>(page) << kPageBits;
      for (std::int64_t j = 0; j < kPageSize; ++j) {
        Scattered::Slot* s = scattered.find(first + j);
        if (!s) continue;
        cells[j] = s->cell;
        if (s->cell == kElsewhere) ++pages[p].elsewhere;
        scattered.erase(*s);
      }
    }
    return cells;
  }

  // Stores under index i: an inline integer in its cell, any other value in `other` with the
  // cell marked; `count` follows the entries of `other`.
  [[gnu::noinline]] void put(std::int64_t i, std::int64_t v, std::size_t& count) {
    bool paged;
    std::int64_t& c = place(i, paged);
    if (c == kElsewhere) {
      other.erase(i);
      --count;
      if (paged) --pages[slotOf(i)].elsewhere;
    }
    c = v;
  }
  void put(std::int64_t i, Val v, std::size_t& count) {
    bool paged;
    std::int64_t& c = place(i, paged);
    if (c != kElsewhere) {
      c = kElsewhere;
      if (paged) ++pages[slotOf(i)].elsewhere;
    }
    if (other.insert_or_assign(i, std::move(v)).second) ++count;
  }

  // The index of the first cell of the page at directory position p.
  std::int64_t firstIndex(std::size_t p) const noexcept {
    return static_cast<std::int64_t>(p + firstPage) << kPageBits;
  }
};

void Store::DropIndexed::operator()(Dense* d) const noexcept {
  delete static_cast<Indexed*>(d);
}

Store::Indexed* Store::indexed(std::uint32_t base) const noexcept {
  return base < indexed_.size() ? static_cast<Indexed*>(indexed_[base].get()) : nullptr;
}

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
  if (!k.index.isSmall()) {
    const Indexed* x = indexed(k.base);
    if (!x) return false;
    const auto& big = x->big;
    auto it = big.find(k.index);
    if (it == big.end()) return false;
    out = it->second;
    return true;
  }
  std::int64_t small;
  switch (findElement(k.base, k.index.small(), small, out)) {
    case Found::No:
      return false;
    case Found::Small:
      out = IntVal(small);
      return true;
    case Found::Other:
      return true;
  }
  return false;
}

void Store::set(const Key& k, Val v) {
  if (!k.indexed) return setPlain(k.base, std::move(v));
  if (k.base >= indexed_.size()) indexed_.resize(k.base + 1);
  if (!indexed_[k.base]) indexed_[k.base].reset(new Indexed);
  Indexed& x = *indexed(k.base);
  if (!k.index.isSmall()) {
    if (x.big.insert_or_assign(k.index, std::move(v)).second) ++size_;
    return;
  }
  if (v.isSmallInt() && holdsElement(v.integer().small())) {
    x.put(k.index.small(), v.integer().small(), size_);
  } else {
    x.put(k.index.small(), std::move(v), size_);
  }
}

// The element accesses of compiled loops that no made page holds, aligned to a cache line as
// the runner is: where they land in the binary moves a scattered loop's time by some 15 % from
// one build to the next.
[[gnu::aligned(64)]] Store::Found Store::findElsewhere(std::uint32_t base, std::int64_t i,
                                                       std::int64_t& small, Val& other) const {
  const Indexed* x = indexed(base);
  if (!x) return Found::No;
  const std::int64_t* c = x->find(i);
  if (!c) return Found::No;
  if (*c != kElsewhere) {
    small = *c;
    return Found::Small;
  }
  other = x->other.find(i)->second;
  return Found::Other;
}

[[gnu::aligned(64)]] void Store::setElsewhere(std::uint32_t base, std::int64_t i, std::int64_t v) {
  Indexed* x = indexed(base);
  if (!holdsElement(v) || !x) return set(Key{base, true, i}, IntVal(v));
  x->put(i, v, size_);
}

std::size_t Store::size() const noexcept {
  std::size_t n = size_;
  for (std::uint32_t b = 0; b < indexed_.size(); ++b) {
    const Indexed* x = indexed(b);
    if (!x) continue;
    for (const Dense::Page& page : x->pages) {
      if (!page.cells) continue;
      const std::int64_t* cells = page.cells.get();
      n += static_cast<std::size_t>(std::count_if(cells, cells + kPageSize, holdsElement));
    }
    for (const auto& s : x->scattered) n += holdsElement(s.cell);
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
    if (!indexed(b)) continue;
    const Indexed& x = *indexed(b);
    const std::string& base = nameText(b);
    for (std::size_t p = 0; p < x.pages.size(); ++p) {
      if (!x.pages[p].cells) continue;
      for (std::int64_t j = 0; j < kPageSize; ++j) {
        std::int64_t c = x.pages[p].cells[j];
        if (holdsElement(c)) {
          out.emplace_back(keyed(base, x.firstIndex(p) + j), IntVal(c));
        }
      }
    }
    for (const auto& s : x.scattered) {
      if (holdsElement(s.cell)) out.emplace_back(keyed(base, s.index), IntVal(s.cell));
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

Val storeValAndLog(EvalIO& io, const Key& key, Val v) {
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

RunResult runEvalIO(const Env& env, Store store, Action action, bool keepLog, ExecutionPath path,
                    RunLimits limits) {
  RunResult r{{}, TraceLog(keepLog), std::move(store)};
  EvalIO io(env, r.store, r.log, path, limits);
  try {
    r.outcome.value = action->run(io);
  } catch (EvalError& e) {
    r.outcome.failed = true;
    r.outcome.message = std::move(e.message);
  }
  return r;
}

}  // namespace tabla
