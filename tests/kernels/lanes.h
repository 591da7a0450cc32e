// Running a family's check on the plain word and on the lane word: operand
// sets drawn one at a time go through the named member, and eight at a time,
// one per lane, through the family template on lane words. Every lane must
// give the member's value on its own operands, and every value passes the
// family's check against GMP.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <tuple>
#include <utility>

#include "kernels/lane_word.h"

// Lane i of a lane result.
template <int N>
wide_int<N> lane_value(const wide_int<N, lane_word> &x, int i)
{
  return lane_of(x, i);
}
inline unsigned lane_value(lane_word x, int i) { return x.lane(i); }
inline float lane_value(lane_real x, int i) { return x.lane(i); }

// A lane result against the plain word's: the same words, the same float
// bits, or for a comparison a lane mask of all ones or zero.
template <int N>
bool same_value(const wide_int<N> &lane, const wide_int<N> &plain)
{
  return std::memcmp(lane.w, plain.w, sizeof lane.w) == 0;
}
inline bool same_value(unsigned lane_mask, bool plain) { return lane_mask == (plain ? ~0u : 0u); }
inline bool same_value(float lane, float plain) { return std::memcmp(&lane, &plain, sizeof lane) == 0; }

// Element I of eight operand sets as one lane operand.
template <size_t I, typename Set>
auto pack_element(const std::array<Set, word_lanes> &sets)
{
  std::tuple_element_t<I, Set> lanes[word_lanes];
  for (int i = 0; i < word_lanes; ++i) lanes[i] = std::get<I>(sets[i]);
  return pack_lanes(lanes);
}

template <typename Set, size_t... I>
auto pack_sets(const std::array<Set, word_lanes> &sets, std::index_sequence<I...>)
{
  return std::make_tuple(pack_element<I>(sets)...);
}

// rounds operand sets from draw() (a tuple of wide_int) through plain, then
// as many through lanes, eight per call; check(value, operands...) asserts a
// value against GMP. Stops at the first fatal failure.
template <typename Draw, typename Plain, typename Lanes, typename Check>
void check_plain_and_lanes(int rounds, Draw draw, Plain plain, Lanes lanes, Check check)
{
  for (int round = 0; round < rounds; ++round) {
    const auto set = draw();
    std::apply([&](const auto &...operands) { check(plain(operands...), operands...); }, set);
    if (::testing::Test::HasFatalFailure()) return;
  }
  using set_type = decltype(draw());
  for (int batch = 0; batch < rounds / word_lanes; ++batch) {
    std::array<set_type, word_lanes> sets;
    for (set_type &set : sets) set = draw();
    const auto packed = pack_sets(sets, std::make_index_sequence<std::tuple_size_v<set_type>>{});
    const auto result = std::apply(lanes, packed);
    for (int i = 0; i < word_lanes; ++i) {
      std::apply(
          [&](const auto &...operands) {
            const auto expected = plain(operands...);
            ASSERT_TRUE(same_value(lane_value(result, i), expected)) << "lane " << i << " of batch " << batch;
            check(expected, operands...);
          },
          sets[i]);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}
