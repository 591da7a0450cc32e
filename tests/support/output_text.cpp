#include "support/output_text.h"

#include <regex>

size_t count_of(const std::string &text, const std::string &what)
{
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::vector<int> classes_in(const std::string &out)
{
  std::vector<int> classes;
  static const std::regex progress(R"((^|\n) *(\d+)/4620 \|)");
  for (std::sregex_iterator it(out.begin(), out.end(), progress), end; it != end; ++it)
    classes.push_back(std::stoi((*it)[2]));
  return classes;
}
