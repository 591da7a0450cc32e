// Work units: one worktodo line cut into lines that together cover its k
// range exactly once, for volunteers or people who share a range.
#pragma once

#include <string>
#include <vector>

struct split_request_t {
  // Exactly one of these is above 0: the number of pieces, or the raw
  // candidates (tested k, before the sieve) a piece should have about.
  unsigned long long pieces;
  double candidates;
};

// Cuts `line` into pieces, each but the last a multiple of 4620 k where the
// range has that many k per piece, and checks them with
// pieces_cover_line. Returns true with the lines (without line ends), or
// false with the reason.
bool split_line(const std::string &line, const split_request_t &request, std::vector<std::string> *pieces,
                std::string *error);

// True when the pieces, read as the worktodo reader reads them, are
// runnable where the line is and cover its k range in order with no gap and
// no overlap; otherwise false with the first fault.
bool pieces_cover_line(const std::string &line, const std::vector<std::string> &pieces, std::string *error);
