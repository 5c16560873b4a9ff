// SPDX-License-Identifier: MIT
// SHA-256 (FIPS 180-4), for a plan's identity: the same content gives the
// same digest on every machine, whatever its word size or byte order.
#pragma once

#include <string>
#include <string_view>

namespace murn::sweep {

// The digest of `data` as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view data);

}  // namespace murn::sweep
