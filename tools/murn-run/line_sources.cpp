// SPDX-License-Identifier: MIT
#include "line_sources.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>

#include "console/interpreter.hpp"
#include "murn_ctl.h"

namespace murn::run {

namespace {

bool blank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

class Collector {
public:
    explicit Collector(std::vector<StartLine> &lines) : lines_(lines) {}

    void add(std::string_view text, std::string place) {
        std::string_view module;
        char *reply = nullptr;
        const int status = ctl::check_enable(text, module, &reply);
        if (status == MURN_CTL_OK) {
            lines_.push_back({std::string(module), std::move(place), std::string(text)});
        } else {
            const std::string_view message = reply != nullptr ? reply : "error: no memory to check the line\n";
            std::fprintf(stderr, "murn-run: %s: %.*s\n", place.c_str(),
                         static_cast<int>(message.substr(0, message.find('\n')).size()), message.data());
            ok_ = false;
        }
        std::free(reply);
    }

    void arm(const std::string &text) {
        const std::string place = "--arm " + std::to_string(++arms_);
        if (trimmed(text).empty()) {
            std::fprintf(stderr, "murn-run: %s: error: empty line\n", place.c_str());
            ok_ = false;
            return;
        }
        add(text, place);
    }

    void arm_list(std::string_view list) {
        unsigned item = 0;
        for (std::size_t start = 0; start <= list.size();) {
            std::size_t end = list.find(';', start);
            end = end == std::string_view::npos ? list.size() : end;
            const std::string_view text = trimmed(list.substr(start, end - start));
            if (!text.empty()) {
                add(text, "MURN_ARM item " + std::to_string(++item));
            }
            start = end + 1;
        }
    }

    void conf(const std::string &file) {
        std::ifstream in(file);
        if (!in) {
            std::fprintf(stderr, "murn-run: cannot read %s: %s\n", file.c_str(), std::strerror(errno));
            ok_ = false;
            return;
        }
        unsigned number = 0;
        for (std::string line; std::getline(in, line);) {
            ++number;
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            const std::string_view text = trimmed(line);
            if (!text.empty() && text.front() != '#') {
                add(line, file + ":" + std::to_string(number));
            }
        }
        if (in.bad()) {
            std::fprintf(stderr, "murn-run: cannot read %s: %s\n", file.c_str(), std::strerror(errno));
            ok_ = false;
        }
    }

    bool ok() const { return ok_; }

private:
    std::vector<StartLine> &lines_;
    unsigned arms_ = 0;
    bool ok_ = true;
};

}  // namespace

bool collect_lines(const std::vector<LineSource> &sources, std::vector<StartLine> &lines) {
    Collector collector(lines);
    for (const LineSource &source : sources) {
        switch (source.kind) {
        case LineSource::Kind::arm:
            collector.arm(source.value);
            break;
        case LineSource::Kind::arm_list:
            collector.arm_list(source.value);
            break;
        case LineSource::Kind::conf:
            collector.conf(source.value);
            break;
        }
    }
    return collector.ok();
}

}  // namespace murn::run
