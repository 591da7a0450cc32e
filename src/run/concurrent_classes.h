// Classes of a bit level run several at a time, where the device can run
// them side by side (gpu_concurrent_classes) and one class alone would leave
// most of it idle: a class of few sieve blocks pays a set-up of every sieve
// prime and a few short launches, which many workers share badly. Each
// thread runs whole classes with sieve tables and result buffers of its own,
// and tf reports the outcomes in class order, exactly as if the classes had
// run one after another.
#pragma once

#include <condition_variable>
#include <mutex>
#include <vector>

#include "run/k_range.h"
#include "run/mystuff.h"

// How many classes of the level to run at once: 1 (one after another, each
// on the whole device) on a GPU, for classes long enough to fill the device,
// and where verbose output of the checks must stay in class order.
int concurrent_class_count(const mystuff_t *mystuff, k_range_t k, int first_class);

// Makes sure `wanted` threads run classes, started at the first level that
// needs them and kept for the process; returns how many do, fewer where the
// system starts no more (a warning says so once).
int start_class_threads(int wanted);

class concurrent_classes {
public:
  // Opens the classes from first_class on that class_needed keeps to the
  // `threads` threads start_class_threads made sure of, which run them as
  // copies of `mystuff` would; the sieve of `mystuff` itself is made ready
  // for the level first. Each thread keeps its fibers, buffers and sieve
  // tables from one level to the next.
  concurrent_classes(mystuff_t *mystuff, k_range_t k, int first_class, int threads);
  // Lets the classes being run finish and drops every outcome not taken.
  ~concurrent_classes();
  concurrent_classes(const concurrent_classes &) = delete;
  concurrent_classes &operator=(const concurrent_classes &) = delete;

  // Waits for class `class_index`, the next needed class not yet taken, and
  // puts its outcome into `mystuff` as run_class would have left it; returns
  // the last error of its launches. The class time is the device's share of
  // it, its time on one of the threads over their number, so that times,
  // rates and estimates are those of the whole device.
  int take(int class_index, mystuff_t *mystuff);

private:
  struct outcome {
    bool ready = false;
    int error = 0;
    int chunks = 0;
    unsigned long long class_time = 0;  // milliseconds on its thread
    int sieve_primes = 0;
    unsigned results[RESULT_BUFFER_WORDS] = {};
  };

  friend int start_class_threads(int wanted);
  // A thread's life: the levels opened to it, one after another.
  static void *serve_levels(void *);
  // Runs classes of this level on the calling thread until none is left to
  // start or the level is closing; `own` is the thread's record.
  void run_classes(mystuff_t *own);
  // Whether the classes started but not taken leave room for a whole take
  // (mutex_ held).
  bool room_for_a_take() const;

  mystuff_t base_;
  const k_range_t k_;
  const size_t threads_;
  std::vector<int> classes_;  // the needed classes from first_class on
  std::vector<outcome> outcomes_;
  size_t next_ = 0;           // the next class a thread starts
  size_t taken_ = 0;          // classes taken by tf
  size_t ahead_limit_;        // classes started but not taken, at most
  bool stopping_ = false;
  std::mutex mutex_;
  // Apart, so that neither side wakes the other for nothing: at short
  // classes every wake of all threads for each class cost tf more than
  // the class, and the threads waited for it.
  std::condition_variable outcome_ready_;  // tf waits for the class it takes
  std::condition_variable room_;           // threads wait for room ahead
};
