/*
 * Searches text already captured from the binary, by substring and line by line for progress
 * lines.
 */
#include "support/output_text.h"

#include <cctype>

size_t count_of(const std::string &text, const std::string &what)
{
  size_t n = 0;
  // Stepping on by one, not by the length of `what`, counts overlapping hits: "aa" occurs twice in
  // "aaa".
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A progress line in the default format begins with its class number,
// right-aligned, and "/4620 |".
std::vector<int> classes_in(const std::string &out)
{
  static const std::string after_number = "/4620 |";
  std::vector<int> classes;
  for (size_t line = 0; line < out.size();) {
    size_t end = out.find('\n', line);
    if (end == std::string::npos) end = out.size();
    size_t number = line;
    while (number < end && out[number] == ' ') ++number;
    size_t number_end = number;
    while (number_end < end && std::isdigit(static_cast<unsigned char>(out[number_end]))) ++number_end;
    // The marker must follow the digits directly: "  12/4620 |" gives 12, and a line without
    // leading digits is passed over.
    if (number_end > number && out.compare(number_end, after_number.size(), after_number) == 0)
      classes.push_back(std::stoi(out.substr(number, number_end - number)));
    line = end + 1;
  }
  return classes;
}
