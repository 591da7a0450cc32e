// The plain build: no client, files under their own names.
#include "grid/grid.h"

int grid_start(mystuff_t *, int *, int *) { return 0; }

int grid_finish(int status) { return status; }

std::string grid_file_name(const char *logical) { return logical; }

void grid_class_done(const mystuff_t *) {}

bool grid_checkpoint_due(unsigned long long seconds_since, int checkpoint_delay)
{
  return seconds_since > static_cast<unsigned long long>(checkpoint_delay);
}

void grid_checkpoint_written() {}
