#include "bignum/decimal.h"

#include "bignum/dn.h"

void print_dez512(char *text, int512 value)
{
  constexpr int words = 16;
  char digits[DECIMAL_TEXT_SIZE];
  int count = 0;
  bool nonzero = false;
  for (unsigned word : value.w) nonzero |= word != 0;
  if (!nonzero) digits[count++] = '0';
  // Divide by 10 from the top word down until nothing is left; the
  // remainders are the digits, least significant first.
  while (nonzero && count < DECIMAL_TEXT_SIZE - 1) {
    unsigned long long remainder = 0;
    nonzero = false;
    for (int i = words - 1; i >= 0; --i) {
      unsigned long long part = (remainder << 32) | value.w[i];
      value.w[i] = static_cast<unsigned>(part / 10);
      remainder = part % 10;
      nonzero |= value.w[i] != 0;
    }
    digits[count++] = static_cast<char>('0' + remainder);
  }
  for (int i = 0; i < count; ++i) text[i] = digits[count - 1 - i];
  text[count] = '\0';
}

void dn_print(unsigned *a, char *text)
{
  int512 value = {};
  for (unsigned i = 1; i <= a[0] && i <= 16; ++i) value.w[i - 1] = a[i];
  print_dez512(text, value);
}
