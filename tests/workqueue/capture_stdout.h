// Runs code with standard output sent to a file and returns what it printed.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

template <class Code>
std::string capture_stdout(Code code)
{
  std::fflush(stdout);
  FILE *sink = std::tmpfile();
  int saved = dup(STDOUT_FILENO);
  dup2(fileno(sink), STDOUT_FILENO);
  code();
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);

  std::string text;
  std::rewind(sink);
  for (int c; (c = std::getc(sink)) != EOF;) text.push_back(static_cast<char>(c));
  std::fclose(sink);
  return text;
}
