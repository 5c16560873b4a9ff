// SPDX-License-Identifier: MIT
#include "exit_status.hpp"

#include <cstdio>

#include "murn_ctl.h"

namespace murn::ctl {

int failure(const std::string &error) {
    std::fprintf(stderr, "murnctl: %s\n", error.c_str());
    return exit_failed;
}

void print_reply(int status, const std::string &reply) {
    std::FILE *stream = status == MURN_CTL_OK ? stdout : stderr;
    std::fwrite(reply.data(), 1, reply.size(), stream);
    std::fflush(stream);
}

int exit_code(int status) {
    switch (status) {
    case MURN_CTL_OK:
        return exit_ok;
    case MURN_CTL_REFUSED:
        return exit_failed;
    default:
        return exit_refused;
    }
}

}  // namespace murn::ctl
