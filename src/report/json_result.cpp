/*
 * Builds one JSON object as text and appends it, with a line feed, to the JSON results file.
 * Values are turned into JSON text first and then joined to the object in call order; found
 * factors become small objects of the same kind inside an array. format_json_result only returns
 * the string, while print_json_result does the writing and records a failure in mystuff.
 */
#include "report/json_result.h"

#include <cstdio>
#include <ctime>

#include "driver/version.h"
#include "report/report_clock.h"
#include "report/results_file.h"
#include "run/k_range.h"

namespace {

// A JSON string: quotes, backslashes and control characters escaped.
std::string quoted(const char *text)
{
  std::string out = "\"";
  for (const char *p = text; *p != '\0'; ++p) {
    // Where plain char is signed, a UTF-8 byte such as 0xC3 would be negative and pass the test
    // for c < 0x20; as unsigned it is 195 and is copied unchanged.
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof(escape), "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string quoted_number(unsigned long long value) { return "\"" + std::to_string(value) + "\""; }

// The object is built as a sequence of "key":value members.
struct json_object {
  std::string text = "{";
  // The value goes in as it is, so callers pass finished JSON: quoted text, a number, true, null
  // or a nested array. Only the key is quoted here.
  void member(const char *key, const std::string &value)
  {
    // Length 1 is the lone opening brace, so the first member gets no comma.
    if (text.size() > 1) text += ',';
    text += quoted(key) + ":" + value;
  }
  std::string close() const { return text + "}"; }
};

std::string utc_timestamp()
{
  const std::time_t now = report_now();
  std::tm utc;
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

std::string factor_list(const range_result_t *result)
{
  std::string list = "[";
  for (const found_factor_t &factor : result->factors) {
    json_object entry;
    entry.member("q", quoted(factor.q));
    entry.member("k", quoted_number(factor.k));
    entry.member("divides", quoted(factor.divides));
    entry.member("prime", factor.prime ? "true" : "false");
    if (list.size() > 1) list += ',';
    list += entry.close();
  }
  return list + "]";
}

}  // namespace

std::string format_json_result(const mystuff_t *m, const range_result_t *result, unsigned factorsfound,
                               bool complete)
{
  const k_range_t k =
      effective_k_range(m->fermat, m->exponent, m->bit_min, m->bit_max_stage, m->k_min, m->k_max);
  // Sixteen hex digits, two quotes and the terminator take 19 bytes. The text is formed even for
  // an unknown checksum, but then null is written in its place.
  char checksum[24];
  std::snprintf(checksum, sizeof(checksum), "\"%016llx\"", result->checksum.value);

  json_object o;
  o.member("program", quoted(RUZO_NAME));
  o.member("version", quoted(RUZO_VERSION));
  o.member("backend", quoted(RUZO_BACKEND_NAME));
  o.member("device", quoted(m->device_name));
  o.member("kernel", quoted(m->kernelname));
  o.member("number", quoted(m->number_name));
  o.member(m->fermat ? "n" : "p", std::to_string(m->exponent));
  o.member("k_min", quoted_number(k.lo));
  o.member("k_max", quoted_number(k.hi));
  o.member("bit_min", std::to_string(m->bit_min));
  o.member("bit_max", std::to_string(m->bit_max_stage));
  o.member("complete", complete ? "true" : "false");
  o.member("classes_tested", std::to_string(m->class_counter));
  o.member("factor_count", std::to_string(factorsfound));
  o.member("factors", factor_list(result));
  o.member("candidates_tested", result->checksum.known ? quoted_number(result->checksum.tested) : "null");
  o.member("checksum", result->checksum.known ? checksum : "null");
  o.member("sieve_primes", std::to_string(m->gpu_sieve_primes));
  o.member("sieve_size_bits", std::to_string(m->gpu_sieve_size));
  o.member("process_size_bits", std::to_string(m->gpu_sieve_processing_size));
  // An empty id leaves its member out altogether, so a reader must treat the key as optional.
  if (m->v5_user_id[0] != '\0') o.member("user", quoted(m->v5_user_id));
  if (m->computer_id[0] != '\0') o.member("computer", quoted(m->computer_id));
  o.member("time", quoted(utc_timestamp().c_str()));
  if (m->assignment_key[0] != '\0') o.member("assignment_key", quoted(m->assignment_key));
  return o.close();
}

void print_json_result(mystuff_t *mystuff, const range_result_t *result, unsigned factorsfound, bool complete)
{
  if (mystuff->json_results != 1) return;
  const std::string line = format_json_result(mystuff, result, factorsfound, complete) + "\n";
  if (append_results_line(mystuff->jsonresultsfile, line.c_str()) != 0) mystuff->file_error = 1;
}
