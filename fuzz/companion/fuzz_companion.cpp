// The reader of the checksum file beside a checkpoint over arbitrary files.
// With bit 0 of the first byte set, the first eight characters are replaced
// by the CRC of the checkpoint file and the last eight by the CRC of the
// text before them, so that the fuzzer reaches the fields behind both.
//
// A file the reader refuses leaves the record untouched; one it accepts
// holds sane fields and is exactly what the writer makes of them. What the
// writer makes is read back.
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "run/checkpoint.h"
#include "run/checkpoint_companion.h"

namespace {

const char *const companion_file = "M31.ckp.sum";

void set_crc(std::string *text, size_t at, unsigned crc)
{
  char hex[16];
  std::snprintf(hex, sizeof(hex), "%08X", crc);
  text->replace(at, 8, hex);
}

bool sane(const found_factor_t &factor)
{
  const size_t digits = std::strlen(factor.q);
  return digits > 0 && std::strspn(factor.q, "0123456789") == digits && factor.divides[0] != '\0' &&
         std::strpbrk(factor.divides, ": ") == nullptr && (factor.prime == 0 || factor.prime == 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  if (size == 0) return 0;
  checkpoint_write(0, 31, 67, 68, 0, 0, 40, 2, 0);
  const std::string checkpoint = fuzz_read_file("M31.ckp");
  std::string content(reinterpret_cast<const char *>(data) + 1, size - 1);
  if ((data[0] & 1) && content.size() >= 17) {
    set_crc(&content, 0, checkpoint_checksum(checkpoint.data(), static_cast<unsigned>(checkpoint.size())));
    set_crc(&content, content.size() - 8,
            checkpoint_checksum(content.data(), static_cast<unsigned>(content.size() - 9)));
  }
  fuzz_write_file(companion_file, content);

  range_result_t read;
  range_result_start(&read);
  read.checksum.value = 12345;
  if (companion_read(0, 31, &read) == 0) {
    FUZZ_CHECK(read.checksum.value == 12345 && read.factors.empty() && read.open_class == -1);
  } else {
    FUZZ_CHECK(read.checksum.known == 0 || read.checksum.known == 1);
    FUZZ_CHECK(read.open_class >= -1);
    for (const found_factor_t &factor : read.factors) FUZZ_CHECK(sane(factor));
    companion_write(0, 31, &read);
    FUZZ_CHECK(fuzz_read_file(companion_file) == content);
  }

  // Whatever was there, a written companion reads back.
  range_result_t written;
  range_result_start(&written);
  range_checksum_add_class(&written.checksum, static_cast<int>(size % NUM_CLASSES),
                           class_checksum_t{static_cast<unsigned long long>(size) * 0x9e3779b97f4a7c15ull, size});
  companion_write(0, 31, &written);
  range_result_t again;
  range_result_start(&again);
  FUZZ_CHECK(companion_read(0, 31, &again) == 1);
  FUZZ_CHECK(again.checksum.value == written.checksum.value && again.checksum.tested == written.checksum.tested);
  return 0;
}
