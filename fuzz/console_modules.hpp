// SPDX-License-Identifier: MIT
// The console fuzzers' client: five modules in the states the console
// must tell apart, hostile texts in their records, and what every console
// reply must be. Included by one translation unit of each fuzzer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "mtrack.h"
#include "murn.h"
#include "murn_ctl.h"

extern "C" {
// initialised; a free and a fixed action, a description with conversions
FIP_MODULE(alpha);
FIP_DECLARE(alpha, free_point, "a point with a free action %n%s");
FIP_DECLARE_ACTION(alpha, fixed_point, 2, "a point bound to action 2");
// initialised without a comparator
FIP_MODULE(beta);
FIP_DECLARE(beta, point, "beta's point\t\x1b[31m");
// declared, never initialised
FIP_MODULE(gamma);
FIP_DECLARE(gamma, point, "gamma's point");
// initialised with no action rows
FIP_MODULE(delta);
FIP_DECLARE(delta, point, "delta's point");
// a name of 63 characters, the longest a module has
FIP_MODULE(m23456789_123456789_123456789_123456789_123456789_123456789_123);
FIP_DECLARE(m23456789_123456789_123456789_123456789_123456789_123456789_123, point,
            "a description of 127 characters, the longest one a record holds: ..............................................................");
}

namespace murn_fuzz {

std::int32_t accept_occasion(std::int32_t, const char *, std::uintptr_t, std::uintptr_t, std::uintptr_t, std::uintptr_t,
                    void *user_data) {
    // The blob the console made holds its text and a NUL.
    if (user_data != nullptr && (mtrack_is_live(user_data) == 0)) {
        std::abort();
    }
    return 0;
}

std::int32_t fire(std::int32_t, std::uintptr_t, std::uintptr_t, std::uintptr_t, std::uintptr_t, void *) {
    return 1;
}

fip_action_t alpha_actions[] = {
    {1, "fail", fire},
    {2, "short \"write\" %s%n", fire},
    {5, "no handler", nullptr},
    {-7, "negative", fire},
};

struct Pristine {
    fip_root_t *root;
    std::vector<fip_entry_t> records;
};
std::vector<Pristine> pristine;

std::span<fip_root_t> roots() {
    return {__start_dalk_fip_root, static_cast<std::size_t>(__stop_dalk_fip_root - __start_dalk_fip_root)};
}

[[noreturn]] void fail(const char *what, std::string_view line, const char *reply) {
    std::fprintf(stderr, "console fuzzer: %s\nline: [%.*s]\nreply: [%s]\n", what, static_cast<int>(line.size()),
                 line.data(), reply != nullptr ? reply : "(null)");
    std::abort();
}

void set_up_modules() {
    const auto n = static_cast<std::int32_t>(std::size(alpha_actions));
    fip_module_init("alpha", n, [] {}, accept_occasion, alpha_actions);
    fip_module_init("beta", n, nullptr, nullptr, alpha_actions);
    fip_module_init("delta", 0, nullptr, accept_occasion, nullptr);
    fip_module_init("m23456789_123456789_123456789_123456789_123456789_123456789_123", n, nullptr, accept_occasion,
                    alpha_actions);
    // The log would only grow: lines are composed all the same. The file
    // the first initialisation opened is not left behind.
    libmurn_terminate();
    char log_file[80];
    std::snprintf(log_file, sizeof log_file, "/log/libmurn.%d", static_cast<int>(getpid()));
    unlink(log_file);
    for (fip_root_t &root : roots()) {
        pristine.push_back({&root, std::vector<fip_entry_t>(root.fip_start, root.fip_end)});
    }
}

bool printable_line(std::string_view text) {
    if (text.empty() || text.back() != '\n') {
        return false;
    }
    text.remove_suffix(1);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7f) {
            return false;
        }
    }
    return true;
}

void check_reply(std::string_view line, int status, const char *reply) {
    if (status == MURN_CTL_NO_MEMORY) {
        if (reply != nullptr) {
            fail("no memory, yet a reply", line, reply);
        }
        return;
    }
    if ((status != MURN_CTL_OK && status != MURN_CTL_ERROR) || reply == nullptr) {
        fail("unexpected status or no reply", line, reply);
    }
    const std::string_view text(reply);
    if (!text.empty() && text.back() != '\n') {
        fail("the reply does not end its last line", line, reply);
    }
    if (status == MURN_CTL_ERROR && (text.substr(0, 7) != "error: " || !printable_line(text))) {
        fail("a refusal is not one printable error line", line, reply);
    }
}

void reach_injection_points() {
    for (const Pristine &p : pristine) {
        for (std::int32_t id = 0; id <= static_cast<std::int32_t>(p.records.size()); ++id) {
            const std::int32_t result = fip_check_and_process_impl(p.root->name, id, 1, 2, 3, 4);
            if (result != 0 && result != 1) {
                std::abort();
            }
        }
    }
}

// Releases what the records hold, as their owner, and restores them.
void reset() {
    for (Pristine &p : pristine) {
        for (fip_entry_t *e = p.root->fip_start; e < p.root->fip_end; ++e) {
            if (e->user_data != nullptr) {
                if (mtrack_is_live(e->user_data) == 0) {
                    fail("a record holds a released blob", {}, nullptr);
                }
                mtrack_free(e->user_data);
                e->user_data = nullptr;
            }
        }
        std::memcpy(p.root->fip_start, p.records.data(), p.records.size() * sizeof(fip_entry_t));
    }
    if (mtrack_live_blocks() != 0) {
        fail("a blob is neither held by a record nor released", {}, nullptr);
    }
    if (mtrack_bad_frees() != 0) {
        fail("a blob was released twice", {}, nullptr);
    }
}

}  // namespace murn_fuzz
