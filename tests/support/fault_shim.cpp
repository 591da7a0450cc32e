// Preloaded into the ruzo under test (LD_PRELOAD) to fill its disk or to
// signal it in the middle of a file operation. Set by the environment:
//
//   RUZO_FAULT_FILE=<name>   the file (last path component, * for every file)...
//   RUZO_FAULT_CALL=<call>   ...whose write (write and fwrite; the default), fsync or
//                            rename fails
//   RUZO_FAULT_BYTES=<n>     write only: bytes the disk still takes (default 0)
//   RUZO_FAULT_AT=<when>     an operation that changes a file: its number n
//                            (counted from 1) or <call>:<file>, the first such...
//   RUZO_FAULT_RAISE=<s,..>  ...raises these signals before it runs (9 = kill -9)
//   RUZO_FAULT_APPEND_FILE=<path>, RUZO_FAULT_APPEND_TEXT=<text>
//                            ...or appends the text to the file before it runs,
//                            as another program adding work would
//
// A full disk fails with ENOSPC, a rename with EIO. The operations are the
// opens that may write (call "open"), writes to regular files ("write":
// write, and fflush for what fwrite took), fsync, rename, remove and
// ftruncate. What the shim does is said on standard error.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct shim_config {
  const char *fault_file;  // null: nothing fails
  const char *fault_call;
  long bytes_left;
  long act_at;        // > 0: the operation of this number
  char act_call[16];  // else, with act_file, the first such operation
  const char *act_file;
  int signals[4];
  int signal_count;
  const char *append_file;
  const char *append_text;
};

shim_config config;
long operations;
bool acted;

__attribute__((constructor)) void read_config()
{
  config.fault_file = std::getenv("RUZO_FAULT_FILE");
  const char *call = std::getenv("RUZO_FAULT_CALL");
  config.fault_call = call != nullptr ? call : "write";
  const char *bytes = std::getenv("RUZO_FAULT_BYTES");
  config.bytes_left = bytes != nullptr ? std::atol(bytes) : 0;
  if (const char *at = std::getenv("RUZO_FAULT_AT")) {
    const char *colon = std::strchr(at, ':');
    if (colon == nullptr) {
      config.act_at = std::atol(at);
    } else if (static_cast<size_t>(colon - at) < sizeof config.act_call) {
      std::memcpy(config.act_call, at, static_cast<size_t>(colon - at));
      config.act_file = colon + 1;
    }
  }
  config.append_file = std::getenv("RUZO_FAULT_APPEND_FILE");
  config.append_text = std::getenv("RUZO_FAULT_APPEND_TEXT");
  const char *list = std::getenv("RUZO_FAULT_RAISE");
  for (const char *p = list; p != nullptr && *p != '\0' && config.signal_count < 4;) {
    config.signals[config.signal_count++] = std::atoi(p);
    p = std::strchr(p, ',');
    if (p != nullptr) ++p;
  }
}

template <class F>
F real(const char *name)
{
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Async-signal-safe, and past the write() of this shim.
void say(const char *a, const char *b, const char *c)
{
  const char *parts[] = {"fault shim: ", a, " ", b, " ", c, "\n"};
  for (const char *part : parts) {
    long ignored = syscall(SYS_write, STDERR_FILENO, part, std::strlen(part));
    (void)ignored;
  }
}

const char *base_name(const char *path)
{
  const char *slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

bool names(const char *pattern, const char *path)
{
  return pattern != nullptr && (std::strcmp(pattern, "*") == 0 || std::strcmp(pattern, base_name(path)) == 0);
}

// The file behind a descriptor when it is a regular file (not the screen,
// a pipe or the terminal).
bool regular_file(int fd, char *path, size_t size)
{
  struct stat s;
  if (fd <= STDERR_FILENO || fstat(fd, &s) != 0 || !S_ISREG(s.st_mode)) return false;
  char link[32];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, path, size - 1);
  if (n < 0) return false;
  path[n] = '\0';
  return true;
}

// Counts an operation and raises the signals when it is the chosen one; a
// handler that returns lets the operation go on.
void operation(const char *call, const char *path)
{
  ++operations;
  bool chosen = config.act_at > 0
                    ? operations == config.act_at
                    : !acted && std::strcmp(call, config.act_call) == 0 && names(config.act_file, path);
  if (!chosen || acted) return;
  acted = true;
  if (config.append_file != nullptr && config.append_text != nullptr) {
    say("appending before", call, path);
    // Past the hooks of this shim, which would count the writes.
    int fd = static_cast<int>(syscall(SYS_openat, AT_FDCWD, config.append_file, O_WRONLY | O_APPEND));
    if (fd >= 0) {
      long ignored = syscall(SYS_write, fd, config.append_text, std::strlen(config.append_text));
      (void)ignored;
      syscall(SYS_close, fd);
    }
  }
  if (config.signal_count > 0) say("signals before", call, path);
  for (int i = 0; i < config.signal_count; ++i) raise(config.signals[i]);
}

bool fails(const char *call, const char *path)
{
  return std::strcmp(call, config.fault_call) == 0 && names(config.fault_file, path);
}

// How much of a write of `size` bytes the disk takes; *full when it cannot
// take all of it.
size_t room_for(const char *path, size_t size, bool *full)
{
  *full = false;
  if (!fails("write", path)) return size;
  size_t room = config.bytes_left > 0 ? static_cast<size_t>(config.bytes_left) : 0;
  if (size <= room) {
    config.bytes_left -= static_cast<long>(size);
    return size;
  }
  config.bytes_left = 0;
  *full = true;
  say("disk full writing", path, "");
  return room;
}

}  // namespace

extern "C" {

int open(const char *path, int flags, ...)
{
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  if ((flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0) operation("open", path);
  return real<int (*)(const char *, int, ...)>("open")(path, flags, mode);
}

FILE *fopen(const char *path, const char *mode)
{
  if (std::strpbrk(mode, "wa+") != nullptr) operation("open", path);
  return real<FILE *(*)(const char *, const char *)>("fopen")(path, mode);
}

ssize_t write(int fd, const void *data, size_t size)
{
  static auto next = real<ssize_t (*)(int, const void *, size_t)>("write");
  char path[4096];
  if (!regular_file(fd, path, sizeof path)) return next(fd, data, size);
  operation("write", path);
  bool full;
  size_t part = room_for(path, size, &full);
  if (full && part == 0) {
    errno = ENOSPC;
    return -1;
  }
  return next(fd, data, part);
}

size_t fwrite(const void *data, size_t size, size_t count, FILE *stream)
{
  static auto next = real<size_t (*)(const void *, size_t, size_t, FILE *)>("fwrite");
  char path[4096];
  if (size == 0 || !regular_file(fileno(stream), path, sizeof path)) return next(data, size, count, stream);
  bool full;
  size_t items = room_for(path, size * count, &full) / size;
  size_t written = next(data, size, items, stream);
  if (full) errno = ENOSPC;
  return written;
}

// What fwrite took reaches the file here.
int fflush(FILE *stream)
{
  char path[4096];
  if (stream != nullptr && regular_file(fileno(stream), path, sizeof path)) operation("write", path);
  return real<int (*)(FILE *)>("fflush")(stream);
}

int fsync(int fd)
{
  char path[4096];
  if (regular_file(fd, path, sizeof path)) {
    operation("fsync", path);
    if (fails("fsync", path)) {
      say("disk full syncing", path, "");
      errno = ENOSPC;
      return -1;
    }
  }
  return real<int (*)(int)>("fsync")(fd);
}

int rename(const char *from, const char *to) noexcept
{
  operation("rename", from);
  if (fails("rename", from)) {
    say("failing rename of", from, to);
    errno = EIO;
    return -1;
  }
  return real<int (*)(const char *, const char *)>("rename")(from, to);
}

int remove(const char *path) noexcept
{
  operation("remove", path);
  return real<int (*)(const char *)>("remove")(path);
}

int ftruncate(int fd, off_t length) noexcept
{
  char path[4096];
  if (regular_file(fd, path, sizeof path)) operation("ftruncate", path);
  return real<int (*)(int, off_t)>("ftruncate")(fd, length);
}

}  // extern "C"
