/*
 * Turns one line of work text into an assignment, or into a code telling why it gives none. The
 * line is first read whole, then its beginning is copied into a bounded buffer, and one pointer
 * walks that copy through keyword, optional key, exponent and two bounds. The bounds come last
 * because reading them takes the type and exponent. The caller's record is written after the last
 * check, so a line that fails to decode leaves it untouched.
 */
#include "workqueue/worktodo_line.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "workqueue/line_bound.h"

namespace {

// A plain char may be negative, which isspace does not allow, hence the cast.
bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

const char *skip_space(const char *p)
{
  while (*p != '\0' && is_space(*p)) ++p;
  return p;
}

// Two backslashes, "//" or "##"; a single '#' or '/' is not a comment mark.
bool is_comment_mark(const char *p)
{
  return (p[0] == '\\' && p[1] == '\\') || (p[0] == '/' && p[1] == '/') ||
         (p[0] == '#' && p[1] == '#');
}

// Commas up to the end of the text or its first comment mark.
int count_commas(const char *p)
{
  int commas = 0;
  for (; *p != '\0' && !is_comment_mark(p); ++p)
    if (*p == ',') ++commas;
  return commas;
}

struct keyword_t {
  const char *text;
  int type;
};

const keyword_t KEYWORDS[] = {
    {"Factor=", ASSIGNMENT_MERSENNE},
    {"MMFactor=", ASSIGNMENT_DOUBLE_MERSENNE},
    {"FermatFactor=", ASSIGNMENT_FERMAT},
};

// The whole line, line end included, however long it is; false at the end
// of the file.
bool read_whole_line(FILE *file, std::string *text)
{
  text->clear();
  int c;
  // c stays an int so that a byte 0xFF is not taken for EOF.
  while ((c = std::getc(file)) != EOF) {
    text->push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  // A last line without a line end still counts; an empty line holds its '\n' and so is not the
  // end.
  return !text->empty();
}

}  // namespace

int decode_worktodo_line(const char *text, assignment_t *entry, size_t *rest)
{
  const char *p = skip_space(text);
  if (*p == '\0') return LINE_BLANK;
  if (is_comment_mark(p)) return LINE_COMMENT;

  assignment_t decoded{};
  const keyword_t *keyword = nullptr;
  for (const keyword_t &k : KEYWORDS) {
    // Compared at the start of the text only, so "MMFactor=" cannot match "Factor=" and the
    // table's order is free.
    if (strncasecmp(p, k.text, std::strlen(k.text)) == 0) {
      keyword = &k;
      break;
    }
  }
  if (keyword == nullptr) return LINE_NO_KEYWORD;
  decoded.type = keyword->type;
  if (decoded.type == ASSIGNMENT_MERSENNE) return LINE_MERSENNE;

  p = skip_space(p + std::strlen(keyword->text));
  int commas = count_commas(p);
  // Two commas separate exponent, lower and upper bound; a third means a key stands in front.
  if (commas != 2 && commas != 3) return LINE_BAD_FORMAT;
  if (commas == 3) {
    const char *comma = std::strchr(p, ',');
    std::memcpy(decoded.assignment_key, p, comma - p);
    decoded.assignment_key[comma - p] = '\0';
    p = comma + 1;
  }

  p = skip_space(p);
  // strtoul sets errno on overflow but never clears it.
  errno = 0;
  char *end;
  unsigned long exponent = std::strtoul(p, &end, 10);
  if (end == p) return LINE_BAD_FORMAT;
  if (errno != 0 || exponent > 4294967295ul) return LINE_BAD_DATA;
  decoded.exponent = static_cast<unsigned>(exponent);

  const char *field_end = end;
  const char *comma = std::strchr(field_end, ',');
  if (comma == nullptr) return LINE_BAD_FORMAT;
  int rc = read_line_bound(comma + 1, &field_end, decoded.type, decoded.exponent, LOWER_BOUND,
                           &decoded.bit_min, &decoded.k_min);
  if (rc != LINE_OK) return rc;
  comma = std::strchr(field_end, ',');
  if (comma == nullptr) return LINE_BAD_FORMAT;
  rc = read_line_bound(comma + 1, &field_end, decoded.type, decoded.exponent, UPPER_BOUND,
                       &decoded.bit_max, &decoded.k_max);
  if (rc != LINE_OK) return rc;
  if (decoded.bit_min >= decoded.bit_max) return LINE_BAD_DATA;
  // Zero marks a bit level, so k values are compared only when both bounds have one; equal ones
  // pass here.
  if (decoded.k_min != 0 && decoded.k_max != 0 && decoded.k_min > decoded.k_max)
    return LINE_BAD_DATA;

  *rest = static_cast<size_t>(field_end - text);
  *entry = decoded;
  return LINE_OK;
}

int decode_whole_line(const std::string &text, assignment_t *entry, size_t *rest)
{
  *rest = 0;
  size_t length = text.size() - (!text.empty() && text.back() == '\n' ? 1 : 0);
  // Only the first characters are decoded; a longer line is refused, but a
  // blank, comment or faulty beginning still tells what the line is.
  char head[WORKTODO_LINE_MAX + 2];
  // At most 100 characters are copied: 99 and a line end fit whole, and of 150 the first 100 are
  // kept.
  size_t head_length = text.size() < sizeof head - 1 ? text.size() : sizeof head - 1;
  std::memcpy(head, text.data(), head_length);
  head[head_length] = '\0';

  int rc = decode_worktodo_line(head, entry, rest);
  if (rc == LINE_OK && length > WORKTODO_LINE_MAX) return LINE_TOO_LONG;
  return rc;
}

int parse_worktodo_line(FILE *file, assignment_t *entry, worktodo_line_t *line)
{
  line->rest = 0;
  if (!read_whole_line(file, &line->text)) return LINE_END_OF_FILE;
  return decode_whole_line(line->text, entry, &line->rest);
}
