/*
 * Keeps a run's result beside its checkpoint, tying the two files together by CRC. A write reads
 * the checkpoint back from disk, puts its CRC first in a one-line record, closes the record with a
 * CRC of its own and renames a flushed temporary over the old companion. A read computes the
 * checkpoint's CRC again and takes the record only if both CRCs agree and its parsed values format
 * back to the same bytes. The checkpoint must therefore be written first: changing it afterwards
 * leaves a companion that names the wrong CRC.
 */
#include "run/checkpoint_companion.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "grid/grid.h"
#include "run/checkpoint.h"

namespace {

// Room for the checkpoint line and for a companion with many factors.
constexpr size_t checkpoint_bytes = 256;
constexpr size_t companion_bytes = 1 << 16;

// The file to open for the companion of this number's checkpoint.
std::string companion_path(int fermat, unsigned exponent)
{
  char checkpoint[32];
  checkpoint_name(fermat, exponent, checkpoint, sizeof(checkpoint));
  return grid_file_name((std::string(checkpoint) + ".sum").c_str());
}

// The CRC of the whole checkpoint file; 0 (false) when it cannot be read.
bool checkpoint_file_crc(int fermat, unsigned exponent, unsigned *crc)
{
  char name[32], text[checkpoint_bytes];
  checkpoint_name(fermat, exponent, name, sizeof(name));
  FILE *file = std::fopen(grid_file_name(name).c_str(), "r");
  if (file == nullptr) return false;
  const size_t length = std::fread(text, 1, sizeof(text), file);
  std::fclose(file);
  *crc = checkpoint_checksum(text, static_cast<unsigned>(length));
  // A full buffer counts as a failure, because the file may go on past it: 255 bytes pass, 256 do
  // not. *crc is set even then, so it means something only after a true return.
  return length > 0 && length < sizeof(text);
}

// Creates or empties the file, then writes and flushes the whole text. On failure a partial file
// may stay behind, which the caller has to remove.
bool write_file(const char *temporary, const std::string &text)
{
  int fd = open(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  bool ok = true;
  while (ok && done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    // An interrupted call wrote nothing and is repeated from the same offset. A short write only
    // advances `done`, and a write of 0 bytes ends the loop as a failure instead of spinning.
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  // The data must reach the disk before the caller renames the file, or a crash could leave the
  // final name on incomplete contents.
  ok = ok && fsync(fd) == 0;
  if (close(fd) != 0) ok = false;
  return ok;
}

// "<checkpoint CRC> <known> <value> <tested> <open class> <its sum> <its
// tested> <factor count>", a " <q>:<k>:<divides>:<prime>" per factor, then
// " <CRC of all before it>".
std::string companion_text(unsigned checkpoint_crc, const range_result_t *result)
{
  char piece[256];
  std::snprintf(piece, sizeof(piece), "%08X %d %016llx %llu %d %016llx %llu %zu", checkpoint_crc,
                result->checksum.known, result->checksum.value, result->checksum.tested, result->open_class,
                result->open_part.mix_sum, result->open_part.tested, result->factors.size());
  std::string text = piece;
  for (const found_factor_t &factor : result->factors) {
    std::snprintf(piece, sizeof(piece), " %s:%llu:%s:%d", factor.q, factor.k, factor.divides, factor.prime);
    text += piece;
  }
  // The CRC covers the text without the space that follows it, which is why the reader checks
  // length - 9 bytes.
  std::snprintf(piece, sizeof(piece), " %08X", checkpoint_checksum(text.data(), static_cast<unsigned>(text.size())));
  return text + piece;
}

// One " <q>:<k>:<divides>:<prime>" entry; advances `text` past it.
bool parse_factor(const char **text, found_factor_t *factor)
{
  const char *p = *text;
  if (*p++ != ' ') return false;
  const size_t digits = std::strspn(p, "0123456789");
  if (digits == 0 || digits >= sizeof(factor->q) || p[digits] != ':') return false;
  std::memcpy(factor->q, p, digits);
  factor->q[digits] = '\0';
  p += digits + 1;
  char *end;
  // strtoull reports overflow only through errno and never clears it, so an old error would reject
  // a good number.
  errno = 0;
  factor->k = std::strtoull(p, &end, 10);
  if (end == p || errno != 0 || *end != ':') return false;
  p = end + 1;
  const size_t name = std::strcspn(p, ": ");
  // The tests run left to right: the digit after the name is looked at only once a ':' is known to
  // stand before it, so the read stays inside the text.
  if (name == 0 || name >= sizeof(factor->divides) || p[name] != ':' || (p[name + 1] != '0' && p[name + 1] != '1'))
    return false;
  std::memcpy(factor->divides, p, name);
  factor->divides[name] = '\0';
  factor->prime = p[name + 1] - '0';
  *text = p + name + 2;
  return true;
}

// Works from the outside in: own CRC, head, factors, then the exact bytes. Everything goes into a
// local record first, so a rejected text changes nothing for the caller.
bool parse_companion(const char *text, size_t length, unsigned checkpoint_crc, range_result_t *result)
{
  // The own CRC closes the text: " XXXXXXXX".
  if (length < 10 || std::strlen(text) != length || text[length - 9] != ' ') return false;
  unsigned stored;
  // In a text of 100 bytes the CRC covers bytes 0 to 90, byte 91 is the space and bytes 92 to 99
  // are the digits.
  if (std::sscanf(text + length - 8, "%8X", &stored) != 1 ||
      checkpoint_checksum(text, static_cast<unsigned>(length - 9)) != stored)
    return false;
  unsigned named;
  int known, open_class, consumed = 0;
  unsigned long long value, tested, open_sum, open_tested;
  size_t count;
  // %n is not counted in sscanf's return value, hence 8 for nine conversions; it tells where the
  // factors start. An entry takes more than one byte, so a count above the length cannot be true.
  if (std::sscanf(text, "%8X %d %16llx %llu %d %16llx %llu %zu%n", &named, &known, &value, &tested, &open_class,
                  &open_sum, &open_tested, &count, &consumed) != 8 ||
      named != checkpoint_crc || (known != 0 && known != 1) || open_class < -1 || count > length)
    return false;
  range_result_t read;
  read.checksum = range_checksum_t{value, tested, known};
  read.open_class = open_class;
  read.open_part = class_checksum_t{open_sum, open_tested};
  const char *p = text + consumed;
  for (size_t i = 0; i < count; ++i) {
    found_factor_t factor;
    if (!parse_factor(&p, &factor)) return false;
    read.factors.push_back(factor);
  }
  // Only the writer's own text: numbers with signs, spaces or leading zeros
  // of their own would read as another record's.
  if (p != text + length - 9 || companion_text(checkpoint_crc, &read) != std::string(text, length)) return false;
  *result = read;
  return true;
}

}  // namespace

void companion_write(int fermat, unsigned exponent, const range_result_t *result)
{
  const std::string path = companion_path(fermat, exponent), temporary = path + ".tmp";
  unsigned crc;
  // The order matters: the text is built only once `crc` is set, and the rename happens only after
  // a complete write.
  bool written = checkpoint_file_crc(fermat, exponent, &crc) &&
                 write_file(temporary.c_str(), companion_text(crc, result)) &&
                 std::rename(temporary.c_str(), path.c_str()) == 0;
  if (!written) {
    std::remove(temporary.c_str());
    std::remove(path.c_str());
    std::printf("WARNING, could not write checksum file \"%s\", a resumed run will not know its checksum\n",
                path.c_str());
  }
}

int companion_read(int fermat, unsigned exponent, range_result_t *result)
{
  unsigned crc;
  if (!checkpoint_file_crc(fermat, exponent, &crc)) return 0;
  FILE *file = std::fopen(companion_path(fermat, exponent).c_str(), "r");
  if (file == nullptr) return 0;
  // One byte less than the buffer is read, so a zero always ends the text for strlen and sscanf.
  std::string text(companion_bytes, '\0');
  const size_t length = std::fread(&text[0], 1, text.size() - 1, file);
  std::fclose(file);
  return parse_companion(text.c_str(), length, crc, result) ? 1 : 0;
}

void companion_delete(int fermat, unsigned exponent)
{
  const std::string path = companion_path(fermat, exponent);
  std::remove(path.c_str());
  std::remove((path + ".tmp").c_str());
}
