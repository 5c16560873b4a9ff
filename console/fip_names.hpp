// SPDX-License-Identifier: MIT
// The names FIP_DECLARE gave a module's FIPs, and its dummy record. Each
// declaration leaves a note {record, name} in section "murn_fip_note_<M>"
// of its image (murn.h, "Declaration order"). The section's bounds are
// symbols hidden in that image, so the section is found by its name in the
// image file's section headers, which stripping keeps, and read where the
// image is loaded; every pointer a note holds is checked against the
// image's loaded segments and the module's records before it is followed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "murn.h"

namespace murn::ctl {

class FipNames {
public:
    // The notes of the image that holds the module's records; none when it
    // has none (the library's own module) or its file cannot be read.
    explicit FipNames(const fip_root_t &root) noexcept;

    // The name of the record at `index` from the module's first record;
    // empty for the dummy record and for a record without a note.
    std::string_view at(std::int32_t index) const noexcept;

    // The index of the record named `name`, or -1.
    std::int32_t index_of(std::string_view name) const noexcept;

    // Whether the image's notes were found.
    bool found() const noexcept { return notes_ != nullptr; }

    // A loaded segment of the image, readable.
    struct Segment {
        std::uintptr_t start;
        std::uintptr_t end;
    };
    static constexpr std::size_t most_segments = 16;

private:
    bool readable(std::uintptr_t address, std::size_t size) const noexcept;
    std::string_view name_of(const murn_fip_note_t &note) const noexcept;

    const fip_root_t &root_;
    const murn_fip_note_t *notes_ = nullptr;
    std::size_t note_count_ = 0;
    Segment segments_[most_segments] = {};
    std::size_t segment_count_ = 0;
};

// A word that names a FIP by name rather than by id: a C identifier, as
// FIP_DECLARE's F is (a word of digits is an id).
bool is_fip_name(std::string_view word) noexcept;

// Whether the record at `index` is the module's dummy record: the first,
// with the description FIP_MODULE gives it. The tools leave it out of what
// they print; the library's own reports show it.
bool is_dummy_record(const fip_root_t &root, std::int32_t index) noexcept;

}  // namespace murn::ctl
