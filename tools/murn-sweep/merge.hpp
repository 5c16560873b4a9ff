// SPDX-License-Identifier: MIT
// murn-sweep merge PART.json...: the shards of one plan joined into the
// reports that one sweep of the whole plan gives (the text, --json, --html),
// every run in the plan's order as its shard judged it. Refused, with exit
// status 2 and the parts named: a part that is no shard, a shard of another
// plan or of another split, a shard given twice, a missing shard, a part
// whose runs are not its shard's.
#pragma once

namespace murn::sweep {

// argv[0] is "merge". The sweep's exit status: 0, 1 when a run crashed or
// hung, 2 for bad input.
int merge_main(int argc, char **argv);

}  // namespace murn::sweep
