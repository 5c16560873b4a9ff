// SPDX-License-Identifier: MIT
#include "sanitizer_runtime.hpp"

#include "tools/common/elf_file.hpp"
#include "tools/common/runtime_objects.hpp"

namespace murn::run {

std::string sanitizer_runtime(const std::string &program) {
    const ElfHeaders headers = read_elf_headers(program, true);
    for (const std::string &name : headers.needed) {
        if (is_sanitizer_runtime(name)) {
            return name;
        }
    }
    return {};
}

}  // namespace murn::run
