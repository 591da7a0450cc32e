#include "run/concurrent_classes.h"

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/exit_status.h"
#include "driver/startup.h"
#include "gpu/host_threads.h"
#include "gpu/runtime.h"
#include "run/class_launcher.h"
#include "sieve/check_gpu_errors.h"
#include "sieve/gpusieve.h"

namespace {

// Whole factor-test blocks of one class of the range.
unsigned long long blocks_per_class(const mystuff_t &mystuff, k_range_t k)
{
  const unsigned long long per_class = (k.hi - k.lo) / NUM_CLASSES + 1;
  return per_class / static_cast<unsigned long long>(mystuff.gpu_sieve_processing_size);
}

// A class of more sieve blocks than this per worker keeps the whole device
// busy by itself; running such classes side by side would only make a stop
// request wait for several long classes at once.
constexpr unsigned long long blocks_per_worker = 4;

// A thread takes a few neighbouring classes at a time: its sieve steps the
// bits to clear from one class to the next, for a doubling per bit of their
// distance.
constexpr size_t classes_per_take = 8;

// Fewer near the end of the level, so that the threads finish together
// rather than most of them waiting for a few takes of eight.
size_t take_size(size_t remaining, size_t threads)
{
  return std::clamp<size_t>(remaining / (2 * threads), 1, classes_per_take);
}

// Classes started ahead of the one tf waits for, per thread: enough that no
// thread waits while tf reports, few enough that a stop drops little work.
// Classes of a block or two are as much work as the set-up of their sieve,
// while tf still reports each: there more of them run ahead, up to as many
// factor-test blocks as this.
constexpr size_t classes_ahead_per_thread = 2 * classes_per_take;
constexpr unsigned long long blocks_ahead_per_thread = 64;

size_t classes_ahead(const mystuff_t &mystuff, k_range_t k, size_t threads)
{
  // Counting the partial block at the end.
  const unsigned long long blocks = blocks_per_class(mystuff, k) + 1;
  const size_t per_thread = static_cast<size_t>(blocks_ahead_per_thread / blocks);
  return threads * std::max(classes_ahead_per_thread, per_thread);
}

std::vector<int> needed_classes(const mystuff_t &mystuff, k_range_t k, int first_class)
{
  std::vector<int> classes;
  for (int i = first_class; i < NUM_CLASSES; ++i)
    if (class_needed(mystuff.fermat, mystuff.exponent, k.lo, i)) classes.push_back(i);
  return classes;
}

// The threads that run classes, shared by every level of the process. They
// are never joined: at exit they wait for a level that never comes, so the
// record is never destroyed under them.
struct class_threads {
  std::mutex mutex;
  std::condition_variable changed;
  concurrent_classes *level = nullptr;  // the level open to threads, if any
  unsigned long long opened = 0;        // levels opened so far
  size_t inside = 0;                    // threads running classes of a level
  int started = 0;
  bool refused = false;  // the system would start no more
};

class_threads &the_class_threads()
{
  static class_threads *const threads = new class_threads;
  return *threads;
}

}  // namespace

int start_class_threads(int wanted)
{
  class_threads &pool = the_class_threads();
  std::lock_guard<std::mutex> lock(pool.mutex);
  if (pool.started < wanted && !pool.refused) {
    // Stop signals go to the main thread, which decides between classes.
    sigset_t stops, before;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stops, &before);
    const int more = wanted - pool.started;
    const std::vector<void *> arguments(static_cast<size_t>(more), nullptr);
    const int started = start_host_threads(more, concurrent_classes::serve_levels, arguments.data(), nullptr,
                                           "class threads", pool.started);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    pool.started += started;
    pool.refused = started < more;
  }
  return std::min(wanted, pool.started);
}

int concurrent_class_count(const mystuff_t *mystuff, k_range_t k, int first_class)
{
  const int devices = gpu_concurrent_classes();
  if (devices < 2 || mystuff->verbosity > 2 || k.hi < k.lo) return 1;
  if (blocks_per_class(*mystuff, k) >= blocks_per_worker * static_cast<unsigned long long>(devices)) return 1;
  const size_t classes = needed_classes(*mystuff, k, first_class).size();
  return static_cast<int>(std::min(static_cast<size_t>(devices), std::max<size_t>(classes, 1)));
}

concurrent_classes::concurrent_classes(mystuff_t *mystuff, k_range_t k, int first_class, int threads)
    : k_(k),
      threads_(static_cast<size_t>(threads)),
      classes_(needed_classes(*mystuff, k, first_class)),
      outcomes_(classes_.size()),
      ahead_limit_(classes_ahead(*mystuff, k, static_cast<size_t>(threads)))
{
  // The level's prime table and inverses, made here with every worker, are
  // what each thread's sieve then reads.
  gpusieve_init(mystuff);
  checkCudaErrors(gpusieve_init_exponent(mystuff));
  base_ = *mystuff;

  class_threads &pool = the_class_threads();
  std::lock_guard<std::mutex> lock(pool.mutex);
  pool.level = this;
  ++pool.opened;
  pool.changed.notify_all();
}

concurrent_classes::~concurrent_classes()
{
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  room_.notify_all();
  outcome_ready_.notify_all();
  class_threads &pool = the_class_threads();
  std::unique_lock<std::mutex> lock(pool.mutex);
  pool.level = nullptr;
  pool.changed.wait(lock, [&] { return pool.inside == 0; });
}

void *concurrent_classes::serve_levels(void *)
{
  gpu_launch_on_this_thread();
  // The thread's record: its own sieve and result buffers, the rest as the
  // level's record has it.
  mystuff_t own{};
  // The device ran out of memory during the run.
  if (allocate_result_buffers(&own, gpu_host_alloc, gpu_malloc)) exit_from_any_thread(EXIT_STATUS_DEVICE_ERROR);
  class_threads &pool = the_class_threads();
  unsigned long long served = 0;
  std::unique_lock<std::mutex> lock(pool.mutex);
  for (;;) {
    pool.changed.wait(lock, [&] { return pool.level != nullptr && pool.opened != served; });
    served = pool.opened;
    concurrent_classes *const level = pool.level;
    ++pool.inside;
    lock.unlock();
    level->run_classes(&own);
    lock.lock();
    --pool.inside;
    pool.changed.notify_all();
  }
}

void concurrent_classes::run_classes(mystuff_t *own)
{
  mystuff_t level = base_;
  level.h_RES = own->h_RES;
  level.d_RES = own->d_RES;
  level.d_bitarray = own->d_bitarray;
  level.d_pinfo = own->d_pinfo;
  level.d_rowinfo = own->d_rowinfo;
  *own = level;
  gpusieve_init_sharing(own, &base_);

  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    room_.wait(lock, [&] { return stopping_ || next_ >= classes_.size() || room_for_a_take(); });
    if (stopping_ || next_ >= classes_.size()) return;
    const size_t first = next_;
    next_ = first + take_size(classes_.size() - first, threads_);
    const size_t end = next_;
    // Threads waiting for room have nothing left to start.
    if (next_ >= classes_.size()) room_.notify_all();
    for (size_t slot = first; slot < end && !stopping_; ++slot) {
      lock.unlock();
      own->class_number = classes_[slot];
      unsigned long long resume_at;  // never set: these threads are not stopped inside a class
      const int error =
          run_class(k_.lo + static_cast<unsigned long long>(classes_[slot]), k_.hi, own, nullptr, &resume_at);
      outcome &done = outcomes_[slot];
      done.error = error;
      done.chunks = own->class_chunks;
      done.class_time = own->class_time;
      done.sieve_primes = own->gpu_sieve_primes;
      std::memcpy(done.results, own->h_RES, sizeof(done.results));
      lock.lock();
      done.ready = true;
      if (slot == taken_) outcome_ready_.notify_one();
    }
  }
}

bool concurrent_classes::room_for_a_take() const
{
  return next_ + classes_per_take <= taken_ + ahead_limit_;
}

int concurrent_classes::take(int class_index, mystuff_t *mystuff)
{
  std::unique_lock<std::mutex> lock(mutex_);
  const size_t slot = taken_;
  if (slot >= classes_.size() || classes_[slot] != class_index) {
    std::fprintf(stderr, "ruzo: class %d taken out of order\n", class_index);
    std::abort();
  }
  outcome_ready_.wait(lock, [&] { return outcomes_[slot].ready; });
  ++taken_;
  // A thread that waits for room is woken once there is room for a take,
  // not at every class: most such wakes found too little room and slept
  // again, and cost tf more than a short class costs a thread.
  const bool wake_one = room_for_a_take();
  lock.unlock();
  if (wake_one) room_.notify_one();

  const outcome &done = outcomes_[slot];
  std::memcpy(mystuff->h_RES, done.results, sizeof(done.results));
  mystuff->class_chunks = done.chunks;
  mystuff->gpu_sieve_primes = done.sieve_primes;
  // The device's share of the class: its time on one thread of several.
  mystuff->class_time = std::max(1ull, done.class_time / threads_);
  mystuff->cpu_wait = -2.0f;
  return done.error;
}
