// The wide-integer operations of the factor-test kernels, all inline: what a
// kernel includes.
#pragma once

#include "kernels/barrett.h"
#include "kernels/cmp_sub.h"
#include "kernels/div.h"
#include "kernels/mod_simple.h"
#include "kernels/mul_low.h"
#include "kernels/mul_no_low.h"
#include "kernels/mulsub.h"
#include "kernels/reciprocal.h"
#include "kernels/square.h"
#include "kernels/wide_int.h"
