#include "driver/config.h"
#include "driver/input_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr int default_sieve_primes = 82486;
constexpr int max_sieve_primes = 1075000;

// The identity and file-name texts hold up to 49 characters.
constexpr unsigned short_text = 50;

// The sieve size must be settled before the process size, because the latter is checked against
// the former.
void read_sieve_settings(mystuff_t *m)
{
  bool echo = m->verbosity > 0;
  int value;

  // A nonzero return means that no number was found and value is unset, so it is read only in the
  // else branch. The auto flag is raised just for a missing key: a number that had to be clamped
  // still counts as the user's own choice.
  if (my_read_int(INI_FILE, "GPUSievePrimes", &value)) {
    std::printf("WARNING: Cannot read GPUSievePrimes from " INI_FILE ", using default value (%d)\n",
                default_sieve_primes);
    m->gpu_sieve_primes = default_sieve_primes;
    m->gpu_sieve_primes_auto = 1;
  } else {
    if (value > max_sieve_primes) {
      std::printf("WARNING: Read GPUSievePrimes=%d from " INI_FILE ", using max value (%d)\n", value,
                  max_sieve_primes);
      value = max_sieve_primes;
    } else if (value < 0) {
      std::printf("WARNING: Read GPUSievePrimes=%d from " INI_FILE ", using min value (%d)\n", value, 0);
      value = 0;
    }
    m->gpu_sieve_primes = value;
    m->gpu_sieve_primes_auto = 0;
  }
  if (echo) {
    if (m->gpu_sieve_primes_auto)
      std::printf("  GPUSievePrimes            depends on worktodo entry\n");
    else
      std::printf("  GPUSievePrimes            %d\n", m->gpu_sieve_primes);
  }

  // Held in units of 2^20 bits. The upper limit keeps the shift below within a signed 32-bit int:
  // 2047 << 20 is 2146435072, while 2048 << 20 would be 2^31 and overflow.
  int size_mbits;
  if (my_read_int(INI_FILE, "GPUSieveSize", &size_mbits)) {
    std::printf("WARNING: Cannot read GPUSieveSize from " INI_FILE ", using default value (%d)\n", 128);
    size_mbits = 128;
  } else if (size_mbits > 2047) {
    std::printf("WARNING: Read GPUSieveSize=%d from " INI_FILE ", using max value (%d)\n", size_mbits, 2047);
    size_mbits = 2047;
  } else if (size_mbits < 4) {
    std::printf("WARNING: Read GPUSieveSize=%d from " INI_FILE ", using min value (%d)\n", size_mbits, 4);
    size_mbits = 4;
  }
  m->gpu_sieve_size = size_mbits << 20;
  if (echo) std::printf("  GPUSieveSize              %dM bits\n", size_mbits);

  int process_kbits;
  if (my_read_int(INI_FILE, "GPUSieveProcessSize", &process_kbits)) {
    std::printf("WARNING: Cannot read GPUSieveProcessSize from " INI_FILE ", using default value (%d)\n", 8);
    process_kbits = 8;
  } else {
    // The range is checked before the multiple of 8, so rounding down cannot reach 0: 20 becomes
    // 20 / 8 * 8 = 16, and anything under 8 has already been raised to 8.
    if (process_kbits > 64) {
      std::printf("WARNING: Read GPUSieveProcessSize=%d from " INI_FILE ", using max value (%d)\n",
                  process_kbits, 64);
      process_kbits = 64;
    } else if (process_kbits < 8) {
      std::printf("WARNING: Read GPUSieveProcessSize=%d from " INI_FILE ", using min value (%d)\n",
                  process_kbits, 8);
      process_kbits = 8;
    } else if (process_kbits % 8 != 0) {
      std::printf("WARNING: Read GPUSieveProcessSize=%d from " INI_FILE
                  ".  It must be a multiple of 8, using %d instead\n",
                  process_kbits, process_kbits / 8 * 8);
      process_kbits = process_kbits / 8 * 8;
    }
    // Both sides are in bits. A size of 128 with a process size of 24 fails, as 131072K is no
    // multiple of 24K, and falls back to 8. That fallback needs no check of its own: the sieve
    // size is a whole number of 1024K bits, which 8K divides.
    if (m->gpu_sieve_size % (process_kbits << 10) != 0) {
      std::printf("WARNING: GPUSieveProcessSize (%d) must evenly divide GPUSieveSize.  Using %d instead\n",
                  process_kbits, 8);
      process_kbits = 8;
    }
  }
  m->gpu_sieve_processing_size = process_kbits << 10;
  if (echo) std::printf("  GPUSieveProcessSize       %dK bits\n", process_kbits);
}

// An integer setting that must be one of 0 .. count - 1; anything else,
// negative values included, falls back to the default.
int read_choice(const char *key, unsigned count, int fallback, const char *missing_warning,
                const char *range_warning)
{
  int value;
  if (my_read_int(INI_FILE, key, &value)) {
    std::printf("%s\n", missing_warning);
    return fallback;
  }
  // The cast lets one comparison reject both ends: -1 turns into 4294967295, which is above any
  // count used here.
  if (static_cast<unsigned>(value) >= count) {
    std::printf("%s\n", range_warning);
    return fallback;
  }
  return value;
}

// An identity text; a missing key leaves it empty without a warning.
void read_identity(const char *key, char *field, const char *echo_label, bool echo)
{
  // When no line has the key, my_read_string leaves the buffer untouched, so the terminator has to
  // be written here. The field must have room for short_text characters.
  if (my_read_string(INI_FILE, key, field, short_text)) field[0] = '\0';
  if (echo) std::printf("  %-26s%s\n", echo_label, field[0] != '\0' ? field : "(none)");
}

// A file that is there but cannot be read (a FIFO, a device, a huge file)
// gives every key its default, which the key warnings alone would not
// explain.
void warn_if_unreadable(const char *filename)
{
  int error;
  FILE *file = open_input_file(filename, INI_FILE_MAX_BYTES, &error);
  if (file != nullptr) {
    std::fclose(file);
    return;
  }
  if (error == ENOENT) return;
  char why[64];
  describe_input_file_error(error, INI_FILE_MAX_BYTES, why, sizeof why);
  std::printf("WARNING: can't read %s (%s), using the defaults\n", filename, why);
}

}  // namespace

int read_config(mystuff_t *m)
{
  bool echo = m->verbosity > 0;
  if (echo) std::printf("\nRuntime options\n");
  warn_if_unreadable(INI_FILE);

  if (m->gpu_sieving) {
    if (echo) std::printf("  GPU Sieving               enabled\n");
    read_sieve_settings(m);
  }

  if (my_read_string(INI_FILE, "WorkFile", m->workfile, short_text)) {
    std::strcpy(m->workfile, "worktodo.txt");
    std::printf("WARNING: can't read WorkFile from " INI_FILE ", using default (%s)\n", m->workfile);
  }
  if (echo) std::printf("  WorkFile                  %s\n", m->workfile);

  m->checkpoints = read_choice("Checkpoints", 2, 1,
                               "WARNING: Cannot read Checkpoints from " INI_FILE ", enabled by default",
                               "WARNING: Checkpoints must be 0 or 1, enabled by default");
  if (echo) std::printf("  Checkpoints               %s\n", m->checkpoints ? "enabled" : "disabled");

  int delay;
  if (my_read_int(INI_FILE, "CheckpointDelay", &delay)) {
    std::printf("WARNING: Cannot read CheckpointDelay from " INI_FILE ", set to 30s by default\n");
    delay = 30;
  } else if (delay > 900) {
    std::printf("WARNING: Maximum value for CheckpointDelay is 900s\n");
    delay = 900;
  } else if (delay < 0) {
    std::printf("WARNING: Minimum value for CheckpointDelay is 0s\n");
    delay = 0;
  }
  m->checkpointdelay = delay;
  if (echo) std::printf("  CheckpointDelay           %ds\n", delay);

  m->stages = 1;

  m->stopafterfactor = read_choice(
      "StopAfterFactor", 3, 1, "WARNING: Cannot read StopAfterFactor from " INI_FILE ", set to 1 by default",
      "WARNING: StopAfterFactor must be 0, 1 or 2, set to 1 by default");
  if (echo) {
    static const char *const meaning[3] = {"disabled", "bitlevel", "class"};
    std::printf("  StopAfterFactor           %s\n", meaning[m->stopafterfactor]);
  }

  m->printmode =
      read_choice("PrintMode", 2, 0, "WARNING: Cannot read PrintMode from " INI_FILE ", set to 0 by default",
                  "WARNING: PrintMode must be 0 or 1, set to 0 by default");
  if (echo) std::printf("  PrintMode                 %s\n", m->printmode ? "compact" : "full");

  read_identity("V5UserID", m->v5_user_id, "V5UserID", echo);
  read_identity("ComputerID", m->computer_id, "ComputerID", echo);

  std::memset(m->progressheader, 0, sizeof(m->progressheader));
  if (m->gpu_sieving) {
    if (my_read_string(INI_FILE, "GPUProgressHeader", m->progressheader, sizeof(m->progressheader))) {
      std::strcpy(m->progressheader, "    class |  raw cand. |    time |    ETA |  raw rate | SievePrimes");
      std::printf("WARNING, no GPUProgressHeader specified in " INI_FILE ", using default\n");
    }
    if (m->verbosity > 1) std::printf("  GPUProgressHeader         \"%s\"\n", m->progressheader);
  }

  std::memset(m->progressformat, 0, sizeof(m->progressformat));
  if (my_read_string(INI_FILE, "ProgressFormat", m->progressformat, sizeof(m->progressformat))) {
    std::snprintf(m->progressformat, sizeof(m->progressformat),
                  "%%C/%4d |    %%n | %%ts | %%e | %%rM/s |     %%s", NUM_CLASSES);
    std::printf("WARNING, no ProgressFormat specified in " INI_FILE ", using default\n");
  }
  if (m->verbosity > 1) std::printf("  ProgressFormat            \"%s\"\n", m->progressformat);

  m->timestamp_in_results =
      read_choice("TimeStampInResults", 2, 0,
                  "WARNING: Cannot read TimeStampInResults from " INI_FILE ", set to 0 by default",
                  "WARNING: TimeStampInResults must be 0 or 1, set to 0 by default");
  if (echo) std::printf("  TimeStampInResults        %s\n", m->timestamp_in_results ? "yes" : "no");

  // Older ini files lack the key: without it the lines are written, quietly.
  int json;
  if (my_read_int(INI_FILE, "JSONResults", &json)) {
    json = 1;
  } else if (static_cast<unsigned>(json) > 1) {
    std::printf("WARNING: JSONResults must be 0 or 1, set to 1 by default\n");
    json = 1;
  }
  m->json_results = json;
  if (echo) std::printf("  JSONResults               %s\n", json ? "yes" : "no");
  return 0;
}
