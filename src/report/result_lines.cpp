/*
 * Builds the lines for factors, level summaries and untested rests, prints each on the screen and
 * appends it to the results file behind the identity prefix. Factors come from h_RES: word 0 is
 * the class's factor count, word 1 the words per number, and the numbers follow from word 2.
 * print_class_factors walks through them and hands each to print_factor, which has it classified
 * before naming the number it divides. A finding is flushed to the screen before its line goes to
 * the file, so a failed write does not hide it.
 */
#include "report/result_lines.h"

#include <cstdio>
#include <cstring>

#include "bignum/decimal.h"
#include "bignum/dn.h"
#include "bignum/result_layout.h"
#include "bignum/verify.h"
#include "driver/version.h"
#include "report/results_file.h"
#include "run/k_range.h"

namespace {

// Room for the identity prefix (at most 109 characters), the longest text
// and the line feed.
constexpr size_t results_line_size = 512;

// A line the results file could not take is on the screen; the process
// still ends with the status that says a file could not be written, and
// the work it reports is not retired.
void append_to_results(mystuff_t *mystuff, const char *line)
{
  // file_error only tells that some write failed, while results_lost goes up by one for each line
  // lost, time stamps included.
  if (append_results_line(mystuff->resultsfile, line) != 0) {
    mystuff->file_error = 1;
    ++mystuff->results_lost;
  }
}

void append_stamp(mystuff_t *mystuff)
{
  char stamp[64];
  format_timestamp_line(stamp, sizeof(stamp));
  append_to_results(mystuff, stamp);
}

}  // namespace

void format_k_range(const mystuff_t *mystuff, char *text, size_t size)
{
  static const struct {
    unsigned long long value;
    char name;
  } units[] = {{1000000000000000ull, 'P'}, {1000000000000ull, 'T'}, {1000000000ull, 'G'}, {1000000ull, 'M'}};
  const k_range_t range = effective_k_range(mystuff->fermat, mystuff->exponent, mystuff->bit_min,
                                            mystuff->bit_max_stage, mystuff->k_min, mystuff->k_max);
  // Tried from the largest unit down, so the first that divides both ends gives the shortest
  // numbers: 2000000000 to 6000000000 becomes "2G to 6G", but 2000000000 to 6500000000 becomes
  // "2000M to 6500M". A lower end of 0 is divisible by every unit, so the upper end alone decides.
  for (const auto &unit : units) {
    if (range.lo % unit.value == 0 && range.hi % unit.value == 0) {
      std::snprintf(text, size, "k range: %llu%c to %llu%c (%d-bit factors)", range.lo / unit.value,
                    unit.name, range.hi / unit.value, unit.name, mystuff->bit_max_stage);
      return;
    }
  }
  std::snprintf(text, size, "k range: %llu to %llu (%d-bit factors)", range.lo, range.hi,
                mystuff->bit_max_stage);
}

void print_result_line(mystuff_t *mystuff, unsigned factorsfound, bool partially_tested)
{
  char prefix[128], range[128], text[320];
  format_identity_prefix(mystuff, prefix, sizeof(prefix));
  format_k_range(mystuff, range, sizeof(range));
  const char *marker = partially_tested ? " (partially tested)" : "";
  if (factorsfound == 0) {
    std::snprintf(text, sizeof(text), "no factor for %s in %s%s [ruzo %s %s]", mystuff->number_name, range,
                  marker, RUZO_VERSION, mystuff->kernelname);
  } else {
    std::snprintf(text, sizeof(text), "found %u factor%s for %s in %s%s [ruzo %s %s]", factorsfound,
                  factorsfound > 1 ? "s" : "", mystuff->number_name, range, marker, RUZO_VERSION,
                  mystuff->kernelname);
  }
  std::printf("%s\n", text);
  std::fflush(stdout);

  // The stamp is a line of its own and has to go in first to stand above the summary it dates. The
  // identity prefix is put only into the file's line.
  if (mystuff->timestamp_in_results == 1) append_stamp(mystuff);
  char line[results_line_size];
  std::snprintf(line, sizeof(line), "%s%s\n", prefix, text);
  append_to_results(mystuff, line);
}

namespace {

// "k range <lo> to <hi> (<b>-bit factors)" or "(<b1> to <b2> bit factors)",
// the k values in full.
int format_levels(char *text, size_t size, k_range_t k, int bit_min, int bit_max)
{
  // A level from 2^70 to 2^71 holds the 71-bit numbers, so the text starts at bit_min + 1: 70 and
  // 71 give "71-bit factors", 70 and 73 give "71 to 73 bit factors". The length is returned so
  // that the caller can append behind it.
  if (bit_min + 1 == bit_max)
    return std::snprintf(text, size, "k range %llu to %llu (%d-bit factors)", k.lo, k.hi, bit_max);
  return std::snprintf(text, size, "k range %llu to %llu (%d to %d bit factors)", k.lo, k.hi, bit_min + 1,
                       bit_max);
}

}  // namespace

void print_untested_line(mystuff_t *mystuff, const untested_rest_t &rest)
{
  char text[320];
  // length adds up what snprintf returns, which is the full length even of a text that was cut.
  // The whole line must therefore fit into text, or the size left, computed as sizeof(text) -
  // length, would wrap round to a huge number.
  int length = std::snprintf(text, sizeof(text),
                             "%s not tested after its factor (StopAfterFactor=%d): ", mystuff->number_name,
                             mystuff->stopafterfactor);
  // A first_class of NUM_CLASSES or more means that no class of the level was left out, and equal
  // rest bounds below mean that no further levels were. The comma is written only when both parts
  // are there.
  if (rest.first_class < NUM_CLASSES) {
    length += std::snprintf(text + length, sizeof(text) - length, "classes %d to %d of ", rest.first_class,
                            NUM_CLASSES - 1);
    length += format_levels(text + length, sizeof(text) - length, rest.level_k, rest.level_bit_min,
                            rest.level_bit_max);
  }
  if (rest.rest_bit_min < rest.rest_bit_max) {
    if (rest.first_class < NUM_CLASSES) length += std::snprintf(text + length, sizeof(text) - length, ", ");
    length += format_levels(text + length, sizeof(text) - length, rest.rest_k, rest.rest_bit_min,
                            rest.rest_bit_max);
  }
  std::snprintf(text + length, sizeof(text) - length, " [ruzo %s]", RUZO_VERSION);
  std::printf("%s\n", text);
  std::fflush(stdout);

  char prefix[128], line[results_line_size];
  format_identity_prefix(mystuff, prefix, sizeof(prefix));
  std::snprintf(line, sizeof(line), "%s%s\n", prefix, text);
  append_to_results(mystuff, line);
}

void factor_number_name(const mystuff_t *mystuff, const factor_kind_t *kind, char *name, size_t size)
{
  // In a Fermat run the factor may divide another number than the run's own, or several at once,
  // so the name comes from the classification.
  if (mystuff->fermat == 1)
    format_fermat_numbers(kind, name, size);
  else
    std::snprintf(name, size, "%s", mystuff->number_name);
}

const char *factor_kind_verb(const factor_kind_t *kind)
{
  return kind->probable_prime ? "has a factor" : "has a composite factor";
}

void print_factor(mystuff_t *mystuff, int factor_index, const char *factor_text)
{
  char prefix[128], line[results_line_size];
  format_identity_prefix(mystuff, prefix, sizeof(prefix));
  // One stamp before the factors of a class.
  if (mystuff->timestamp_in_results == 1 && factor_index == 0) append_stamp(mystuff);

  // From RESULT_FACTOR_SLOTS on, the index is really the class's factor count: with ten slots, 13
  // means 3 not shown. This must return before the classification below, as there is no slot for
  // such an index.
  if (factor_index >= RESULT_FACTOR_SLOTS) {
    const int not_shown = factor_index - RESULT_FACTOR_SLOTS;
    std::printf("%s: %d additional factors not shown\n", mystuff->number_name, not_shown);
    std::fflush(stdout);
    std::snprintf(line, sizeof(line), "%s%s: %d additional factors not shown\n", prefix, mystuff->number_name,
                  not_shown);
    append_to_results(mystuff, line);
    return;
  }

  // Named after the number the host finds it divides; a q that is not a
  // prime is a true divisor but no new prime factor, and says so.
  const factor_kind_t kind = check_reported_factor(mystuff, static_cast<unsigned>(factor_index));
  char number[80];
  factor_number_name(mystuff, &kind, number, sizeof(number));
  const char *has = factor_kind_verb(&kind);
  // The bit level will not be finished: the class stops the assignment.
  const char *marker =
      mystuff->stopafterfactor == 2 && mystuff->class_counter < NUM_TESTED_CLASSES ? "*" : "";

  // A compact progress line is still open.
  if (mystuff->printmode == 1 && factor_index == 0) std::printf("\n");
  std::printf("%s %s: %s\n", number, has, factor_text);
  std::fflush(stdout);
  // The tag goes only into the file. For bit_min 70 and bit_max_stage 71 it begins
  // "[TF:70:71:ruzo", or "[TF:70:71*:ruzo" when the rest of the level is skipped.
  std::snprintf(line, sizeof(line), "%s%s %s: %s [TF:%d:%d%s:ruzo %s %s]\n", prefix, number, has, factor_text,
                mystuff->bit_min, mystuff->bit_max_stage, marker, RUZO_VERSION, mystuff->kernelname);
  append_to_results(mystuff, line);
}

void factor_words(const mystuff_t *mystuff, unsigned index, unsigned *factor)
{
  const unsigned words = mystuff->h_RES[1];
  factor[0] = words;
  // With 3 words per number, factor 2 starts at h_RES[8]. The destination needs words + 1
  // elements, since the length goes in front.
  std::memcpy(factor + 1, mystuff->h_RES + 2 + index * words, words * sizeof(unsigned));
}

unsigned print_class_factors(mystuff_t *mystuff)
{
  const unsigned count = mystuff->h_RES[0];
  const unsigned words = mystuff->h_RES[1];
  if (count == 0) return 0;
  // factor_words relies on this check: a wrong width would make it copy beyond the caller's
  // buffer. The count is still returned, so the caller learns that the class reported factors.
  if (words < 1 || words > RESULT_WIDEST_NUMBER) {
    std::printf("ERROR: %u factors reported with %u words per number, which cannot be read\n", count, words);
    std::fflush(stdout);
    return count;
  }
  const unsigned shown = count < RESULT_FACTOR_SLOTS ? count : RESULT_FACTOR_SLOTS;
  // In slot order from 0, because print_factor ties the time stamp and the line break after an
  // open progress line to index 0.
  for (unsigned i = 0; i < shown; ++i) {
    unsigned factor[DN_WORDS];
    factor_words(mystuff, i, factor);
    char text[DECIMAL_TEXT_SIZE];
    dn_print(factor, text);
    print_factor(mystuff, static_cast<int>(i), text);
  }
  // Passes the count as the index, which selects the "not shown" line, where the null text is not
  // read. Exactly ten factors also get that line, with 0 in it.
  if (count >= RESULT_FACTOR_SLOTS) print_factor(mystuff, static_cast<int>(count), nullptr);
  return count;
}
