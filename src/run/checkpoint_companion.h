// The companion of a checkpoint file ("M127.ckp.sum" beside "M127.ckp"):
// what the checkpoint line has no room for, the checksum of the classes run
// so far and the factors found in them, so that a resumed run reports the
// same result as a straight one. It names the CRC of the checkpoint file it
// belongs to and carries a CRC of its own: a companion that is missing,
// damaged or left from another checkpoint is never taken, and the resumed
// run then reports its checksum as unknown.
#pragma once

#include "run/range_result.h"

// Writes the companion of the checkpoint file as it is now (call it right
// after a checkpoint_write that succeeded), replacing the old one in one
// step; on failure it warns and removes the old one.
void companion_write(int fermat, unsigned exponent, const range_result_t *result);

// 1 when a sound companion of the checkpoint file as it is now exists; then
// `result` holds what it carries. 0 otherwise, `result` untouched.
int companion_read(int fermat, unsigned exponent, range_result_t *result);

void companion_delete(int fermat, unsigned exponent);
