// SPDX-License-Identifier: MIT
#include "output_file.hpp"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_kind.hpp"

namespace murn {

namespace {

// Writes a file by filling a new temporary beside the target and renaming it over the target, so
// the target keeps its old content until the text is complete. open() makes the temporary, the
// caller writes through stream(), and commit() flushes, closes, looks again at what stands at the
// target and renames. temporary_ and out_ hold what the destructor still has to undo.
// append_output takes this path when nothing stands at the name; otherwise it adds to the existing
// file in place, after checking that the file it opened is the one it looked at.
constexpr int creation_attempts = 64;

// Unpredictable enough that a name planted ahead is unlikely to be hit;
// a hit costs only another attempt, as the file is created exclusively.
std::string random_suffix() {
    static std::atomic<std::uint32_t> counter{0};
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    // The counter gives two calls in one process different seeds even when the clock reads the
    // same for both.
    std::uint64_t x = (static_cast<std::uint64_t>(getpid()) << 32) ^ static_cast<std::uint64_t>(now.tv_nsec) ^
                      (static_cast<std::uint64_t>(now.tv_sec) << 20) ^
                      (std::uint64_t{counter.fetch_add(1, std::memory_order_relaxed)} * 0x9e3779b97f4a7c15ULL);
    constexpr char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string out;
    for (int i = 0; i < 6; ++i) {
        x ^= x >> 31;
        x *= 0xbf58476d1ce4e5b9ULL;
        x ^= x >> 29;
        // sizeof digits is 37 with the closing NUL, so the index runs from 0 to 35.
        out.push_back(digits[x % (sizeof digits - 1)]);
    }
    return out;
}

std::string refused(const std::string &kind, bool now) {
    return "it is " + kind + (now ? " now" : "") + ", not a regular file";
}

// What stands at `path` when it may not be replaced; empty otherwise.
std::string kind_at(const std::string &path) {
    // lstat looks at a link itself, so a link to a regular file still counts as a link.
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) {
        return {};
    }
    return file_kind(st.st_mode);
}

}  // namespace

std::string output_refusal(const std::string &path) {
    const std::string kind = kind_at(path);
    return kind.empty() ? kind : refused(kind, false);
}

OutputFile::OutputFile(std::string target) : target_(std::move(target)) {}

OutputFile::~OutputFile() {
    if (out_ != nullptr) {
        std::fclose(out_);
    }
    // Tested apart from out_: after a failed fdopen or a failed commit the stream is gone, but the
    // temporary still has to be removed.
    if (!temporary_.empty()) {
        unlink(temporary_.c_str());
    }
}

bool OutputFile::fail(const std::string &reason) {
    error_ = "cannot write " + target_ + ": " + reason;
    return false;
}

bool OutputFile::open() {
    for (int attempt = 0; attempt < creation_attempts; ++attempt) {
        const std::string name = target_ + ".part-" + random_suffix();
        // O_EXCL creates the file or fails, a link at the name included.
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) {
            continue;
        }
        if (fd < 0) {
            return fail(std::strerror(errno));
        }
        // Set before fdopen, so that the destructor removes the file if fdopen fails.
        temporary_ = name;
        out_ = fdopen(fd, "w");
        if (out_ == nullptr) {
            const int error = errno;
            close(fd);
            return fail(std::strerror(error));
        }
        return true;
    }
    return fail("no new temporary file could be made beside it");
}

bool OutputFile::commit() {
    if (out_ == nullptr) {
        return fail("it was never opened");
    }
    const bool written = std::fflush(out_) == 0 && std::ferror(out_) == 0;
    // Kept at once, because fclose may overwrite errno.
    const int write_error = errno;
    const bool closed = std::fclose(out_) == 0;
    const int close_error = errno;
    // fclose gives up the stream even when it fails, so the destructor must not close it again.
    out_ = nullptr;
    if (!written || !closed) {
        return fail(std::strerror(!written ? write_error : close_error));
    }
    // Looked at this late because the target may have changed since open(), and rename would
    // replace a link or a FIFO without complaint.
    if (const std::string kind = kind_at(target_); !kind.empty()) {
        return fail(refused(kind, true));
    }
    if (rename(temporary_.c_str(), target_.c_str()) != 0) {
        return fail(std::strerror(errno));
    }
    // The name is gone after the rename; clearing it keeps the destructor from unlinking it.
    temporary_.clear();
    return true;
}

bool append_output(const std::string &path, std::string_view text, std::string &error) {
    const auto fail = [&](const std::string &reason) {
        error = "cannot write " + path + ": " + reason;
        return false;
    };
    struct stat before {};
    if (lstat(path.c_str(), &before) != 0) {
        if (errno != ENOENT) {
            return fail(std::strerror(errno));
        }
        OutputFile file(path);
        bool ok = file.open();
        if (ok) {
            // a short write is the stream's error, which commit reports
            static_cast<void>(std::fwrite(text.data(), 1, text.size(), file.stream()));
            ok = file.commit();
        }
        error = file.error();
        return ok;
    }
    if (!S_ISREG(before.st_mode)) {
        return fail(refused(file_kind(before.st_mode), false));
    }
    // A file of its own only: another name of it could be anyone's file.
    if (before.st_nlink != 1 || before.st_uid != geteuid()) {
        return fail("it has another name or another owner, so it may be another file");
    }
    // O_NONBLOCK keeps the open from waiting for a reader if a FIFO took the place of the file
    // after lstat.
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return fail(std::strerror(errno));
    }
    struct stat opened {};
    // The same device and inode show that the descriptor is the file whose links and owner were
    // checked.
    bool ok = fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_dev == before.st_dev &&
              opened.st_ino == before.st_ino;
    if (!ok) {
        fail("it was replaced while being opened");
    }
    // A write may take only part: of 10 bytes with 4 taken, the next call sends 6 from offset 4.
    // EINTR adds nothing to done and tries again.
    for (std::size_t done = 0; ok && done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno != EINTR) {
            ok = fail(std::strerror(errno));
        }
        done += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    if (close(fd) != 0 && ok) {
        ok = fail(std::strerror(errno));
    }
    return ok;
}

}  // namespace murn
