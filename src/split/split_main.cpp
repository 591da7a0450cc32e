// ruzo-split: cuts a worktodo line into work units that cover its k range
// exactly once (checked before anything is written).
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "split/work_units.h"

namespace {

void usage()
{
  std::fprintf(
      stderr,
      "Usage: ruzo-split (-n <pieces> | -c <candidates> | -H <hours> -r <rate>) [-o <prefix>] <line>\n"
      "  -n <pieces>      cut the line's k range into this many pieces\n"
      "  -c <candidates>  pieces of about this many raw candidates (k of the tested classes)\n"
      "  -H <hours>       pieces of about this many hours at\n"
      "  -r <rate>        this raw rate, in millions of candidates per second (as the progress\n"
      "                   line shows it)\n"
      "  -o <prefix>      one worktodo file per piece, <prefix>0001.txt and on; without it\n"
      "                   every piece goes to standard output, as one worktodo file\n"
      "Each piece but the last holds a multiple of 4620 k where the range has that many per piece.\n");
}

// Succeeds only when strtod consumed the whole text: empty text leaves end at text, and "5x"
// leaves end at the x. NaN fails the comparison with 0. The parsed number lands in *value even
// when the result is false, so callers must test the result first.
bool positive_number(const char *text, double *value)
{
  char *end;
  // strtod sets errno on a range error but does not clear it on success, so an older error would
  // make a good number look bad.
  errno = 0;
  *value = std::strtod(text, &end);
  return end != text && *end == '\0' && errno == 0 && *value > 0;
}

// Four digits are a minimum width: index 7 gives 0007, index 12345 keeps all five digits.
std::string file_name(const std::string &prefix, size_t index)
{
  char number[24];
  std::snprintf(number, sizeof number, "%04zu", index);
  return prefix + number + ".txt";
}

}  // namespace

int main(int argc, char **argv)
{
  split_request_t request = {0, 0.0};
  double hours = 0.0, rate = 0.0;
  const char *prefix = nullptr, *line = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    double value;
    // Tested once for every option with a value, so the branches below can step to argv[++i]
    // without a bounds check of their own.
    if ((option == "-n" || option == "-c" || option == "-H" || option == "-r" || option == "-o") &&
        i + 1 >= argc) {
      std::fprintf(stderr, "ERROR: option \"%s\" needs a value\n", argv[i]);
      return 1;
    }
    if (option == "-o") {
      prefix = argv[++i];
    } else if (option == "-n" || option == "-c" || option == "-H" || option == "-r") {
      // The step moves i to the value, so the message takes the value from argv[i] and the name
      // from the saved option. A piece count must survive the round trip through an integer: 1e3
      // passes as 1000, 2.5 becomes 2 and is refused.
      if (!positive_number(argv[++i], &value) ||
          (option == "-n" && value != static_cast<double>(static_cast<unsigned long long>(value)))) {
        std::fprintf(stderr, "ERROR: can't parse \"%s\" for option \"%s\"\n", argv[i], option.c_str());
        return 1;
      }
      if (option == "-n") request.pieces = static_cast<unsigned long long>(value);
      if (option == "-c") request.candidates = value;
      if (option == "-H") hours = value;
      if (option == "-r") rate = value;
    } else if (line == nullptr && option[0] != '-') {
      line = argv[i];
    } else {
      usage();
      return 1;
    }
  }
  // Both start at 0 and only positive values are accepted, so "above 0" means "given" here and in
  // the tests below.
  if ((hours > 0) != (rate > 0)) {
    std::fprintf(stderr, "ERROR: options \"-H\" and \"-r\" go together\n");
    return 1;
  }
  // For example, 2 hours at rate 500 make 2 * 3600 * 500 * 1e6 = 3.6e12 candidates per piece.
  if (hours > 0) request.candidates = hours * 3600.0 * rate * 1e6;
  // The equality holds when both sizes are given or neither is.
  if (line == nullptr || (request.pieces > 0) == (request.candidates > 0)) {
    usage();
    return 1;
  }

  std::vector<std::string> pieces;
  std::string error;
  if (!split_line(line, request, &pieces, &error)) {
    std::fprintf(stderr, "ERROR: %s\n", error.c_str());
    return 1;
  }
  if (prefix == nullptr) {
    for (const std::string &piece : pieces) std::printf("%s\n", piece.c_str());
  } else {
    // All or none: no file is written over, and none before all names are free.
    for (size_t i = 1; i <= pieces.size(); ++i) {
      struct stat existing;
      // lstat sees a symbolic link itself, so a dangling link also counts as a taken name.
      if (lstat(file_name(prefix, i).c_str(), &existing) == 0) {
        std::fprintf(stderr, "ERROR: \"%s\" exists; no file written\n", file_name(prefix, i).c_str());
        return 1;
      }
    }
    for (size_t i = 1; i <= pieces.size(); ++i) {
      // The "x" makes the open fail if the name has appeared since the check above.
      FILE *file = std::fopen(file_name(prefix, i).c_str(), "wx");
      const bool written = file != nullptr && std::fprintf(file, "%s\n", pieces[i - 1].c_str()) > 0;
      // fclose stands before the test of written so that an opened file is closed even after a
      // failed print; it also reports errors of the buffered data, which fprintf may not have
      // seen.
      if (file == nullptr || std::fclose(file) != 0 || !written) {
        std::fprintf(stderr, "ERROR: can't write \"%s\" (%s)\n", file_name(prefix, i).c_str(),
                     std::strerror(errno));
        return 1;
      }
    }
  }
  // Goes to standard error, which keeps standard output a plain worktodo file.
  std::fprintf(stderr, "%zu piece%s, checked: together they hold every k of the line once\n", pieces.size(),
               pieces.size() == 1 ? "" : "s");
  return 0;
}
