// Sieve set-up: the prime count, the host tables and the device buffers.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "gpu/host_parallel.h"
#include "gpu/runtime.h"
#include "sieve/check_gpu_errors.h"
#include "sieve/gpusieve.h"
#include "sieve/sieve_constants.h"
#include "sieve/sieve_primes.h"
#include "sieve/sieve_state.h"
#include "sieve/sieve_tables.h"

// The sieve's state belongs to the host thread that runs it: a thread that
// runs classes of its own (gpu_concurrent_classes) has tables of its own.
thread_local unsigned primes_per_thread = 0;

namespace {

thread_local int gpusieve_initialized = 0;
thread_local int gpusieve_last_primes_setting = 0;

// Key of the inverses now on the device; fresh tables hold none.
thread_local int last_exponent = 0;
thread_local int last_fermat_state = 0;
thread_local int last_bit_max_stage = 0;
thread_local int inverses_on_device = 0;

// The k_base whose bits to clear the tables hold, if they hold any.
thread_local bool bits_to_clear_held = false;
thread_local unsigned long long bits_to_clear_k = 0;

// d_rowinfo is another thread's (gpusieve_init_sharing), not ours to free.
thread_local bool prime_table_shared = false;

void *host_buffer(size_t bytes, const char *failure)
{
  void *buffer = std::calloc(bytes, 1);
  if (buffer == nullptr) {
    std::printf("%s\n", failure);
    std::exit(1);
  }
  return buffer;
}

void free_device_buffers(mystuff_t *mystuff)
{
  gpu_free(mystuff->d_bitarray);
  gpu_free(mystuff->d_pinfo);
  if (!prime_table_shared) gpu_free(mystuff->d_rowinfo);
  prime_table_shared = false;
  mystuff->d_bitarray = nullptr;
  mystuff->d_pinfo = nullptr;
  mystuff->d_rowinfo = nullptr;
}

// The host tables of one prime count. Every host thread that runs classes
// beside others builds the same ones, so there the last built are kept for
// the next thread; elsewhere they go once copied.
struct host_tables {
  int prime_count = 0;
  int pinfo_bytes = 0;
  int rowinfo_bytes = 0;
  unsigned char *pinfo = nullptr;
  unsigned *rowinfo = nullptr;

  ~host_tables()
  {
    std::free(pinfo);
    std::free(rowinfo);
  }
};

std::shared_ptr<const host_tables> build_host_tables(int prime_count, int rows)
{
  auto tables = std::make_shared<host_tables>();
  tables->prime_count = prime_count;
  tables->pinfo_bytes = sieve_pinfo_bytes(rows);
  tables->rowinfo_bytes = sieve_rowinfo_allocation_bytes(prime_count);
  auto *primes = static_cast<unsigned *>(
      host_buffer(sizeof(unsigned) * prime_count, "error in malloc primes"));
  tables->pinfo = static_cast<unsigned char *>(host_buffer(tables->pinfo_bytes, "error in malloc pinfo"));
  tables->rowinfo = static_cast<unsigned *>(host_buffer(tables->rowinfo_bytes, "error in malloc rowinfo"));

  // The cpu build's workers, which would wait for the tables, build them.
  tiny_soe(static_cast<unsigned>(prime_count), primes, static_cast<unsigned>(gpu_host_threads()));
  // A table that does not decode to its primes would clear wrong bits.
  if (sieve_build_tables(prime_count, primes, tables->pinfo, tables->rowinfo) != 0) std::exit(1);
  std::free(primes);
  return tables;
}

std::mutex last_host_tables_mutex;
std::shared_ptr<const host_tables> last_host_tables;

std::shared_ptr<const host_tables> host_tables_for(int prime_count, int rows)
{
  if (gpu_concurrent_classes() < 2) return build_host_tables(prime_count, rows);
  std::lock_guard<std::mutex> lock(last_host_tables_mutex);
  if (last_host_tables == nullptr || last_host_tables->prime_count != prime_count) {
    last_host_tables = build_host_tables(prime_count, rows);
  }
  return last_host_tables;
}

// A copy in pieces over the host threads: on the cpu build, each first touch
// of a fresh page of the device buffer is a page fault.
int copy_to_device(void *device_destination, const void *host_source, size_t bytes)
{
  constexpr size_t piece_bytes = 1 << 20;
  std::atomic<int> error{gpu_success};
  host_parallel_for((bytes + piece_bytes - 1) / piece_bytes, [&](size_t piece) {
    const size_t first = piece * piece_bytes;
    const int result = gpu_copy_to_device(static_cast<char *>(device_destination) + first,
                                          static_cast<const char *>(host_source) + first,
                                          std::min(piece_bytes, bytes - first));
    if (result != gpu_success) error = result;
  });
  return error;
}

// Without a prime table of its own, the sieve reads another's
// (gpusieve_init_sharing).
void build_and_copy_tables(mystuff_t *mystuff, bool own_prime_table)
{
  int prime_count = gpusieve_fit_primes(mystuff->gpu_sieve_primes);
  int rows = (prime_count - primes_below_rows) / threadsPerBlock;
  mystuff->gpu_sieve_primes = prime_count;
  primes_per_thread = static_cast<unsigned>(rows);

  const std::shared_ptr<const host_tables> tables = host_tables_for(prime_count, rows);
  checkCudaErrors(gpu_malloc(reinterpret_cast<void **>(&mystuff->d_pinfo), tables->pinfo_bytes));
  checkCudaErrors(copy_to_device(mystuff->d_pinfo, tables->pinfo, tables->pinfo_bytes));
  if (!own_prime_table) return;
  checkCudaErrors(gpu_malloc(reinterpret_cast<void **>(&mystuff->d_rowinfo), tables->rowinfo_bytes));
  checkCudaErrors(copy_to_device(mystuff->d_rowinfo, tables->rowinfo, tables->rowinfo_bytes));
}

void init_tables(mystuff_t *mystuff, bool own_prime_table)
{
  if (mystuff->gpu_sieve_primes_auto) {
    int chosen = gpusieve_auto_primes(mystuff->bit_max_stage, mystuff->exponent);
    if (gpusieve_initialized && chosen == gpusieve_last_primes_setting) return;
    gpusieve_last_primes_setting = chosen;
    if (gpusieve_initialized) free_device_buffers(mystuff);
    mystuff->gpu_sieve_primes = chosen;
  } else if (gpusieve_initialized) {
    return;  // the ini count serves the whole process
  }

  gpusieve_initialized = 1;
  // Only a preference: a device that refuses it sieves as fast or nearly,
  // and its error must not stay behind to fail the class.
  if (gpu_prefer_shared_memory() != gpu_success) gpu_get_last_error();
  checkCudaErrors(
      gpu_malloc(reinterpret_cast<void **>(&mystuff->d_bitarray), mystuff->gpu_sieve_size / 8));
  build_and_copy_tables(mystuff, own_prime_table);
  inverses_on_device = 0;
  bits_to_clear_held = false;
}

}  // namespace

void gpusieve_init(mystuff_t *mystuff) { init_tables(mystuff, true); }

void gpusieve_release(mystuff_t *mystuff)
{
  free_device_buffers(mystuff);
  {
    std::lock_guard<std::mutex> lock(last_host_tables_mutex);
    last_host_tables.reset();
  }
  gpusieve_initialized = 0;
  gpusieve_last_primes_setting = 0;
  inverses_on_device = 0;
  bits_to_clear_held = false;
}

namespace {

// The device holds the inverses of `key`'s exponent, number type and bit
// level; bits to clear computed from other inverses are of no use.
void inverses_of_key(const mystuff_t *key)
{
  inverses_on_device = 1;
  bits_to_clear_held = false;
  last_exponent = static_cast<int>(key->exponent);
  last_fermat_state = key->fermat;
  last_bit_max_stage = key->bit_max_stage;
}

}  // namespace

int gpusieve_exponent_key_changed(const mystuff_t *mystuff)
{
  if (inverses_on_device && static_cast<int>(mystuff->exponent) == last_exponent &&
      mystuff->fermat == last_fermat_state && mystuff->bit_max_stage == last_bit_max_stage) {
    return 0;
  }
  inverses_of_key(mystuff);
  return 1;
}

void gpusieve_init_sharing(mystuff_t *mystuff, const mystuff_t *owner)
{
  init_tables(mystuff, false);
  // A prime table of the thread's own, kept from an earlier gpusieve_init,
  // goes (none if the tables were just built).
  if (!prime_table_shared) gpu_free(mystuff->d_rowinfo);
  mystuff->d_rowinfo = owner->d_rowinfo;
  prime_table_shared = true;
  inverses_of_key(owner);
}

bool gpusieve_class_step(unsigned long long k_base, unsigned &step)
{
  return bits_to_clear_held && class_step_between(bits_to_clear_k, k_base, step);
}

void gpusieve_bits_to_clear_set(unsigned long long k_base)
{
  bits_to_clear_held = true;
  bits_to_clear_k = k_base;
}

void gpusieve_bits_to_clear_moved(unsigned long long candidates)
{
  // Beyond 2^64 no class of a run starts near them.
  const unsigned long long max_moved = (~0ull - bits_to_clear_k) / class_k_stride;
  if (candidates > max_moved) {
    bits_to_clear_held = false;
  } else {
    bits_to_clear_k += candidates * class_k_stride;
  }
}
