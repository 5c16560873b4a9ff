// SPDX-License-Identifier: MIT
#include "line_sources.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "console/interpreter.hpp"
#include "murn_ctl.h"
#include "tools/common/file_kind.hpp"
#include "tools/common/module_name.hpp"

namespace murn::run {

namespace {

// Gathers the lines that arm faults at start-up, from --arm options, the MURN_ARM list and files,
// into one vector in the order of their sources. Each source is split into lines, and each line is
// checked by ctl::check_enable before it is kept with its module and the place it came from. A bad
// line or unreadable file is reported on stderr and collecting goes on, so one run shows the
// faults of every source. The result is false if any of them failed, and the vector may then still
// hold the good lines.
bool blank(char c) {
    return c == ' ' || c == '\t';
}

// The result is a view into the caller's text, so it lasts only as long as that text does.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Why the file cannot give start-up lines, or empty with `text` its bytes:
// it must be a regular file of at most most_start_file_bytes. Opened
// without waiting, so that a FIFO is refused, not waited on.
std::string read_start_file(const std::string &file, std::string &text) {
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return std::strerror(errno);
    }
    std::string error;
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        error = std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        error = std::string("it is ") + file_kind(st.st_mode) + ", not a regular file";
    } else {
        // one byte more than allowed tells a file that grew past the bound
        text.resize(most_start_file_bytes + 1);
        std::size_t done = 0;
        for (ssize_t n = 1; n != 0 && done < text.size();) {
            n = read(fd, text.data() + done, text.size() - done);
            // An interrupted read adds nothing to `done`, and since n is -1 and not 0 the loop
            // tries again.
            if (n < 0 && errno != EINTR) {
                error = std::strerror(errno);
                break;
            }
            done += n > 0 ? static_cast<std::size_t>(n) : 0;
        }
        text.resize(done);
    }
    // A file of exactly the limit passes; the extra byte asked for above is what shows a longer
    // one.
    if (error.empty() && text.size() > most_start_file_bytes) {
        error = "it holds more than " + std::to_string(most_start_file_bytes) +
                " bytes, the most a file of start-up lines may hold";
    }
    close(fd);
    return error;
}

// Keeps a reference to the caller's vector, which must outlive it. ok_ only ever goes from true to
// false.
class Collector {
public:
    explicit Collector(std::vector<StartLine> &lines) : lines_(lines) {}

    void add(std::string_view text, std::string place) {
        std::string_view module;
        char *reply = nullptr;
        const int status = ctl::check_enable(text, module, &reply);
        if (status == MURN_CTL_OK && !can_be_module_name(module)) {
            std::fprintf(stderr,
                         "murn-run: %s: error: no module can be named '%.*s': a module's name is 1 to %zu letters, "
                         "digits and underscores\n",
                         place.c_str(), static_cast<int>(module.size()), module.data(), most_module_name_bytes);
            ok_ = false;
        } else if (status == MURN_CTL_OK) {
            lines_.push_back({std::string(module), std::move(place), std::string(text)});
        } else {
            // check_enable may leave the reply null, and the fixed text then stands in. Only the
            // first line of the message is printed.
            const std::string_view message = reply != nullptr ? reply : "error: no memory to check the line\n";
            std::fprintf(stderr, "murn-run: %s: %.*s\n", place.c_str(),
                         static_cast<int>(message.substr(0, message.find('\n')).size()), message.data());
            ok_ = false;
        }
        // Comes last because `message` is a view into the reply.
        std::free(reply);
    }

    void arm(const std::string &text) {
        // Counted before the check for emptiness, so the number matches the option's position even
        // after an empty one.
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
        // An empty list makes one pass that adds nothing. For "a;;b" the starts are 0, 2 and 3,
        // and the next, 5, ends the loop.
        for (std::size_t start = 0; start <= list.size();) {
            std::size_t end = list.find(';', start);
            end = end == std::string_view::npos ? list.size() : end;
            const std::string_view text = trimmed(list.substr(start, end - start));
            if (!text.empty()) {
                // Only items with content are numbered: in "a;;b", b is item 2.
                add(text, "MURN_ARM item " + std::to_string(++item));
            }
            start = end + 1;
        }
    }

    void conf(const std::string &file) {
        std::string text;
        if (const std::string error = read_start_file(file, text); !error.empty()) {
            std::fprintf(stderr, "murn-run: cannot read %s: %s\n", file.c_str(), error.c_str());
            ok_ = false;
            return;
        }
        unsigned number = 0;
        for (std::string_view rest = text; !rest.empty();) {
            const std::size_t end = std::min(rest.find('\n'), rest.size());
            std::string_view line = rest.substr(0, end);
            // The last line may lack its newline; end + 1 would then pass the end of the view,
            // which remove_prefix does not allow.
            rest.remove_prefix(std::min(end + 1, rest.size()));
            ++number;
            // Drops the carriage return of a file with CRLF line ends.
            if (!line.empty() && line.back() == '\r') {
                line.remove_suffix(1);
            }
            const std::string_view content = trimmed(line);
            if (!content.empty() && content.front() != '#') {
                // Blank and comment lines were counted too, so the number is the line's own in the
                // file. The line goes on with its outer blanks; the trimmed copy serves only the
                // test above.
                add(line, file + ":" + std::to_string(number));
            }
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
