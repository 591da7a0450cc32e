// The machine-readable result of a bit level: one JSON object per line in
// results.json.txt, appended beside the text line of results.txt, so that
// the maintainers of shared searches can collect results without parsing
// text meant for people, and check them by their checksum.
#pragma once

#include <string>

#include "run/mystuff.h"
#include "run/range_result.h"

// The line for the bit level bit_min .. bit_max_stage just finished with
// `factorsfound` factors, without its line feed. Numbers that can exceed
// 2^53 are strings; the checksum is null when it is unknown.
// `complete` says whether every class of the level was tested in full.
std::string format_json_result(const mystuff_t *mystuff, const range_result_t *result, unsigned factorsfound,
                               bool complete);

// Appends that line to the JSON results file when JSONResults is on. A
// failure is reported on the screen with the whole line and the run goes
// on; the process ends with the status that says a file could not be
// written, but the level is retired, as its text line was stored.
void print_json_result(mystuff_t *mystuff, const range_result_t *result, unsigned factorsfound, bool complete);
