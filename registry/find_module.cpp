#include "registry.hpp"
#include "section_walk.hpp"

namespace murn {

fip_root_t *fip_find_module(const char *name) noexcept {
    return find_module_in(root_records(), name);
}

void count_all_modules() noexcept {
    for (fip_root_t &root : root_records()) {
        relaxed_store(root.num_fips, count_fips(root));
    }
}

}  // namespace murn

extern "C" MURN_API void fip_init(void) {
    murn::count_all_modules();
}
