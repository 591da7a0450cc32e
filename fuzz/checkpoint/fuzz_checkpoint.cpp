// The checkpoint reader over arbitrary files. The first byte says whether
// the run is a Fermat one and whether -nocheck is given; the run itself is
// taken from the file's own header where that names a runnable assignment,
// so that the fuzzer reaches the numbers and the checksum.
//
// A file the reader accepts must hold, as written, the class and factor
// count it returns, both in range, and the candidates done it returns
// before the colon; without -nocheck it must be exactly the file the writer
// makes for them. What the writer makes is read back.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "run/checkpoint.h"
#include "run/mystuff.h"
#include "workqueue/valid_assignment.h"

namespace {

struct run_t {
  int fermat;
  unsigned exponent;
  int bit_min, bit_max_stage;
  unsigned long long k_min, k_max;
};

run_t run_named_by(const std::string &text, int fermat)
{
  run_t run{fermat, 61, 96, 97, 0, 0};
  if (fermat) run = {1, 40, 64, 65, 0, 0};
  run_t named{fermat, 0, 0, 0, 0, 0};
  if (std::sscanf(text.c_str(), "%u %d %d %llu %llu", &named.exponent, &named.bit_min, &named.bit_max_stage,
                  &named.k_min, &named.k_max) == 5 &&
      named.bit_min < named.bit_max_stage &&
      valid_assignment(fermat, named.exponent, named.bit_min, named.bit_max_stage, named.k_max, 0) &&
      (named.k_max == 0 || named.k_min <= named.k_max))
    run = named;
  return run;
}

// The number at text (as strtoll reads it, leading white space included),
// or false when there is none.
bool number_at(const char **text, long long *value)
{
  char *end;
  errno = 0;
  *value = std::strtoll(*text, &end, 10);
  if (end == *text || errno != 0) return false;
  *text = end;
  return true;
}

int read(const run_t &r, int nocheck, int *class_index, int *factors, unsigned long long *done)
{
  return checkpoint_read(r.fermat, r.exponent, r.bit_min, r.bit_max_stage, r.k_min, r.k_max, nocheck,
                         class_index, factors, done);
}

void write(const run_t &r, int class_index, int factors, unsigned long long done)
{
  checkpoint_write(r.fermat, r.exponent, r.bit_min, r.bit_max_stage, r.k_min, r.k_max, class_index, factors,
                   done);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  if (size == 0) return 0;
  const int fermat = data[0] & 1;
  const int nocheck = data[0] >> 1 & 1;
  const std::string content(reinterpret_cast<const char *>(data) + 1, size - 1);
  const run_t run = run_named_by(content, fermat);
  const char *name = fermat ? "F" : "M";
  const std::string file = name + std::to_string(run.exponent) + ".ckp";
  fuzz_write_file(file.c_str(), content);

  int class_index = 12345, factors = 12345;
  unsigned long long done = 12345;
  if (read(run, nocheck, &class_index, &factors, &done) == 0) {
    FUZZ_CHECK(class_index == -1 && factors == 0 && done == 0);
  } else {
    // A position inside a class is named, as written, before the colon.
    if (done != 0) {
      const std::string named = " in-class " + std::to_string(done) + ":";
      FUZZ_CHECK(content.find(named) == content.find(':') + 1 - named.size());
    }
    FUZZ_CHECK(class_index >= 0 && class_index < NUM_CLASSES && factors >= 0);
    // The two numbers behind the header are the ones returned.
    const char *numbers = std::strchr(content.c_str(), ':');
    FUZZ_CHECK(numbers != nullptr);
    ++numbers;
    long long stored_class, stored_factors;
    FUZZ_CHECK(number_at(&numbers, &stored_class) && stored_class == class_index);
    FUZZ_CHECK(number_at(&numbers, &stored_factors) && stored_factors == factors);
    if (!nocheck) {
      write(run, class_index, factors, done);
      FUZZ_CHECK(fuzz_read_file(file.c_str()) == content);
    }
  }

  // Whatever was there, a written checkpoint reads back.
  // A class late enough that tested classes precede it, so that the count
  // (at most 255) is one they can report.
  const int written_class = NUM_CLASSES - 1 - static_cast<int>(size % 1000);
  const int written_factors = static_cast<int>(data[size - 1]);
  write(run, written_class, written_factors, 0);
  FUZZ_CHECK(!fuzz_file_exists((file + ".tmp").c_str()));
  FUZZ_CHECK(read(run, 0, &class_index, &factors, &done) == 1);
  FUZZ_CHECK(class_index == written_class && factors == written_factors && done == 0);
  return 0;
}
