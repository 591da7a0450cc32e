#include "gpu/cpu_worker_pool.h"

#include "gpu/cpu_workers.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Long enough to bridge the host's work between two launches, short enough
// that idle workers soon stop taking CPU time from anyone else.
constexpr std::chrono::microseconds spin_budget{200};

inline void cpu_relax()
{
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Polls ready() until it holds or the spin budget is spent.
template <typename Ready>
bool spin_until(Ready ready)
{
  const auto deadline = std::chrono::steady_clock::now() + spin_budget;
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      if (ready()) return true;
      cpu_relax();
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
  }
}

// A launch is announced by one word: its generation, whether it is still
// open to workers, and how many threads may take part (a worker whose index
// is not below that leaves it alone). One word, so it is read consistently.
constexpr uint64_t participant_bits = 16;
constexpr uint64_t participant_mask = (uint64_t{1} << participant_bits) - 1;
constexpr uint64_t closed_bit = uint64_t{1} << participant_bits;
constexpr uint64_t generation_shift = participant_bits + 1;

// The launching thread runs the task too and never waits for a worker that
// has not joined: when its own task returns, the work is all taken, so it
// closes the launch and waits only for the workers still inside the task.
struct worker_pool {
  void (*task)(void *) = nullptr;
  void *context = nullptr;
  std::atomic<uint64_t> ticket{0};
  std::atomic<int> inside{0};  // workers that joined the open launch
  std::atomic<int> sleepers{0};
  std::atomic<bool> host_waiting{false};
  std::atomic<bool> stopping{false};
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable done;
  std::vector<std::thread> threads;

  explicit worker_pool(int pool_threads);
  ~worker_pool();
};

// Waits for a ticket other than `seen`, or for the pool to stop.
uint64_t next_ticket(worker_pool &pool, uint64_t seen)
{
  auto changed = [&] {
    return pool.ticket.load(std::memory_order_acquire) != seen || pool.stopping.load();
  };
  if (!spin_until(changed)) {
    // Announcing the sleep before the last look pairs with the launch storing
    // its ticket before it looks for sleepers: one of the two sees the other.
    std::unique_lock<std::mutex> lock(pool.mutex);
    pool.sleepers.fetch_add(1);
    pool.wake.wait(lock, changed);
    pool.sleepers.fetch_sub(1);
  }
  return pool.ticket.load(std::memory_order_acquire);
}

void work(worker_pool &pool, int index)
{
  uint64_t seen = 0;
  for (;;) {
    const uint64_t ticket = next_ticket(pool, seen);
    if (pool.stopping.load()) return;
    seen = ticket;
    if ((ticket & closed_bit) || static_cast<uint64_t>(index) >= (ticket & participant_mask))
      continue;
    // Joining before the second look pairs with the launch closing before
    // it counts who is inside: a worker that sees the launch still open is
    // waited for, and one that sees it closed leaves the task alone.
    pool.inside.fetch_add(1);
    if (pool.ticket.load() == ticket) pool.task(pool.context);
    if (pool.inside.fetch_sub(1) == 1 && pool.host_waiting.load()) {
      { std::lock_guard<std::mutex> lock(pool.mutex); }
      pool.done.notify_one();
    }
  }
}

worker_pool::worker_pool(int pool_threads)
{
  threads.reserve(pool_threads);
  for (int i = 1; i <= pool_threads; ++i) threads.emplace_back([this, i] { work(*this, i); });
}

worker_pool::~worker_pool()
{
  {
    std::lock_guard<std::mutex> lock(mutex);
    stopping.store(true);
  }
  wake.notify_all();
  for (std::thread &thread : threads) thread.join();
}

void run(worker_pool &pool, int participants, void (*task)(void *), void *context)
{
  pool.task = task;
  pool.context = context;
  const uint64_t ticket = ((pool.ticket.load(std::memory_order_relaxed) >> generation_shift) + 1)
                              << generation_shift |
                          static_cast<uint64_t>(participants);
  pool.ticket.store(ticket);
  if (pool.sleepers.load() > 0) {
    { std::lock_guard<std::mutex> lock(pool.mutex); }
    pool.wake.notify_all();
  }
  task(context);
  pool.ticket.store(ticket | closed_bit);
  if (spin_until([&] { return pool.inside.load() == 0; })) return;
  std::unique_lock<std::mutex> lock(pool.mutex);
  pool.host_waiting.store(true);
  pool.done.wait(lock, [&] { return pool.inside.load() == 0; });
  pool.host_waiting.store(false);
}

}  // namespace

void cpu_worker_pool_run(int participants, void (*task)(void *), void *context)
{
  const int workers = cpu_worker_count();
  if (participants > workers) participants = workers;
  if (participants <= 1) {
    task(context);
    return;
  }
  static worker_pool pool(workers - 1);
  run(pool, participants, task, context);
}
