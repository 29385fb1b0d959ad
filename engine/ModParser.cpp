/*
 * Gives parse errors their storage and their final text. Message lists gather what failed while a
 * parse collects errors, taking buffers from per-thread pools and returning them on release.
 * parseReport then turns a finished error into line, column, and unexpected and expected parts,
 * rendering messages only at that point. The guards at the end hold each thread's stack limit and
 * the errors for excessive nesting and for endless repetition.
 */
#include "engine/ModParser.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "driver/ModConsole.h"
#include "engine/ModEnvironment.h"

namespace tabla {

std::string Message::render() const {
  switch (form) {
    case Form::Char:
      return showText(std::string_view(reinterpret_cast<const char*>(&ch), 1));
    case Form::End:
      return {};
    case Form::Label:
      return std::string(text, len);
    case Form::Literal:
      return showText(std::string_view(text, len));
  }
  return {};
}

// ---------------------------------------------------------------------------------------------
// Message lists. Buffers of the two common sizes are kept for reuse, so that the pending errors
// built at the end of every token cost no allocation once the parse is under way.

namespace {
constexpr std::uint32_t kSmall = 8, kLarge = 64;

// Free buffers of one size, each holding the address of the next one in its first bytes.
struct BufferPool {
  // The chain is linked through memcpy because the link overwrites storage that otherwise holds a
  // Message; a pooled buffer's contents are therefore lost.
  Message* first = nullptr;
  Message* take() noexcept {
    Message* b = first;
    if (b) std::memcpy(static_cast<void*>(&first), static_cast<const void*>(b), sizeof(void*));
    return b;
  }
  void give(Message* b) noexcept {
    std::memcpy(static_cast<void*>(b), static_cast<const void*>(&first), sizeof(void*));
    first = b;
  }
  ~BufferPool() {
    while (Message* b = take()) delete[] b;
  }
};
thread_local BufferPool smallBuffers, largeBuffers;
// The capacity alone decides where a buffer goes, so grow must round to exactly these sizes.
BufferPool* poolFor(std::uint32_t cap) noexcept {
  return cap == kSmall ? &smallBuffers : cap == kLarge ? &largeBuffers : nullptr;
}
}  // namespace

void MsgList::grow(std::uint32_t need) {
  // Doubles, then rounds up to a pooled size: a full list of 8 needing 9 asks for 16 and gets 64;
  // a full 64 needing 65 gets an unpooled 128.
  std::uint32_t cap = std::max(need, cap_ * 2);
  cap = cap <= kSmall ? kSmall : cap <= kLarge ? kLarge : cap;
  BufferPool* pool = poolFor(cap);
  Message* fresh = pool ? pool->take() : nullptr;
  if (!fresh) fresh = new Message[cap];
  copyN(fresh, data_, size_);
  // Only after the copy, since releasing a pooled buffer overwrites its first bytes.
  freeHeap();
  data_ = fresh;
  cap_ = cap;
}

void MsgList::release(Message* buffer, std::uint32_t cap) noexcept {
  if (BufferPool* pool = poolFor(cap)) {
    pool->give(buffer);
  } else {
    delete[] buffer;
  }
}

void MsgList::compact() noexcept {
  std::uint32_t kept = 0;
  for (std::uint32_t i = 0; i < size_; ++i) {
    const Message& m = data_[i];
    bool shown = false;
    for (std::uint32_t j = 0; j < kept && !shown; ++j) {
      const Message& x = data_[j];
      shown = x.kind == m.kind && (m.kind == Message::Kind::SysUnExpect || sameText(x, m));
    }
    // Compacting in place is sound because kept never exceeds i, so no unread message is
    // overwritten.
    if (!shown) data_[kept++] = m;
  }
  size_ = kept;
}

void MsgList::setMessage(const Message& m) {
  std::uint32_t kept = 0;
  for (std::uint32_t i = 0; i < size_; ++i) {
    if (data_[i].kind != m.kind) data_[kept++] = data_[i];
  }
  size_ = kept;
  // Room must exist before the shift below, which moves the kept messages up by one slot.
  if (size_ == cap_) grow(size_ + 1);
  std::memmove(static_cast<void*>(data_ + 1), data_, size_ * sizeof(Message));
  data_[0] = m;
  ++size_;
}

// ---------------------------------------------------------------------------------------------
// The report

std::string parseReport(const ParseError& e, const unsigned char* textBegin) {
  std::uint64_t line = 1, column = 1;
  for (const unsigned char* p = textBegin; p < e.pos; ++p) {
    if (*p == '\n') {
      ++line;
      column = 1;
    } else if (*p == '\t') {
      // Moves to the next tab stop: column 4 adds 8 - 3 = 5 and gives 9, as does column 1 by
      // adding 8.
      column += 8 - ((column - 1) % 8);
    } else {
      ++column;
    }
  }
  std::string out = "(line " + std::to_string(line) + ", column " + std::to_string(column) + "):";
  if (e.msgs.empty()) return out + "unknown parse error";

  std::vector<Message> sorted(e.msgs.begin(), e.msgs.end());
  // Stability matters: the front must be the first unexpected item recorded, and expected texts
  // keep their order.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Message& a, const Message& b) { return a.kind < b.kind; });
  if (sorted.front().kind == Message::Kind::SysUnExpect) {
    std::string item = sorted.front().render();
    // Form::End renders as empty text, which is how the end of input is recognised here.
    out += "\nunexpected " + (item.empty() ? std::string("end of input") : item);
  }
  std::vector<std::string> expected;
  for (const Message& m : sorted) {
    if (m.kind != Message::Kind::Expect) continue;
    std::string item = m.render();
    if (item.empty() || std::find(expected.begin(), expected.end(), item) != expected.end()) {
      continue;
    }
    expected.push_back(std::move(item));
  }
  if (!expected.empty()) {
    out += "\nexpecting ";
    for (std::size_t i = 0; i < expected.size(); ++i) {
      // Three items read "a, b or c".
      if (i > 0) out += i + 1 == expected.size() ? " or " : ", ";
      out += expected[i];
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Guards

constinit thread_local std::uintptr_t stackLimit = 0;

void setStackLimit(const void* lowest) noexcept {
  // The limit is thread-local, so this affects the calling thread only.
  stackLimit = reinterpret_cast<std::uintptr_t>(lowest);
}

void nestingTooDeep() {
  fatalError("the program is nested too deeply");
}

void manyAcceptsEmpty() {
  throw std::logic_error("many: the repeated parser succeeded without consuming input");
}

}  // namespace tabla
