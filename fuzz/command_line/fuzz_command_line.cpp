// The command line: the input, split at NUL bytes, is the argument list.
// Its outcome, device number and settings are compared with a plain
// reading of the rules written out here, numbers checked digit by digit.
// --timertest is left out: it runs for ten seconds.
#include <cctype>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "driver/command_line.h"
#include "fuzz_support.h"
#include "run/mystuff.h"

namespace {

// strtol's reading in base 10, accepted only when it takes the whole
// argument and fits an int: white space, a sign, digits; "" is 0.
bool whole_int(const std::string &text, int *value)
{
  size_t at = 0;
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  if (at == text.size()) {
    // No digits: strtol consumes nothing, which is the whole argument only when it is empty.
    if (!text.empty()) return false;
    *value = 0;
    return true;
  }
  long long magnitude = 0;
  for (; at < text.size(); ++at) {
    if (!std::isdigit(static_cast<unsigned char>(text[at]))) return false;
    magnitude = magnitude * 10 + (text[at] - '0');
    if (magnitude > 1ll << 32) return false;
  }
  const long long signed_value = negative ? -magnitude : magnitude;
  if (signed_value < INT_MIN || signed_value > INT_MAX) return false;
  *value = static_cast<int>(signed_value);
  return true;
}

struct expected_t {
  command_line_action_t action = command_line_run;
  int device = 0;
  int verbosity = 1;
  int nocheck = 0;
  int worker_threads = 0;
};

expected_t expected_for(const std::vector<std::string> &args)
{
  expected_t e;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &arg = args[i];
    if (arg == "-h" || arg == "--help" || arg == "--version") {
      e.action = command_line_exit;
      return e;
    }
    if (arg == "-d" || arg == "-v" || arg == "-t") {
      int value;
      if (i + 1 >= args.size() || !whole_int(args[++i], &value) ||
          (arg == "-t" && (value < 1 || value > 4096))) {
        e.action = command_line_fail;
        return e;
      }
      if (arg == "-d") {
        e.device = value;
      } else if (arg == "-t") {
        e.worker_threads = value;
      } else {
        e.verbosity = value > 3 && value != 88 ? 3 : value < 0 ? 0 : value;
      }
    } else if (arg == "-nocheck") {
      e.nocheck = 1;
    } else if (arg == "-st" || arg == "--selftest") {
      if (e.action != command_line_selftest_long) e.action = command_line_selftest;
    } else if (arg == "-st2" || arg == "--selftest=long") {
      e.action = command_line_selftest_long;
    } else if (arg == "-e" || arg == "--estimate") {
      e.action = command_line_estimate;
    } else if (arg != "-gs") {
      e.action = command_line_fail;
      return e;
    }
  }
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  std::vector<std::string> args;
  const std::string input(reinterpret_cast<const char *>(data), size);
  for (size_t at = 0; at <= input.size() && args.size() < 64;) {
    size_t end = input.find('\0', at);
    if (end == std::string::npos) end = input.size();
    args.push_back(input.substr(at, end - at));
    at = end + 1;
  }
  if (size == 0) args.clear();
  for (const std::string &arg : args)
    if (arg == "--timertest") return 0;

  std::vector<char *> argv;
  std::string program = "ruzo";
  argv.push_back(program.data());
  for (std::string &arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  mystuff_t m;
  mystuff_init(&m);
  int device = 0, worker_threads = 0;
  const command_line_action_t action =
      parse_command_line(static_cast<int>(argv.size() - 1), argv.data(), &m, &device, &worker_threads);

  const expected_t e = expected_for(args);
  FUZZ_CHECK(action == e.action);
  if (action == command_line_run || action == command_line_selftest || action == command_line_selftest_long ||
      action == command_line_estimate) {
    FUZZ_CHECK(device == e.device);
    FUZZ_CHECK(m.verbosity == e.verbosity);
    FUZZ_CHECK(m.nocheck == e.nocheck);
    FUZZ_CHECK(worker_threads == e.worker_threads);
    FUZZ_CHECK(m.gpu_sieving == 1);
  }
  return 0;
}
