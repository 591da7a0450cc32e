// Each worker of a launch has a slot in which the block it runs offers its
// items. The owner and the workers without a block claim chunks of them from
// the slot's claim word, and the owner returns once the items the others
// claimed are finished too.
#include "gpu/cpu_share_items.h"

#include "gpu/cpu_item_helpers.h"
#include "gpu/cpu_spin.h"
#include "gpu/cpu_worker_pool.h"
#include "gpu/cpu_workers.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// A claim takes a share of the items still unclaimed, so a claim word is
// touched a few dozen times per offer however short the items are, while
// the last claims are single items that even out the end.
constexpr unsigned claims_per_worker = 2;

using item_body = void (*)(void *, unsigned);

// The claim word holds the offer's item count in its high half and the next
// unclaimed item in its low half, so a taker judges a claim from the word
// alone: a word whose items are all claimed is never claimed from, and the
// owner opens a new offer only after that. The body and context are read
// after a successful claim, which keeps the offer open until the chunk is
// counted as finished.
struct alignas(64) share_slot {
  std::atomic<uint64_t> claim{0};
  std::atomic<item_body> run{nullptr};
  std::atomic<void *> context{nullptr};
  // Items that others claimed and finished; on a line of its own, as the
  // claim word is busy while takers finish their chunks.
  alignas(64) std::atomic<unsigned> helped{0};
};

struct share_board {
  const int workers = cpu_worker_count();
  const unsigned claim_divisor = claims_per_worker * static_cast<unsigned>(workers);
  const std::unique_ptr<share_slot[]> slots{new share_slot[workers]};
  alignas(64) std::atomic<unsigned> events{0};
  std::atomic<int> sleepers{0};
  std::mutex mutex;
  std::condition_variable wake;
};

share_board &board()
{
  static share_board shared;
  return shared;
}

// The slot the blocks on this thread offer their items in; null outside a
// launch, with one worker, and while an offer of this thread is open.
__thread share_slot *own_slot;

unsigned next_item(uint64_t claim) { return static_cast<unsigned>(claim); }
unsigned item_count(uint64_t claim) { return static_cast<unsigned>(claim >> 32); }

unsigned claim_size(unsigned left) { return std::max(1u, left / board().claim_divisor); }

void run_inline(unsigned items, item_body run, void *context)
{
  for (unsigned item = 0; item < items; ++item) run(context, item);
}

void open_offer(share_slot &slot, unsigned items, item_body run, void *context)
{
  slot.run.store(run, std::memory_order_relaxed);
  slot.context.store(context, std::memory_order_relaxed);
  slot.helped.store(0, std::memory_order_relaxed);
  slot.claim.store(uint64_t{items} << 32, std::memory_order_release);
  cpu_items_announce();
  cpu_worker_pool_wake();
}

// Claims and runs chunks until none is left; returns how many items it ran.
unsigned run_own_claims(share_slot &slot, unsigned items, item_body run, void *context)
{
  unsigned ran = 0;
  uint64_t claim = slot.claim.load(std::memory_order_relaxed);
  for (;;) {
    const unsigned first = next_item(claim);
    if (first >= items) return ran;
    const unsigned take = claim_size(items - first);
    if (!slot.claim.compare_exchange_weak(claim, claim + take, std::memory_order_relaxed)) continue;
    for (unsigned item = first; item < first + take; ++item) run(context, item);
    ran += take;
    claim = slot.claim.load(std::memory_order_relaxed);
  }
}

}  // namespace

void cpu_share_items(unsigned items, item_body run, void *context)
{
  share_slot *const slot = own_slot;
  if (slot == nullptr || items < 2) {
    run_inline(items, run, context);
    return;
  }
  own_slot = nullptr;  // an item that shares items of its own runs them itself
  open_offer(*slot, items, run, context);
  const unsigned by_others = items - run_own_claims(*slot, items, run, context);
  // The others' chunks are short: wait for them rather than sleep.
  auto finished = [&] { return slot->helped.load(std::memory_order_acquire) == by_others; };
  while (!cpu_spin_until(finished)) std::this_thread::yield();
  own_slot = slot;
}

void cpu_items_join(int worker)
{
  share_board &shared = board();
  own_slot = shared.workers > 1 ? &shared.slots[worker] : nullptr;
}

void cpu_items_leave() { own_slot = nullptr; }

bool cpu_items_help(int worker)
{
  share_board &shared = board();
  for (int i = 1; i <= shared.workers; ++i) {
    share_slot &slot = shared.slots[(worker + i) % shared.workers];
    uint64_t claim = slot.claim.load(std::memory_order_acquire);
    for (;;) {
      const unsigned first = next_item(claim);
      const unsigned items = item_count(claim);
      if (first >= items) break;
      const unsigned take = claim_size(items - first);
      if (!slot.claim.compare_exchange_weak(claim, claim + take, std::memory_order_acquire))
        continue;
      // The offer stays open until this chunk is counted as finished.
      const item_body run = slot.run.load(std::memory_order_relaxed);
      void *const context = slot.context.load(std::memory_order_relaxed);
      for (unsigned item = first; item < first + take; ++item) run(context, item);
      slot.helped.fetch_add(take, std::memory_order_release);
      return true;
    }
  }
  return false;
}

unsigned cpu_items_events() { return board().events.load(); }

void cpu_items_announce()
{
  share_board &shared = board();
  shared.events.fetch_add(1);
  // Counting before the last look (in cpu_items_wait) pairs with counting
  // the event before looking for sleepers: one of the two sees the other.
  if (shared.sleepers.load() == 0) return;
  { std::lock_guard<std::mutex> lock(shared.mutex); }
  shared.wake.notify_all();
}

void cpu_items_wait(unsigned seen)
{
  share_board &shared = board();
  auto changed = [&] { return shared.events.load() != seen; };
  if (cpu_spin_until(changed)) return;
  std::unique_lock<std::mutex> lock(shared.mutex);
  shared.sleepers.fetch_add(1);
  shared.wake.wait(lock, changed);
  shared.sleepers.fetch_sub(1);
}
