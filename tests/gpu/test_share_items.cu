// Blocks that share their items with the idle workers of a launch
// (cpu_share_items). CTest runs this program at several worker counts
// (RUZO_CPU_THREADS).
#include "gpu/cpu_block.h"
#include "gpu/cpu_share_items.h"
#include "gpu/cpu_workers.h"
#include "gpu/device.h"
#include "gpu/launch.h"
#include "gpu/runtime.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <numeric>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

unsigned item_value(unsigned block, unsigned item) { return block * 1000003u + item * 7u + 1u; }

// What the items of one block read: it lives in the sharing thread's frame.
struct block_items {
  unsigned *runs;    // per item, counted atomically
  unsigned *values;  // per item, stored plainly
  unsigned block;
  unsigned check;  // must still read block_check(block) in every item
  unsigned *faults;
};

unsigned block_check(unsigned block) { return block * 2654435761u ^ 0x5a5a5a5au; }

void run_item(void *context, unsigned item)
{
  const block_items &items = *static_cast<const block_items *>(context);
  atomicAdd(&items.runs[item], 1u);
  items.values[item] = item_value(items.block, item);
  if (items.check != block_check(items.block)) atomicAdd(items.faults, 1u);
}

// Thread 0 of every block shares counts[b] items; once the call returns,
// every one of them must have run.
__global__ void share_block_items(const unsigned *firsts, const unsigned *counts, unsigned *runs,
                                  unsigned *values, unsigned *faults)
{
  if (threadIdx.x != 0) return;
  const unsigned b = blockIdx.x;
  const block_items items{runs + firsts[b], values + firsts[b], b, block_check(b), faults};
  cpu_share_items(counts[b], run_item, const_cast<block_items *>(&items));
  for (unsigned i = 0; i < counts[b]; ++i)
    if (__atomic_load_n(&items.runs[i], __ATOMIC_RELAXED) != 1) atomicAdd(faults, 1u);
}

TEST(ExecutorSharesItems, EveryItemRunsOnceAndItsWritesReachTheHost)
{
  std::vector<unsigned> many_blocks(40);
  for (unsigned b = 0; b < many_blocks.size(); ++b) many_blocks[b] = b * 37 % 500;
  const struct {
    const char *name;
    unsigned threads;
    std::vector<unsigned> counts;  // items per block
  } cases[] = {
      {"no items", 1, {0}},
      {"one item", 1, {1}},
      {"a few items", 1, {3}},
      {"many items", 1, {5000}},
      {"blocks of unequal counts", 1, {0, 1, 7, 5000, 2, 300}},
      {"more blocks than workers", 1, many_blocks},
      {"blocks of 64 threads", 64, {200, 1, 200}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const unsigned blocks = static_cast<unsigned>(c.counts.size());
    std::vector<unsigned> firsts(blocks, 0);
    std::partial_sum(c.counts.begin(), c.counts.end() - 1, firsts.begin() + 1);
    const unsigned total = std::accumulate(c.counts.begin(), c.counts.end(), 0u);
    std::vector<unsigned> runs(total, 0);
    std::vector<unsigned> values(total, 0);
    unsigned faults = 0;
    RUZO_LAUNCH(share_block_items, blocks, c.threads, 0)(firsts.data(), c.counts.data(),
                                                         runs.data(), values.data(), &faults);
    ASSERT_EQ(gpu_get_last_error(), gpu_success);
    EXPECT_EQ(faults, 0u) << "an item read a stale frame, or the call returned early";
    std::vector<unsigned> expected_values(total);
    for (unsigned b = 0; b < blocks; ++b)
      for (unsigned i = 0; i < c.counts[b]; ++i) expected_values[firsts[b] + i] = item_value(b, i);
    EXPECT_EQ(runs, std::vector<unsigned>(total, 1u));
    EXPECT_EQ(values, expected_values);
  }
}

TEST(ExecutorSharesItems, OutsideALaunchTheCallerRunsEveryItem)
{
  const unsigned count = 50;
  std::vector<unsigned> runs(count, 0);
  std::vector<unsigned> values(count, 0);
  unsigned faults = 0;
  const block_items items{runs.data(), values.data(), 3, block_check(3), &faults};
  cpu_share_items(count, run_item, const_cast<block_items *>(&items));
  EXPECT_EQ(faults, 0u);
  EXPECT_EQ(runs, std::vector<unsigned>(count, 1u));
  for (unsigned i = 0; i < count; ++i) EXPECT_EQ(values[i], item_value(3, i)) << "item " << i;
}

// Thread 0 of every block offers `rounds` small sets of items one after the
// other, so that idle workers keep looking at a slot while its owner closes
// one offer and opens the next. Every item of every round must run exactly
// once before the round's call returns.
__global__ void share_many_rounds(unsigned rounds, unsigned *faults)
{
  if (threadIdx.x != 0) return;
  unsigned runs[8], values[8];
  for (unsigned round = 0; round < rounds; ++round) {
    const unsigned count = 2 + (round + blockIdx.x) % 7;
    for (unsigned i = 0; i < count; ++i) runs[i] = values[i] = 0;
    const unsigned key = blockIdx.x * rounds + round;
    const block_items items{runs, values, key, block_check(key), faults};
    cpu_share_items(count, run_item, const_cast<block_items *>(&items));
    for (unsigned i = 0; i < count; ++i)
      if (__atomic_load_n(&runs[i], __ATOMIC_RELAXED) != 1 || values[i] != item_value(key, i))
        atomicAdd(faults, 1u);
  }
}

TEST(ExecutorSharesItems, OffersFollowingEachOtherNeverMixUp)
{
  for (unsigned blocks : {1u, 2u}) {
    SCOPED_TRACE(std::to_string(blocks) + " blocks");
    unsigned faults = 0;
    RUZO_LAUNCH(share_many_rounds, blocks, 1, 0)(20000u, &faults);
    ASSERT_EQ(gpu_get_last_error(), gpu_success);
    EXPECT_EQ(faults, 0u) << "an item ran twice, in the wrong offer, or after its call returned";
  }
}

// Items that note the thread they run on, and wait until enough threads
// have run some: the blocks' own workers and at least one idle one. The wait has a generous bound so that a fault fails
// the test rather than hanging it; on time it never runs out.
struct thread_census {
  std::mutex mutex;
  std::set<std::thread::id> threads;
  size_t wanted;
  std::chrono::steady_clock::time_point give_up;
};

void note_thread(void *context, unsigned)
{
  thread_census &census = *static_cast<thread_census *>(context);
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(census.mutex);
      census.threads.insert(std::this_thread::get_id());
      if (census.threads.size() >= census.wanted) return;
    }
    if (std::chrono::steady_clock::now() > census.give_up) return;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
}

__global__ void share_noted_items(thread_census *census, unsigned items)
{
  cpu_share_items(items, note_thread, census);
}

TEST(ExecutorSharesItems, IdleWorkersJoinTheBlocksStillRunning)
{
  const size_t workers = static_cast<size_t>(cpu_worker_count());
  for (unsigned blocks : {1u, 2u, 4u}) {
    for (unsigned items : {2u, 64u}) {
      SCOPED_TRACE(std::to_string(blocks) + " blocks of " + std::to_string(items) + " items");
      thread_census census;
      // With one worker the caller runs every item itself.
      census.wanted = workers == 1 ? 1 : std::min<size_t>(workers, blocks + 1);
      census.give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      RUZO_LAUNCH(share_noted_items, blocks, 1, 0)(&census, items);
      ASSERT_EQ(gpu_get_last_error(), gpu_success);
      if (workers == 1) EXPECT_EQ(census.threads.size(), 1u);
      else EXPECT_GE(census.threads.size(), census.wanted);
    }
  }
}

// Every block notes whether its launch still had blocks to take. Block 0 is
// in the first take, and the others wait until it has looked, so that they
// cannot have taken every block before; the blocks of the last take find
// none left.
__global__ void note_blocks_to_take(unsigned *blocks_left, unsigned *block0_looked)
{
  if (blockIdx.x == 0) {
    blocks_left[0] = cpu_launch_has_blocks_to_take();
    __atomic_store_n(block0_looked, 1u, __ATOMIC_RELEASE);
    return;
  }
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (__atomic_load_n(block0_looked, __ATOMIC_ACQUIRE) == 0 &&
         std::chrono::steady_clock::now() < give_up)
    std::this_thread::yield();
  blocks_left[blockIdx.x] = cpu_launch_has_blocks_to_take();
}

TEST(ExecutorSharesItems, BlocksSeeWhetherTheirLaunchHasBlocksToTake)
{
  constexpr unsigned blocks = 64;
  std::vector<unsigned> blocks_left(blocks, 2);
  unsigned block0_looked = 0;
  RUZO_LAUNCH(note_blocks_to_take, blocks, 1, 0)(blocks_left.data(), &block0_looked);
  ASSERT_EQ(gpu_get_last_error(), gpu_success);
  EXPECT_EQ(blocks_left[0], 1u);
  EXPECT_NE(std::count(blocks_left.begin(), blocks_left.end(), 0u), 0);
  EXPECT_EQ(std::count(blocks_left.begin(), blocks_left.end(), 2u), 0) << "a block that never ran";
  EXPECT_FALSE(cpu_launch_has_blocks_to_take()) << "outside a launch";
}

}  // namespace
