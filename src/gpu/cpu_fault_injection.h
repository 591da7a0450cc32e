// A test seam of the CPU runtime: a device that breaks at a chosen call, as
// a GPU does at an illegal address, a watchdog's time-out or an ECC error.
// From the Nth launch (or the Nth copy between host and device) of the
// process on, that call and every launch, copy, memset and synchronisation
// after it fail with "unspecified launch failure", the error staying as a
// real device's sticky errors do. Tests of the binary set
// RUZO_CPU_FAULT=launch:N or RUZO_CPU_FAULT=copy:N.
#pragma once

enum cpu_fault_kind_t { cpu_fault_launch, cpu_fault_copy };

// Called by every call of the kind: its error, 0 while the device works.
int cpu_fault_check(cpu_fault_kind_t kind);
// For memsets and synchronisations: the sticky error, if the device broke.
int cpu_fault_sticky();
