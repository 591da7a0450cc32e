// A fresh directory per case, made the working directory: the queue writes
// its temporary copy there.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "support/scratch_dir.h"

class QueueTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    ASSERT_NE(getcwd(previous_, sizeof previous_), nullptr);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(chdir(previous_), 0); }

  void write(const std::string &content) const { dir_.write("worktodo.txt", content); }
  std::string worktodo() const { return dir_.read("worktodo.txt"); }

  scratch_dir dir_;

 private:
  char previous_[PATH_MAX];
};
