// The CPU runtime's last-error slot, shared by the runtime calls and the
// executor's launches: like the GPU's, it holds the most recent failure until
// it is read.
#pragma once

void cpu_set_last_error(int error);
