// The signals that ask a run to stop, as parameters of the tests that send
// them.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <ostream>
#include <string>

struct stop_signal {
  int number;
  const char *name;  // as the binary names it
};

inline void PrintTo(const stop_signal &s, std::ostream *os) { *os << s.name; }

// The test's name for it.
inline std::string stop_signal_name(const testing::TestParamInfo<stop_signal> &info)
{
  return info.param.name;
}

inline const stop_signal sigint{SIGINT, "SIGINT"}, sigterm{SIGTERM, "SIGTERM"}, sighup{SIGHUP, "SIGHUP"};
