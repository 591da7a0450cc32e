#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/config.h"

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

}  // namespace

int my_read_int(const char *filename, const char *key, int *value)
{
  FILE *file = std::fopen(filename, "r");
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
  FILE *file = std::fopen(filename, "r");
  if (file == nullptr) return 1;
  size_t key_length = std::strlen(key);
  char piece[250];
  while (std::fgets(piece, sizeof(piece), file) != nullptr) {
    if (!defines_key(piece, key, key_length)) continue;
    const char *v = piece + key_length + 1;
    size_t length = std::strlen(v);
    if (length >= 2) {
      size_t kept = (length < max_len ? length : max_len) - 1;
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
