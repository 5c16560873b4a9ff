// SPDX-License-Identifier: MIT
// The files the tools write for the user (murn-run's counts, murn-sweep's
// reports) at a path the user names, often in a directory that others write
// to as well: the text goes to a temporary file created new beside the
// target, never through a link, and replaces the target only where nothing
// or a regular file stands, so that no planted link is written through and
// no device, FIFO or directory is replaced.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace murn {

// Why an output file may not replace what stands at `path` ("it is a
// symbolic link, not a regular file"; a directory, a FIFO, a device...);
// empty when nothing or a regular file is there, or when the path cannot be
// looked at (writing it then names the error).
std::string output_refusal(const std::string &path);

// One file written whole or not at all: a reader sees the old file or all of
// the new one.
class OutputFile {
public:
    explicit OutputFile(std::string target);
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;
    // The temporary file goes unless committed.
    ~OutputFile();

    // Creates the temporary file beside the target, "TARGET.part-XXXXXX";
    // false, with error(), when it cannot be made.
    bool open();
    std::FILE *stream() const { return out_; }
    // Closes the temporary file and renames it over the target, when what
    // stands there now may be replaced; false, with error(), otherwise.
    bool commit();
    // "cannot write TARGET: REASON".
    const std::string &error() const { return error_; }

private:
    bool fail(const std::string &reason);

    std::string target_;
    std::string temporary_;
    std::FILE *out_ = nullptr;
    std::string error_;
};

// Appends `text` to the regular file at `path`, never through a link and
// only to a file of this user's with no other name, or writes a new file of
// it when none is there; false, with `error` as OutputFile's, otherwise.
bool append_output(const std::string &path, std::string_view text, std::string &error);

}  // namespace murn
