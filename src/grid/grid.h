// The volunteer-grid layer: what changes when ruzo runs as a BOINC
// application (-DRUZO_BOINC=ON). Every other build gets the plain
// behaviour from grid_none.cpp, so the rest of the program calls these
// without knowing which build it is in.
#pragma once

#include <string>

#include "run/mystuff.h"

// Starts the layer once the command line is read: the BOINC build
// attaches to its client (or runs standalone without one) and lets the
// client's init data decide the device and the worker threads. 0, or 1
// when the process must end with status 1.
int grid_start(mystuff_t *mystuff, int *device, int *worker_threads);

// Ends the process with `status`: the BOINC build reports a finished or
// failed work unit to its client, and leaves one that was stopped (by the
// client or a signal) for the client to start again.
int grid_finish(int status);

// The name to open for a file the program knows as `logical`: in the
// BOINC build the work unit's link to it, if there is one.
std::string grid_file_name(const char *logical);

// A class of the level under way is done (the record's class_counter
// counts it): the BOINC build tells the client how much of the work unit
// is done.
void grid_class_done(const mystuff_t *mystuff);

// Whether a checkpoint is due after a class: CheckpointDelay seconds after
// the last one (`seconds_since`), or in the BOINC build when the client's
// checkpoint period says so. grid_checkpoint_written follows every write.
bool grid_checkpoint_due(unsigned long long seconds_since, int checkpoint_delay);
void grid_checkpoint_written();
