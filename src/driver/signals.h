// SIGINT, SIGTERM and SIGHUP: the first asks the run to stop after the
// segment under way, the second ends the process at once with status 1.
#pragma once

#include "run/mystuff.h"

void register_signal_handler(mystuff_t *mystuff);
void my_signal_handler(int signum);
