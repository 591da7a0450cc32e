/*
 * Gives a fuzz target its working directory and small file helpers. fuzz_set_up makes relative
 * paths in the arguments absolute before it changes directory, since they refer to the old one. It
 * leaves the new directory's name in scratch, from which both a normal exit and fuzz_fail delete
 * it.
 */
#include "fuzz_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

std::string scratch;

void remove_scratch()
{
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
}

}  // namespace

void fuzz_set_up(int *argc, char ***argv)
{
  // Corpus directories and inputs, and the flags that name files.
  static std::vector<std::string> arguments;
  // Static like the strings, because the caller goes on using argv after the return.
  static std::vector<char *> pointers;
  const std::string here = std::filesystem::current_path().string() + "/";
  for (int i = 0; i < *argc; ++i) {
    std::string arg = (*argv)[i];
    size_t path = std::string::npos;
    if (i > 0 && arg[0] != '-') path = 0;
    for (const char *flag : {"-artifact_prefix=", "-exact_artifact_path=", "-dict="})
      if (arg.rfind(flag, 0) == 0) path = std::strlen(flag);
    // Started in /w, -dict=a.txt becomes -dict=/w/a.txt; absolute and empty values stay as they
    // are.
    if (path != std::string::npos && path < arg.size() && arg[path] != '/') arg.insert(path, here);
    arguments.push_back(arg);
  }
  // Taken only once arguments is complete: growing that vector can move its strings and leave
  // earlier pointers dangling.
  for (std::string &arg : arguments) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  *argv = pointers.data();

  int null = open("/dev/null", O_WRONLY);
  if (null < 0 || dup2(null, STDOUT_FILENO) < 0) std::abort();
  close(null);

  struct stat shm;
  std::string base = stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode)
                         ? std::string("/dev/shm")
                         : std::filesystem::temp_directory_path().string();
  std::string pattern = base + "/ruzo-fuzz-XXXXXX";
  // mkdtemp replaces the X's in place, so pattern then holds the real name.
  if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) std::abort();
  scratch = pattern;
  std::atexit(remove_scratch);
}

void fuzz_write_file(const char *name, const std::string &content)
{
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) std::abort();
}

std::string fuzz_read_file(const char *name)
{
  std::ifstream in(name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool fuzz_file_exists(const char *name) { return access(name, F_OK) == 0; }

void fuzz_fail(const char *file, int line, const char *condition)
{
  std::fprintf(stderr, "%s:%d: property failed: %s\n", file, line, condition);
  // abort runs no atexit handlers, so the directory has to go here.
  remove_scratch();
  std::abort();
}

// In the object of fuzz_fail, which every target links: one definition for
// them all.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
  fuzz_set_up(argc, argv);
  return 0;
}
