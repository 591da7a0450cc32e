// What the client's init data decides, read by the API's own parser from
// the file a client writes into the slot; and the share of a work unit
// done, kept across restarts.
#include <app_ipc.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "gpu/runtime.h"
#include "grid/boinc_init_data.h"
#include "grid/work_unit_share.h"
#include "run/mystuff.h"
#include "support/scratch_dir.h"

namespace {

grid_settings_t settings_of(const std::string &xml, bool gpu_build, int device, int threads)
{
  scratch_dir slot;
  slot.write("init_data.xml", "<app_init_data>\n" + xml + "</app_init_data>\n");
  APP_INIT_DATA init_data;
  FILE *file = std::fopen(slot.file("init_data.xml").c_str(), "r");
  EXPECT_EQ(parse_init_data_file(file, init_data), 0);
  std::fclose(file);
  return grid_settings_from_init_data(init_data, gpu_build, device, threads);
}

struct settings_case {
  const char *xml;
  bool gpu_build;
  int device, threads;  // from the command line
  int expected_device, expected_threads;
  double expected_period;
};

TEST(BoincInitData, DeviceThreadsAndCheckpointPeriod)
{
  const settings_case cases[] = {
      // A standalone run's init data names nothing: the command line stands.
      {"", true, 2, 0, 2, 0, DEFAULT_CHECKPOINT_PERIOD},
      {"", false, 0, 5, 0, 5, DEFAULT_CHECKPOINT_PERIOD},
      {"<gpu_device_num>1</gpu_device_num>\n", true, 0, 0, 1, 0, DEFAULT_CHECKPOINT_PERIOD},
      {"<gpu_device_num>3</gpu_device_num>\n", true, 1, 0, 3, 0, DEFAULT_CHECKPOINT_PERIOD},
      {"<gpu_device_num>-1</gpu_device_num>\n", true, 1, 0, 1, 0, DEFAULT_CHECKPOINT_PERIOD},
      // The cpu build has no GPU to take, the cuda build no CPU count.
      {"<gpu_device_num>1</gpu_device_num>\n", false, 0, 0, 0, 0, DEFAULT_CHECKPOINT_PERIOD},
      {"<ncpus>4.000000</ncpus>\n", true, 0, 0, 0, 0, DEFAULT_CHECKPOINT_PERIOD},
      {"<ncpus>4.000000</ncpus>\n", false, 0, 7, 0, 4, DEFAULT_CHECKPOINT_PERIOD},
      {"<ncpus>2.500000</ncpus>\n", false, 0, 0, 0, 2, DEFAULT_CHECKPOINT_PERIOD},
      {"<ncpus>0.250000</ncpus>\n", false, 0, 0, 0, 1, DEFAULT_CHECKPOINT_PERIOD},
      {"<ncpus>100000</ncpus>\n", false, 0, 0, 0, GPU_WORKER_THREADS_MAX, DEFAULT_CHECKPOINT_PERIOD},
      {"<checkpoint_period>60.000000</checkpoint_period>\n", false, 0, 0, 0, 0, 60.0},
      {"<gpu_device_num>2</gpu_device_num>\n<ncpus>1</ncpus>\n<checkpoint_period>5</checkpoint_period>\n",
       true, 0, 0, 2, 0, 5.0},
  };
  for (const settings_case &c : cases) {
    SCOPED_TRACE(std::string(c.xml) + (c.gpu_build ? " cuda" : " cpu"));
    const grid_settings_t s = settings_of(c.xml, c.gpu_build, c.device, c.threads);
    EXPECT_EQ(s.device, c.expected_device);
    EXPECT_EQ(s.worker_threads, c.expected_threads);
    EXPECT_EQ(s.checkpoint_period_s, c.expected_period);
  }
}

TEST(WorkUnitShare, ClassesOfEveryRunnableLineAndLevel)
{
  scratch_dir slot;
  // Two levels; one level; a line the kernels cannot serve; a comment; a
  // k range in one level.
  slot.write("worktodo.txt",
             "MMFactor=31,66,68\nFermatFactor=54,78,79\nMMFactor=31,20,21\n// MMFactor=31,66,68\n"
             "MMFactor=31,56465605800,56484085800\n");
  EXPECT_EQ(worktodo_classes(slot.file("worktodo.txt").c_str()), 4.0 * NUM_TESTED_CLASSES);
  EXPECT_EQ(worktodo_classes(slot.file("missing.txt").c_str()), 0.0);
}

// The first start keeps the work unit's count; a later one, with lines and
// levels gone from the worktodo file, counts them as done.
TEST(WorkUnitShare, KeptAcrossRestarts)
{
  scratch_dir slot;
  const std::string work = slot.file("worktodo.txt"), count = slot.file("classes");
  slot.write("worktodo.txt", "MMFactor=31,66,68\nFermatFactor=54,78,79\n");
  const work_unit_share_t first = work_unit_share_start(work.c_str(), count.c_str());
  EXPECT_EQ(first.total, 3.0 * NUM_TESTED_CLASSES);
  EXPECT_EQ(first.before, 0.0);

  mystuff_t m;
  mystuff_init(&m);
  m.class_counter = 480;
  EXPECT_DOUBLE_EQ(work_unit_fraction(first, &m), 480.0 / (3 * NUM_TESTED_CLASSES));
  m.progress.run_levels = 1;
  EXPECT_DOUBLE_EQ(work_unit_fraction(first, &m), 1440.0 / (3 * NUM_TESTED_CLASSES));

  // The first line's first level is done: the line starts at 67 now.
  slot.write("worktodo.txt", "MMFactor=31,67,68\nFermatFactor=54,78,79\n");
  const work_unit_share_t later = work_unit_share_start(work.c_str(), count.c_str());
  EXPECT_EQ(later.total, 3.0 * NUM_TESTED_CLASSES);
  EXPECT_EQ(later.before, 1.0 * NUM_TESTED_CLASSES);
  mystuff_init(&m);
  m.class_counter = 960;
  m.progress.run_levels = 1;
  EXPECT_DOUBLE_EQ(work_unit_fraction(later, &m), 1.0);

  EXPECT_FALSE(work_unit_done_before(work.c_str(), count.c_str()));
  slot.write("worktodo.txt", "");
  EXPECT_TRUE(work_unit_done_before(work.c_str(), count.c_str()));
  // A work unit that never ran a class has no count: empty from the start.
  EXPECT_FALSE(work_unit_done_before(work.c_str(), slot.file("no count").c_str()));
}

}  // namespace
