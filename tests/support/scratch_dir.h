// A fresh directory per test case, removed with everything in it afterwards.
#pragma once

#include <string>

class scratch_dir {
 public:
  scratch_dir();
  ~scratch_dir();
  scratch_dir(const scratch_dir &) = delete;
  scratch_dir &operator=(const scratch_dir &) = delete;

  const std::string &path() const { return path_; }
  std::string file(const std::string &name) const { return path_ + "/" + name; }
  void write(const std::string &name, const std::string &content) const;
  // The file's whole content; empty when it does not exist.
  std::string read(const std::string &name) const;
  bool exists(const std::string &name) const;

 private:
  std::string path_;
};
