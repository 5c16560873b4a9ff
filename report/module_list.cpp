// SPDX-License-Identifier: MIT
#include <cstdint>
#include <cstring>
#include <span>

#include "murn.h"
#include "registry/record_walk.hpp"
#include "report_buffer.hpp"

namespace {

// Compared with its NUL, so only the exact name matches and no byte past the
// name field is read.
constexpr char builtin_module[] = "fip_master";
static_assert(sizeof builtin_module <= murn::module_name_size);

}  // namespace

// When there are no root records or no usable capacity, *buffer keeps its old value; a failed
// allocation stores null there. Otherwise the caller owns the text and releases it with free.
extern "C" MURN_API void fip_show_modules(char **buffer) {
    if (buffer == nullptr) {
        return;
    }
    const std::span<fip_root_t> roots = murn::root_records();
    if (roots.empty()) {
        return;
    }
    // Sized from every root record, the skipped one included: three records give 3 * 164 + 108 =
    // 600 bytes.
    const std::int32_t capacity = murn::module_list_capacity(roots.size());
    if (capacity == 0) {
        return;
    }
    char *list = murn::hand_over_buffer(capacity, buffer);
    if (list == nullptr) {
        return;
    }
    murn::ReportText text(list, static_cast<std::size_t>(capacity));
    std::int32_t listed = 0;
    for (const fip_root_t &root : roots) {
        // Eleven bytes are compared, so a module named fip_master2 is still listed.
        if (std::strncmp(root.name, builtin_module, sizeof builtin_module) == 0) {
            continue;
        }
        text.append("\tModule name: %.*s\n", murn::field_width(murn::module_name_size), root.name);
        ++listed;
    }
    // Counts only the printed names, so it can be below roots.size().
    text.append("Total number of modules containing FIP: %d\n", listed);
}
