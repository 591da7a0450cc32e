#include <cstdio>

int main()
{
  std::printf("ruzo v%s (%dbit built)\n\n", "0.28", 64);
  return 0;
}
