// SPDX-License-Identifier: MIT
// C library calls as a program makes them: this image knows nothing of
// murn or libfiu, and bench/libc_run.sh runs it as it is, under murn-run
// --libc and under libfiu's fiu-run -x, so that each case's time under a
// preload, beside its time with none, is what an interposed call costs.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

class Descriptor {
public:
    Descriptor(const char *path, int flags) : fd_(open(path, flags)) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// One byte from /dev/zero: the system call is the cheapest there is to read.
void read_one_byte(benchmark::State &state) {
    const Descriptor zero("/dev/zero", O_RDONLY);
    char byte = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(read(zero.fd(), &byte, 1));
    }
}
BENCHMARK(read_one_byte);

void write_one_byte(benchmark::State &state) {
    const Descriptor null("/dev/null", O_WRONLY);
    const char byte = 'b';
    for (auto _ : state) {
        benchmark::DoNotOptimize(write(null.fd(), &byte, 1));
    }
}
BENCHMARK(write_one_byte);

// A small block taken and given back: the allocator's fast path.
void malloc_free(benchmark::State &state) {
    for (auto _ : state) {
        void *block = std::malloc(64);
        benchmark::DoNotOptimize(block);
        std::free(block);
    }
}
BENCHMARK(malloc_free);

}  // namespace

BENCHMARK_MAIN();
