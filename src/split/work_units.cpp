/*
 * Cuts one worktodo line into consecutive k pieces and proves the result by reading it back.
 * split_line decodes the line to its effective k range, settles the number and length of the
 * pieces and has piece_line write each as text. pieces_cover_line then decodes those texts the
 * same way as the line itself and walks them in order, so a piece that reads back as a different
 * range is caught. The output vector is already filled when that check fails, so callers must go
 * by the returned bool.
 */
#include "split/work_units.h"

#include <cstdio>

#include "run/k_range.h"
#include "run/mystuff.h"
#include "workqueue/line_bound.h"
#include "workqueue/valid_assignment.h"
#include "workqueue/worktodo_line.h"

namespace {

// Wider than k itself: the count of a full 64-bit range, and the k after its last one, are 2^64
// and would wrap to 0 in 64 bits.
typedef unsigned __int128 k_count_t;

// Holds the fields as written next to the range they amount to; piece_line needs both to tell a
// bit level from a k bound.
struct decoded_line_t {
  assignment_t entry;
  int fermat;
  k_range_t k;
  bool runnable;
};

// False only for a line that cannot be read. An unrunnable line still decodes, with runnable
// false, and its range may be empty (lo above hi), which callers must test.
bool decode(const std::string &line, decoded_line_t *d)
{
  size_t rest;
  if (decode_whole_line(line, &d->entry, &rest) != LINE_OK) return false;
  const assignment_t &e = d->entry;
  d->fermat = e.type == ASSIGNMENT_FERMAT ? 1 : 0;
  d->k = effective_k_range(d->fermat, e.exponent, e.bit_min, e.bit_max, e.k_min, e.k_max);
  d->runnable = valid_assignment(d->fermat, e.exponent, e.bit_min, e.bit_max, e.k_max, 0) != 0;
  return true;
}

std::string text_of(unsigned long long value)
{
  char text[24];
  std::snprintf(text, sizeof text, "%llu", value);
  return text;
}

// The line of k from `lo` to `hi`. The ends of the whole range keep the
// line's own form (a bit level stays a bit level); every other end is a k
// bound, which the reader takes exactly.
std::string piece_line(const decoded_line_t &whole, unsigned long long lo, unsigned long long hi)
{
  const assignment_t &e = whole.entry;
  std::string line = whole.fermat ? "FermatFactor=" : "MMFactor=";
  if (e.assignment_key[0] != '\0') line += std::string(e.assignment_key) + ",";
  line += text_of(e.exponent) + ",";
  // A zero k bound marks an end given as a bit level. A line from bit 70 to 71 cut in three gives
  // "70,k", "k,k" and "k,71".
  line +=
      lo == whole.k.lo && e.k_min == 0 ? text_of(static_cast<unsigned long long>(e.bit_min)) : text_of(lo);
  line += ",";
  line +=
      hi == whole.k.hi && e.k_max == 0 ? text_of(static_cast<unsigned long long>(e.bit_max)) : text_of(hi);
  return line;
}

}  // namespace

bool split_line(const std::string &line, const split_request_t &request, std::vector<std::string> *pieces,
                std::string *error)
{
  decoded_line_t whole;
  if (!decode(line, &whole)) {
    *error = "the line is no MMFactor= or FermatFactor= line that can be read";
    return false;
  }
  // Must come before the count: the unsigned difference of an empty range would wrap to a huge
  // number.
  if (whole.k.lo > whole.k.hi) {
    *error = "the line holds no k";
    return false;
  }
  const k_count_t k_count = static_cast<k_count_t>(whole.k.hi - whole.k.lo) + 1;
  k_count_t wanted = request.pieces;
  if (request.pieces == 0) {
    // Only the tested classes hold raw candidates, so k_count is scaled by their share first. The
    // leading double keeps the division of the class counts from truncating.
    const double by_candidates =
        static_cast<double>(k_count) * NUM_TESTED_CLASSES / NUM_CLASSES / request.candidates;
    // Rounds to the nearest count, 2.6 to 3, but never to 0, which would divide by zero below.
    wanted = by_candidates < 1.5 ? 1 : static_cast<k_count_t>(by_candidates + 0.5);
  }
  // Keeps every piece at least one k long.
  if (wanted > k_count) wanted = k_count;
  // Whole rounds of the classes per piece, where there are enough k.
  const k_count_t unit = k_count / wanted >= NUM_CLASSES ? NUM_CLASSES : 1;
  // With NUM_CLASSES at 4620, 10000 k in two pieces give 5000 each, cut down to 4620; the last
  // piece takes the other 5380.
  const k_count_t length = k_count / wanted / unit * unit;

  pieces->clear();
  k_count_t lo = whole.k.lo;
  const k_count_t first_k_bound = static_cast<k_count_t>(K_VALUE_FROM);
  for (k_count_t i = 0; i < wanted; ++i) {
    k_count_t hi = i + 1 == wanted ? whole.k.hi : lo + length - 1;
    // A piece's end below 1000 would read as a bit level: the piece runs on.
    if (hi < first_k_bound && i + 1 < wanted) continue;
    pieces->push_back(
        piece_line(whole, static_cast<unsigned long long>(lo), static_cast<unsigned long long>(hi)));
    lo = hi + 1;
  }
  return pieces_cover_line(line, *pieces, error);
}

bool pieces_cover_line(const std::string &line, const std::vector<std::string> &pieces, std::string *error)
{
  decoded_line_t whole;
  if (!decode(line, &whole)) {
    *error = "the line cannot be read";
    return false;
  }
  // The k the next piece must start with. For a line of k 1000 to 2999 cut in two it goes 1000,
  // 2000, 3000, and the last value must be one past the line's end.
  k_count_t next = whole.k.lo;
  for (size_t i = 0; i < pieces.size(); ++i) {
    decoded_line_t piece;
    const std::string where = "piece " + std::to_string(i + 1) + " (" + pieces[i] + ")";
    if (!decode(pieces[i], &piece)) {
      *error = where + " cannot be read";
      return false;
    }
    if (piece.fermat != whole.fermat || piece.entry.exponent != whole.entry.exponent) {
      *error = where + " is of another number";
      return false;
    }
    // Compared for equality, so an unrunnable line may be cut, but only into unrunnable pieces.
    if (piece.runnable != whole.runnable) {
      *error = where + (piece.runnable ? " is runnable, the line is not" : " is not runnable");
      return false;
    }
    // An empty piece starting at the right k would otherwise pass the gap test and could move next
    // backwards.
    if (piece.k.lo > piece.k.hi) {
      *error = where + " holds no k";
      return false;
    }
    if (piece.k.lo != next) {
      *error = where + (piece.k.lo > next ? " leaves a gap before it" : " overlaps the piece before it");
      return false;
    }
    if (piece.k.hi > whole.k.hi) {
      *error = where + " reaches past the line's end";
      return false;
    }
    next = static_cast<k_count_t>(piece.k.hi) + 1;
  }
  if (next != static_cast<k_count_t>(whole.k.hi) + 1) {
    *error = pieces.empty() ? "no pieces" : "the pieces end before the line does";
    return false;
  }
  return true;
}
