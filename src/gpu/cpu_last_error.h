// The CPU runtime's last-error slot, shared by the runtime calls and the
// executor's launches: like the GPU's, one per host thread, holding the most
// recent failure of that thread until it is read.
#pragma once

void cpu_set_last_error(int error);
