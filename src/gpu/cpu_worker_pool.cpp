#include "gpu/cpu_worker_pool.h"

#include "gpu/cpu_spin.h"
#include "gpu/cpu_workers.h"
#include "gpu/host_threads.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace {

// A launch is announced by one word: its generation (counting in steps of
// two from 2) and whether it is still open to workers (the low bit clear).
// One word, so it is read consistently.
constexpr uint64_t closed_bit = 1;

// The launching thread runs the task too and never waits for a worker that
// has not joined: when its own task returns, the work is all taken, so it
// closes the launch and waits only for the workers still inside the task.
struct worker_pool {
  void (*task)(void *, int) = nullptr;
  void *context = nullptr;
  std::atomic<uint64_t> ticket{0};
  std::atomic<int> inside{0};  // workers that joined the open launch
  std::atomic<int> sleepers{0};
  std::atomic<bool> host_waiting{false};
  std::atomic<bool> stopping{false};
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable done;
  // What each pool thread is handed: the pool and its worker index.
  struct start {
    worker_pool *pool;
    int index;
  };
  std::vector<start> starts;
  std::vector<pthread_t> threads;

  explicit worker_pool(int pool_threads);
  ~worker_pool();
};

// Waits for a ticket other than `seen`, or for the pool to stop.
uint64_t next_ticket(worker_pool &pool, uint64_t seen)
{
  auto changed = [&] {
    return pool.ticket.load(std::memory_order_acquire) != seen || pool.stopping.load();
  };
  if (!cpu_spin_until(changed)) {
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
    if (ticket & closed_bit) continue;
    // Joining before the second look pairs with the launch closing before
    // it counts who is inside: a worker that sees the launch still open is
    // waited for, and one that sees it closed leaves the task alone.
    pool.inside.fetch_add(1);
    if (pool.ticket.load() == ticket) pool.task(pool.context, index);
    if (pool.inside.fetch_sub(1) == 1 && pool.host_waiting.load()) {
      { std::lock_guard<std::mutex> lock(pool.mutex); }
      pool.done.notify_one();
    }
  }
}

void *run_worker(void *argument)
{
  const worker_pool::start *start = static_cast<const worker_pool::start *>(argument);
  work(*start->pool, start->index);
  return nullptr;
}

// A worker that could not be started leaves its share of each launch to
// the others, which take blocks until none is left.
worker_pool::worker_pool(int pool_threads)
    : starts(static_cast<size_t>(pool_threads)), threads(static_cast<size_t>(pool_threads))
{
  std::vector<void *> arguments;
  for (int i = 0; i < pool_threads; ++i) {
    starts[i] = {this, i + 1};
    arguments.push_back(&starts[i]);
  }
  // The launching thread is worker 0.
  const int started =
      start_host_threads(pool_threads, run_worker, arguments.data(), threads.data(), "worker threads", 1);
  threads.resize(static_cast<size_t>(started));
}

worker_pool::~worker_pool()
{
  {
    std::lock_guard<std::mutex> lock(mutex);
    stopping.store(true);
  }
  wake.notify_all();
  for (pthread_t thread : threads) pthread_join(thread, nullptr);
}

// Wakes the sleepers, if any. Locking before notifying pairs with a sleeper
// that has counted itself but not yet gone to sleep.
void wake_sleepers(worker_pool &pool)
{
  if (pool.sleepers.load() == 0) return;
  { std::lock_guard<std::mutex> lock(pool.mutex); }
  pool.wake.notify_all();
}

worker_pool &the_pool()
{
  static worker_pool pool(cpu_worker_count() - 1);
  return pool;
}

void run(worker_pool &pool, void (*task)(void *, int), void *context, bool wake)
{
  pool.task = task;
  pool.context = context;
  const uint64_t ticket = (pool.ticket.load(std::memory_order_relaxed) | closed_bit) + 1;
  pool.ticket.store(ticket);
  if (wake) wake_sleepers(pool);
  task(context, 0);
  pool.ticket.store(ticket | closed_bit);
  if (cpu_spin_until([&] { return pool.inside.load() == 0; })) return;
  std::unique_lock<std::mutex> lock(pool.mutex);
  pool.host_waiting.store(true);
  pool.done.wait(lock, [&] { return pool.inside.load() == 0; });
  pool.host_waiting.store(false);
}

}  // namespace

void cpu_worker_pool_run(void (*task)(void *, int), void *context, bool wake)
{
  if (cpu_worker_count() == 1) {
    task(context, 0);
    return;
  }
  run(the_pool(), task, context, wake);
}

void cpu_worker_pool_wake()
{
  if (cpu_worker_count() > 1) wake_sleepers(the_pool());
}
