// Short waits of the CPU executor: poll a condition for a while before
// anything sleeps, since what is waited for usually comes within
// microseconds.
#pragma once

#include <chrono>

// Long enough to bridge the host's work between two launches, short enough
// that idle workers soon stop taking CPU time from anyone else.
constexpr std::chrono::microseconds cpu_spin_budget{200};

inline void cpu_relax()
{
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Polls ready() until it holds (true) or the spin budget is spent (false).
template <typename Ready>
bool cpu_spin_until(Ready ready)
{
  const auto deadline = std::chrono::steady_clock::now() + cpu_spin_budget;
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      if (ready()) return true;
      cpu_relax();
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
  }
}
