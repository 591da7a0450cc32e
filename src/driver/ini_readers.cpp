#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/config.h"
#include "driver/input_file.h"

namespace {

// True when the piece starts with key and "=" directly after it.
bool defines_key(const char *piece, const char *key, size_t key_length)
{
  return std::strncmp(piece, key, key_length) == 0 && piece[key_length] == '=';
}

// Reads a leading decimal number as %d would, anything after it ignored; a
// value beyond the int range is held at its end of the range.
bool read_leading_int(const char *text, int *value)
{
  char *end = nullptr;
  errno = 0;
  long parsed = std::strtol(text, &end, 10);
  if (end == text) return false;
  if (parsed > INT_MAX || (errno == ERANGE && parsed > 0)) parsed = INT_MAX;
  if (parsed < INT_MIN || (errno == ERANGE && parsed < 0)) parsed = INT_MIN;
  *value = static_cast<int>(parsed);
  return true;
}

// A missing file gives every key its default; one that is no regular file
// or is too large is read as if missing (read_config says why).
FILE *open_ini(const char *filename)
{
  int error;
  return open_input_file(filename, INI_FILE_MAX_BYTES, &error);
}

}  // namespace

int my_read_int(const char *filename, const char *key, int *value)
{
  FILE *file = open_ini(filename);
  if (file == nullptr) return 1;
  size_t key_length = std::strlen(key);
  char piece[100];
  while (std::fgets(piece, sizeof(piece), file) != nullptr) {
    if (!defines_key(piece, key, key_length)) continue;
    if (read_leading_int(piece + key_length + 1, value)) {
      std::fclose(file);
      return 0;
    }
  }
  std::fclose(file);
  return 1;
}

int my_read_string(const char *filename, const char *key, char *buffer, unsigned max_len)
{
  if (max_len > 250) max_len = 250;
  FILE *file = open_ini(filename);
  if (file == nullptr) return 1;
  size_t key_length = std::strlen(key);
  char piece[250];
  // A value that fills the piece keeps one character less, as if the piece
  // had ended in its line end: the longest values stay as long as ever.
  const size_t longest = sizeof(piece) - 2 - (key_length + 1);
  while (std::fgets(piece, sizeof(piece), file) != nullptr) {
    if (!defines_key(piece, key, key_length)) continue;
    const char *v = piece + key_length + 1;
    // The line end goes, and a carriage return before it (a file written
    // on Windows); a last line without line end keeps all of its value.
    size_t length = std::strcspn(v, "\n");
    if (length > 0 && v[length - 1] == '\r') --length;
    if (length > longest) length = longest;
    if (length >= 1) {
      size_t kept = length < max_len - 1 ? length : max_len - 1;
      std::memcpy(buffer, v, kept);
      buffer[kept] = '\0';
      std::fclose(file);
      return 0;
    }
    buffer[0] = '\0';
  }
  std::fclose(file);
  return 1;
}
