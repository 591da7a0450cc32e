// Reading what the binary printed.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// How often `what` occurs in `text`.
size_t count_of(const std::string &text, const std::string &what);
// The class numbers of the progress lines in the default format.
std::vector<int> classes_in(const std::string &out);
