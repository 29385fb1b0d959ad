#include "driver/ModConsole.h"

#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tabla {

namespace {

std::string& nameStorage() {
  static std::string name = "tabla";
  return name;
}

// A descriptor may come in non-blocking mode from the parent, which shares the mode: it is left
// so, and a read or write that would block waits here until the descriptor is ready. Returns 0 or
// the errno of the failed wait.
int waitUntilReady(int fd, short events) {
  pollfd p{fd, events, 0};
  while (poll(&p, 1, -1) < 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

bool wouldBlock(int err) {
  return err == EAGAIN || err == EWOULDBLOCK;
}

// Writes all of the parts to fd, in order, in as few system calls as it takes; returns 0 or the
// errno of the failed write.
int writeAll(int fd, iovec* parts, int count) {
  for (;;) {
    while (count > 0 && parts->iov_len == 0) {
      ++parts;
      --count;
    }
    if (count == 0) return 0;
    ssize_t n = ::writev(fd, parts, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (!wouldBlock(errno)) return errno;
      if (int err = waitUntilReady(fd, POLLOUT)) return err;
      continue;
    }
    if (n == 0) return EIO;  // no progress on a non-empty write: do not spin
    for (auto done = static_cast<std::size_t>(n); done > 0;) {
      std::size_t step = std::min(done, parts->iov_len);
      parts->iov_base = static_cast<char*>(parts->iov_base) + step;
      parts->iov_len -= step;
      done -= step;
      if (parts->iov_len == 0) {
        ++parts;
        --count;
      }
    }
  }
}

int writeAll(int fd, const char* data, std::size_t size) {
  iovec part{const_cast<char*>(data), size};
  return writeAll(fd, &part, 1);
}

// Standard output: 512-byte blocks, or lines when fd 1 is a terminal (decided at the first write).
constexpr std::size_t kBlock = 512;
char outBuf[kBlock];
std::size_t outLen = 0;
enum class OutMode { Unknown, Lines, Blocks } outMode = OutMode::Unknown;
std::string* outSink = nullptr;  // set by a harness: standard output goes there

// Writes out the first n buffered bytes and keeps the rest; returns 0 or the errno of a failed
// write. On failure the buffer is dropped, so that the fatal ending cannot fail on it again.
int drainOut(std::size_t n) {
  int err = writeAll(1, outBuf, n);
  if (err) {
    outLen = 0;
    return err;
  }
  std::memmove(outBuf, outBuf + n, outLen - n);
  outLen -= n;
  return 0;
}

std::string writeFailedMessage(int err) {
  return std::string("<stdout>: write failed (") + std::strerror(err) + ")";
}

void (*fatalHandler)(std::string_view message) = nullptr;

[[noreturn]] void writeFailed(int err) {
  fatalError(writeFailedMessage(err));
}

// Appends to the buffer, writing out every full block; a long text goes out whole blocks at a
// time straight from the caller's memory.
void appendBlocks(std::string_view text) {
  if (outLen > 0) {
    std::size_t n = std::min(text.size(), kBlock - outLen);
    std::memcpy(outBuf + outLen, text.data(), n);
    outLen += n;
    text.remove_prefix(n);
    if (outLen < kBlock) return;
    if (int err = drainOut(kBlock)) writeFailed(err);
  }
  std::size_t whole = text.size() - text.size() % kBlock;
  if (whole > 0) {
    if (int err = writeAll(1, text.data(), whole)) writeFailed(err);
    text.remove_prefix(whole);
  }
  std::memcpy(outBuf, text.data(), text.size());
  outLen = text.size();
}

}  // namespace

void setInvocationName(std::string_view argv0) {
  std::size_t slash = argv0.find_last_of("/\\");
  if (slash != std::string_view::npos) argv0.remove_prefix(slash + 1);
  nameStorage() = argv0;
}

const std::string& invocationName() {
  return nameStorage();
}

void setFatalHandler(void (*handler)(std::string_view message)) {
  fatalHandler = handler;
}

namespace {
// Writes "NAME: MESSAGE\n" to standard error in one go, without copying the message (it may hold
// a whole read line), and exits with status 1. No static destructors: the store may be huge, and
// nothing is left to clean up.
[[noreturn]] void reportAndExit(std::string_view message) {
  const std::string& name = invocationName();
  iovec parts[] = {{const_cast<char*>(name.data()), name.size()},
                   {const_cast<char*>(": "), 2},
                   {const_cast<char*>(message.data()), message.size()},
                   {const_cast<char*>("\n"), 1}};
  writeAll(2, parts, 4);
  _exit(1);
}
}  // namespace

void fatalError(std::string_view message) {
  // A failure to flush standard output is the error worth reporting: the output is incomplete.
  std::string reason;
  if (int err = drainOut(outLen)) {
    reason = writeFailedMessage(err);
    message = reason;
  }
  if (fatalHandler) {
    fatalHandler(message);
    std::abort();  // a handler that returns breaks the promise never to return
  }
  reportAndExit(message);
}

void outOfMemory() {
  flushOut();
  reportAndExit("out of memory");
}

void setOutputForTesting(std::string* sink) {
  flushOut();
  outSink = sink;
}

void writeOut(std::string_view text) {
  if (text.empty()) return;  // an empty view may have no data pointer to copy from
  if (outSink) [[unlikely]] {
    outSink->append(text);
    return;
  }
  if (outMode == OutMode::Unknown) outMode = isatty(1) ? OutMode::Lines : OutMode::Blocks;
  appendBlocks(text);
  if (outMode != OutMode::Lines) return;
  std::size_t nl = text.rfind('\n');
  if (nl == std::string_view::npos) return;
  // The buffer ends with the text's tail after its last line end; anything before that tail goes
  // out now (when the line end already left with a full block, there is nothing before it).
  std::size_t tail = text.size() - nl - 1;
  if (outLen > tail) {
    if (int err = drainOut(outLen - tail)) writeFailed(err);
  }
}

void flushOut() {
  if (int err = drainOut(outLen)) writeFailed(err);
}

namespace {

constexpr std::size_t kInBlock = 64 * 1024;
char inBuf[kInBlock];
std::size_t inPos = 0, inEnd = 0;

// The bytes that stand in for standard input once a harness sets them, and how far they are read.
// They come in small pieces, so that lines span refills as they do from a pipe.
constexpr std::size_t kTestPiece = 7;
bool fromTestInput = false;
std::string testInput;
std::size_t testPos = 0;

// Refills the input buffer; false at end of input, which a closed descriptor counts as. Any other
// failed read ends the process.
bool fillIn() {
  if (fromTestInput) {
    std::size_t n = std::min(kTestPiece, testInput.size() - testPos);
    if (n == 0) return false;
    std::memcpy(inBuf, testInput.data() + testPos, n);
    testPos += n;
    inPos = 0;
    inEnd = n;
    return true;
  }
  long n = readSome(0, inBuf, kInBlock);
  if (n < 0 && errno != EBADF) fatalError(ioFailure("<stdin>: hGetLine", errno));
  if (n <= 0) return false;
  inPos = 0;
  inEnd = static_cast<std::size_t>(n);
  return true;
}

}  // namespace

long readSome(int fd, char* buffer, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(fd, buffer, size);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (!wouldBlock(errno)) return -1;
    if (int err = waitUntilReady(fd, POLLIN)) {
      errno = err;
      return -1;
    }
  }
}

int waitUntilReadable(int fd) {
  return waitUntilReady(fd, POLLIN);
}

std::string ioFailure(std::string_view what, int error) {
  const char* kind;
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      kind = "does not exist";
      break;
    case EACCES:
    case EPERM:
      kind = "permission denied";
      break;
    case EISDIR:
      kind = "inappropriate type";
      break;
    case ENAMETOOLONG:
    case ELOOP:
      kind = "invalid argument";
      break;
    default:
      kind = "system error";
  }
  std::string message(what);
  message += ": ";
  message += kind;
  message += " (";
  message += std::strerror(error);
  message += ')';
  return message;
}

void setInputForTesting(std::string_view bytes) {
  fromTestInput = true;
  testInput.assign(bytes);
  testPos = 0;
  inPos = inEnd = 0;
}

bool readLine(std::string& line) {
  line.clear();
  bool any = false;
  for (;;) {
    if (inPos == inEnd) {
      if (!fillIn()) return any;
    }
    any = true;
    const char* start = inBuf + inPos;
    std::size_t avail = inEnd - inPos;
    if (const void* nl = std::memchr(start, '\n', avail)) {
      std::size_t n = static_cast<const char*>(nl) - start;
      line.append(start, n);
      inPos += n + 1;
      return true;
    }
    line.append(start, avail);
    inPos = inEnd;
  }
}

}  // namespace tabla
