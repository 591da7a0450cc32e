// Typed-test plumbing: each named member of a family becomes a gtest type
// that carries the function and its name, so a family is one typed test over
// its members and a failure names the member.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <type_traits>

#include "kernels/wide_int.h"

#define RUZO_MEMBER_AS(id, fn)                \
  struct id##_member {                        \
    static constexpr auto function = &fn;     \
    static const char *name() { return #id; } \
  }
#define RUZO_MEMBER(fn) RUZO_MEMBER_AS(fn, fn)

struct member_names {
  template <typename Member>
  static std::string GetName(int)
  {
    return Member::name();
  }
};

template <typename T>
struct words_of;
template <int N>
struct words_of<wide_int<N>> {
  static constexpr int value = N;
};
template <int N>
struct words_of<wide_int<N> *> {
  static constexpr int value = N;
};

// Words of parameter I of a member's function.
template <typename F, int I>
struct param_words;
template <typename R, typename... A, int I>
struct param_words<R (*)(A...), I> {
  static constexpr int value = words_of<std::tuple_element_t<I, std::tuple<A...>>>::value;
};

template <typename Member, int I>
constexpr int param_words_v = param_words<std::remove_cv_t<decltype(Member::function)>, I>::value;
