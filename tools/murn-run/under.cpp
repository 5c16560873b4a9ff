// SPDX-License-Identifier: MIT
#include "under.hpp"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace murn::run {

namespace {

bool blank(char c) {
    return c == ' ' || c == '\t';
}

// A regular file this process may execute.
bool executable_file(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// A script's executable is its interpreter: the program could never be
// told from any other script the interpreter runs.
bool is_script(const std::string &path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    char start[2] = {};
    const bool script = fd >= 0 && read(fd, start, sizeof start) == 2 && start[0] == '#' && start[1] == '!';
    if (fd >= 0) {
        close(fd);
    }
    return script;
}

std::string search_path(const std::string &name) {
    const char *path = std::getenv("PATH");
    const std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    for (std::size_t start = 0; start <= dirs.size();) {
        std::size_t end = dirs.find(':', start);
        end = end == std::string::npos ? dirs.size() : end;
        const std::string dir = dirs.substr(start, end - start);
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (executable_file(candidate)) {
            return candidate;
        }
        start = end + 1;
    }
    return {};
}

}  // namespace

std::optional<std::vector<std::string>> command_words(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    bool in_word = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (blank(c)) {
            if (in_word) {
                words.push_back(std::move(word));
                word.clear();
                in_word = false;
            }
            continue;
        }
        in_word = true;
        if (c == '\'') {
            const std::size_t end = text.find('\'', i + 1);
            if (end == std::string_view::npos) {
                return std::nullopt;
            }
            word.append(text.substr(i + 1, end - i - 1));
            i = end;
        } else if (c == '"') {
            for (++i;; ++i) {
                if (i >= text.size()) {
                    return std::nullopt;
                }
                if (text[i] == '"') {
                    break;
                }
                if (text[i] == '\\' && i + 1 < text.size() && std::strchr("\"\\$`", text[i + 1]) != nullptr) {
                    ++i;
                }
                word.push_back(text[i]);
            }
        } else if (c == '\\') {
            if (++i >= text.size()) {
                return std::nullopt;
            }
            word.push_back(text[i]);
        } else {
            word.push_back(c);
        }
    }
    if (in_word) {
        words.push_back(std::move(word));
    }
    return words;
}

std::string program_executable(const std::string &name, std::string &error) {
    const std::string found = name.find('/') != std::string::npos ? (executable_file(name) ? name : "")
                                                                   : search_path(name);
    char resolved[PATH_MAX];
    if (found.empty() || realpath(found.c_str(), resolved) == nullptr) {
        error = name.find('/') != std::string::npos ? name + " is no executable file" : name + " not found in PATH";
        return {};
    }
    if (is_script(resolved)) {
        error = "--under: " + name + " is a script: name the program it runs, which the library knows by its executable";
        return {};
    }
    return resolved;
}

}  // namespace murn::run
