// SPDX-License-Identifier: MIT
#include "under_murn_run.hpp"

#include <cstdlib>
#include <sstream>

#include "client_process.hpp"

#ifndef MURN_TEST_EMULATOR
#define MURN_TEST_EMULATOR ""
#endif

namespace murn::test {

bool wrapped_by_valgrind() {
    const char *wrapper = std::getenv("MURN_TEST_CLIENT_WRAPPER");
    // An unset wrapper reads as no words, so `first` stays empty and the answer is false.
    std::istringstream words(wrapper != nullptr ? wrapper : "");
    std::string first;
    words >> first;
    // Only the first word counts, bare or as a path: "/usr/bin/valgrind -q" matches, "env
    // valgrind" does not.
    return first == "valgrind" || first.ends_with("/valgrind");
}

bool programs_run_natively() {
    return std::string(MURN_TEST_EMULATOR).empty() && !wrapped_by_valgrind();
}

bool programs_debug_natively() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return false;
#else
    return programs_run_natively();
#endif
}

bool allocations_are_the_sanitizers() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#else
    return false;
#endif
}

bool installed(const std::string &tool) {
    return std::system(("command -v '" + tool + "' >/dev/null 2>&1").c_str()) == 0;
}

std::vector<std::string> program_command(const std::string &program, const std::vector<std::string> &args) {
    std::vector<std::string> words = client_command(program, args);
    if (wrapped_by_valgrind()) {
        // getenv cannot give NULL here: wrapped_by_valgrind() is true only when the variable is
        // set.
        std::istringstream wrapper(std::getenv("MURN_TEST_CLIENT_WRAPPER"));
        for (std::string word; wrapper >> word;) {
            // Drops one leading word per wrapper word, so "valgrind -q" takes two off; this relies
            // on client_command putting the wrapper's words first, split at the same blanks.
            words.erase(words.begin());
        }
    }
    return words;
}

std::string own_lines(const std::string &err) {
    std::istringstream in(err);
    std::string kept;
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with("ERROR: ld.so:") && !line.starts_with("qemu:")) {
            // getline strips the newline, so each kept line gets one back, even a last line that
            // had none.
            kept += line + "\n";
        }
    }
    return kept;
}

std::vector<std::string> run_env(std::vector<std::string> env) {
#if defined(__SANITIZE_ADDRESS__)
    const char *asan = std::getenv("ASAN_OPTIONS");
    // The caller's options stay in front, joined by ':': "detect_leaks=0" becomes
    // "detect_leaks=0:verify_asan_link_order=0".
    env.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : "") +
                  "verify_asan_link_order=0");
#endif
    return env;
}

}  // namespace murn::test
