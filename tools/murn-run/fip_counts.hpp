// SPDX-License-Identifier: MIT
// The preloaded library's counting (murn-run --counts, --count-all): the
// occasions each FIP reached past its client's comparator, counted by a
// comparator the console is given in front of the client's, and the counts
// file written when the program exits.
#pragma once

#include "murn.h"

namespace murn::run {

// From the environment, once, before any module is initialised; the
// variables then leave the environment, so that no child writes the file.
void read_count_settings();

// Whether --counts asked for counts.
bool counting();

// The comparator to initialise `module` with: the client's own, or, while
// counting, one that counts in front of it.
fip_comparator_fn comparator_for(const char *module, fip_comparator_fn client);

// Right after the console's initialisation of `module`: on its first one
// with --count-all, every FIP of the module is armed never to fire.
void after_module_init(const char *module);

// The counts file; by the process that read the settings, once.
void write_counts();

}  // namespace murn::run
