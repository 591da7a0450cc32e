// The ini reader over arbitrary ruzo.ini files: whatever the file holds,
// every setting ends up in its accepted range and every text terminated
// within its field. The first byte picks the verbosity and, for a direct
// call of my_read_string, the caller's buffer size (the buffer is exactly
// that size, so AddressSanitizer sees any write past it).
#include <cstring>
#include <memory>
#include <string>

#include "driver/config.h"
#include "fuzz_support.h"
#include "run/mystuff.h"

namespace {

bool terminated_within(const char *text, size_t bytes, size_t least = 0)
{
  const void *end = std::memchr(text, '\0', bytes);
  return end != nullptr && static_cast<size_t>(static_cast<const char *>(end) - text) >= least;
}

void check_settings(const mystuff_t &m)
{
  FUZZ_CHECK(m.gpu_sieve_primes >= 0 && m.gpu_sieve_primes <= 1075000);
  FUZZ_CHECK(m.gpu_sieve_primes_auto == 0 || (m.gpu_sieve_primes_auto == 1 && m.gpu_sieve_primes == 82486));
  FUZZ_CHECK(m.gpu_sieve_size % (1 << 20) == 0);
  FUZZ_CHECK(m.gpu_sieve_size >> 20 >= 4 && m.gpu_sieve_size >> 20 <= 2047);
  const int process_kbits = m.gpu_sieve_processing_size >> 10;
  FUZZ_CHECK(m.gpu_sieve_processing_size % 1024 == 0);
  FUZZ_CHECK(process_kbits >= 8 && process_kbits <= 64 && process_kbits % 8 == 0);
  FUZZ_CHECK(m.gpu_sieve_size % m.gpu_sieve_processing_size == 0);
  FUZZ_CHECK(terminated_within(m.workfile, 50, 1));
  FUZZ_CHECK(m.checkpoints == 0 || m.checkpoints == 1);
  FUZZ_CHECK(m.checkpointdelay >= 0 && m.checkpointdelay <= 900);
  FUZZ_CHECK(m.stages == 1);
  FUZZ_CHECK(m.stopafterfactor >= 0 && m.stopafterfactor <= 2);
  FUZZ_CHECK(m.printmode == 0 || m.printmode == 1);
  FUZZ_CHECK(m.timestamp_in_results == 0 || m.timestamp_in_results == 1);
  FUZZ_CHECK(terminated_within(m.v5_user_id, 50));
  FUZZ_CHECK(terminated_within(m.computer_id, 50));
  FUZZ_CHECK(terminated_within(m.progressheader, 231, 1));
  FUZZ_CHECK(terminated_within(m.progressformat, 234, 1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  if (size == 0) return 0;
  fuzz_write_file(INI_FILE, std::string(reinterpret_cast<const char *>(data) + 1, size - 1));

  mystuff_t m;
  mystuff_init(&m);
  m.verbosity = data[0] % 4;
  FUZZ_CHECK(read_config(&m) == 0);
  check_settings(m);

  // The readers on their own, for every key of a file and small buffers.
  const unsigned max_len = 1 + data[0] % 255u;
  const unsigned stored = max_len < 250 ? max_len : 250;
  std::unique_ptr<char[]> buffer(new char[stored]);
  for (const char *key : {"WorkFile", "V5UserID", "ProgressFormat", ""}) {
    if (my_read_string(INI_FILE, key, buffer.get(), max_len) == 0)
      FUZZ_CHECK(terminated_within(buffer.get(), stored));
    int value = 0;
    my_read_int(INI_FILE, key, &value);
  }
  return 0;
}
