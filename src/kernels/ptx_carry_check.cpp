// Reads the PTX of the kernels and checks every carry chain. Each link of a
// chain is an asm statement of its own (word_ops.h), so a chain holds only
// while the compiler places nothing between two links that writes the carry
// flag or leaves the straight line. In the PTX, per function:
//   - an instruction that reads the carry (addc, subc, madc) must follow one
//     that wrote it (a .cc instruction) with no chain end between;
//   - a chain may not start (add.cc, sub.cc, mad*.cc) while another is live;
//   - no label, branch, call or return may come while a chain is live;
//   - no carry instruction may be predicated.
// Prints each fault with its file and line and exits with status 1; else
// prints how many chains it checked.
//
//   ptx_carry_check file.ptx...
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

struct instruction {
  bool predicated = false;
  std::string opcode;  // with its modifiers, e.g. "madc.hi.cc.u32"
};

// The instruction on a line of PTX, or an empty opcode for anything else.
instruction parse(const std::string &line)
{
  instruction in;
  size_t i = line.find_first_not_of(" \t");
  if (i == std::string::npos || line.compare(i, 2, "//") == 0) return in;
  if (line[i] == '@') {
    in.predicated = true;
    i = line.find_first_of(" \t", i);
    if (i == std::string::npos) return in;
    i = line.find_first_not_of(" \t", i);
    if (i == std::string::npos) return in;
  }
  const size_t end = line.find_first_of(" \t;", i);
  in.opcode = line.substr(i, end == std::string::npos ? std::string::npos : end - i);
  return in;
}

// "madc.hi.cc.u32" -> {"madc", "hi", "cc", "u32"}
std::vector<std::string> parts_of(const std::string &opcode)
{
  std::vector<std::string> parts;
  for (size_t start = 0;;) {
    const size_t dot = opcode.find('.', start);
    parts.push_back(opcode.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) return parts;
    start = dot + 1;
  }
}

bool is_carry_arithmetic(const std::string &base)
{
  return base == "add" || base == "sub" || base == "mad" || base == "addc" || base == "subc" || base == "madc";
}

bool writes_carry(const std::vector<std::string> &parts)
{
  if (!is_carry_arithmetic(parts[0])) return false;
  for (const std::string &part : parts)
    if (part == "cc") return true;
  return false;
}

bool reads_carry(const std::vector<std::string> &parts)
{
  return parts[0] == "addc" || parts[0] == "subc" || parts[0] == "madc";
}

bool is_label(const std::string &line)
{
  const size_t i = line.find_first_not_of(" \t");
  return i != std::string::npos && line[i] == '$' && line.find(':') != std::string::npos;
}

bool leaves_straight_line(const std::string &base)
{
  return base == "bra" || base == "brx" || base == "call" || base == "ret" || base == "exit";
}

struct counts {
  unsigned long long chains = 0;
  unsigned long long faults = 0;
};

void check_file(const std::string &path, counts *total)
{
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "%s: cannot read\n", path.c_str());
    ++total->faults;
    return;
  }
  std::string line, function;
  bool live = false;
  unsigned long long number = 0, chain_start = 0;
  const auto fault = [&](const char *what) {
    std::fprintf(stderr, "%s:%llu: %s (chain from line %llu) in %s\n", path.c_str(), number, what, chain_start,
                 function.c_str());
    ++total->faults;
  };
  while (std::getline(in, line)) {
    ++number;
    if (line.find(".entry ") != std::string::npos || line.find(".func ") != std::string::npos) {
      if (live) fault("a chain runs out of its function");
      function = line.substr(line.find_first_not_of(" \t"));
      live = false;
      continue;
    }
    const instruction ins = parse(line);
    if (ins.opcode.empty()) continue;
    const std::vector<std::string> parts = parts_of(ins.opcode);
    if (live && (is_label(line) || leaves_straight_line(parts[0]))) {
      fault("a chain crosses a label or a branch");
      live = false;
    }
    const bool reads = reads_carry(parts), writes = writes_carry(parts);
    if (!reads && !writes) continue;
    if (ins.predicated) fault("a predicated carry instruction");
    if (reads && !live) fault("the carry is read with no chain live");
    if (!reads) {
      if (live) fault("a chain starts while another is live");
      chain_start = number;
      ++total->chains;
    }
    live = writes;
  }
  if (live) fault("a chain runs out of the file");
}

}  // namespace

int main(int argc, char **argv)
{
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s file.ptx...\n", argv[0]);
    return 2;
  }
  counts total;
  for (int i = 1; i < argc; ++i) check_file(argv[i], &total);
  if (total.faults > 0) {
    std::fprintf(stderr, "%llu carry chain faults\n", total.faults);
    return 1;
  }
  std::printf("%llu carry chains intact in %d PTX files\n", total.chains, argc - 1);
  return 0;
}
