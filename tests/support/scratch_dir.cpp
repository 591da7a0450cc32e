/*
 * Creates a uniquely named directory under the system's temporary directory, reads and writes
 * files in it by name, and deletes the whole tree on destruction.
 */
#include "support/scratch_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

scratch_dir::scratch_dir()
{
  std::string pattern = (std::filesystem::temp_directory_path() / "ruzo-test-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so pattern holds the real path afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

scratch_dir::~scratch_dir()
{
  // Filesystem errors land here instead of being thrown, since an exception leaving the destructor
  // would terminate the test program.
  std::error_code ignored;
  // Tests may take permissions away; give them back so everything goes.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void scratch_dir::write(const std::string &name, const std::string &content) const
{
  std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
  out << content;
}

std::string scratch_dir::read(const std::string &name) const
{
  std::ifstream in(file(name), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool scratch_dir::exists(const std::string &name) const
{
  return std::filesystem::exists(file(name));
}
