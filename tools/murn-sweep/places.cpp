// SPDX-License-Identifier: MIT
#include "places.hpp"

#include <cstdio>

#include "load_map.hpp"
#include "outcome.hpp"
#include "tools/common/runtime_objects.hpp"

namespace murn::sweep {

namespace {

// The load map of the program's process: a crash or dump record holds one.
const std::string *load_map_of(const Ending &run) {
    // The first trace with a map wins, and null means that none has one. The pointer reaches into
    // `run`, so it must not outlive it.
    for (const ThreadTrace &trace : run.traces) {
        if (!trace.load_map.empty()) {
            return &trace.load_map;
        }
    }
    return nullptr;
}

// `frames` and `places` of the report run in parallel, one place for each address. An address that
// neither source can place keeps an empty object.
std::vector<Frame> sanitizer_frames(const SanitizerReport &report, const Ending &run, Symbols &symbols) {
    const std::string *map = load_map_of(run);
    // Without a map this is built from an empty string, so frames that carry their own place are
    // still handled.
    const LoadMap placed(map != nullptr ? *map : std::string());
    std::vector<Frame> frames;
    for (std::size_t i = 0; i < report.frames.size(); ++i) {
        Frame frame;
        frame.address = report.frames[i];
        // The report's own place when it gives one, else the load map's.
        if (!report.places[i].first.empty()) {
            frame.object = report.places[i].first;
            frame.offset = report.places[i].second;
        } else if (const std::optional<ObjectAddress> at = placed.find(report.frames[i])) {
            frame.object = at->object;
            frame.offset = at->offset;
        }
        // A sanitizer's frames past the first are return addresses too,
        // printed as the call's address: its stack printer took one off.
        symbols.resolve(frame, true);
        frames.push_back(std::move(frame));
    }
    return frames;
}

}  // namespace

// Turns raw addresses into frames in the same order, one for each, placed or not, so indexes still
// match the trace.
std::vector<Frame> resolve_frames(const std::vector<std::uintptr_t> &addresses, const LoadMap &placed,
                                  bool first_exact, Symbols &symbols) {
    std::vector<Frame> frames;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        Frame frame;
        frame.address = addresses[i];
        if (const std::optional<ObjectAddress> at = placed.find(addresses[i])) {
            frame.object = at->object;
            frame.offset = at->offset;
        }
        // With first_exact, frame 0 is the very instruction the thread was at, while the later
        // ones are return addresses, which point past their call.
        symbols.resolve(frame, i == 0 && first_exact);
        frames.push_back(std::move(frame));
    }
    return frames;
}

// Gives "put (kv.c:42)" with a function and a line, "kv+0x1a2" with neither, and "?" for an
// unknown object. For a name without a slash, npos + 1 wraps to 0 and keeps it whole.
std::string frame_text(const Frame &frame) {
    char offset[24];
    std::snprintf(offset, sizeof offset, "+%#llx", static_cast<unsigned long long>(frame.offset));
    const std::string object = frame.object.empty() ? "?" : frame.object.substr(frame.object.rfind('/') + 1);
    const std::string where = !frame.file.empty() && frame.line > 0
                                  ? frame.file.substr(frame.file.rfind('/') + 1) + ":" + std::to_string(frame.line)
                                  : object + offset;
    return frame.function.empty() ? where : frame.function + " (" + where + ")";
}

bool program_frame(const Frame &frame) {
    return !run::is_runtime_object(frame.object) && !run::is_sanitizer_function(frame.function);
}

// A crashed or hung run always gets a Place, even when no trace fits; its frames are then empty.
std::optional<Place> place_of(const Ending &run, Outcome outcome, Symbols &symbols) {
    if (outcome != Outcome::crashed && outcome != Outcome::hung) {
        return std::nullopt;
    }
    Place place;
    const ThreadTrace *crash = nullptr;
    const ThreadTrace *main_thread = nullptr;
    // A hung program's main thread, else the first that answered.
    for (const ThreadTrace &trace : run.traces) {
        if (trace.crash) {
            // Keeps the first crash record. Crash traces are never candidates for main_thread.
            crash = crash != nullptr ? crash : &trace;
        } else if (main_thread == nullptr || (trace.tid == trace.pid && main_thread->tid != main_thread->pid)) {
            main_thread = &trace;
        }
    }
    const std::string *map = load_map_of(run);
    // Comes before the crash record, so a run that has both is described by the sanitizer's
    // report.
    if (outcome == Outcome::crashed && run.sanitizer) {
        place.sanitizer = run.sanitizer->kind;
        place.frames = sanitizer_frames(*run.sanitizer, run, symbols);
    } else if (outcome == Outcome::crashed && crash != nullptr) {
        place.signal = signal_name(crash->signal);
        // On Linux a signal sent by kill or raise has a code of 0 or less and no fault address to
        // show.
        if (crash->code > 0) {
            place.address = crash->address;
        }
        place.frames = resolve_frames(crash->frames, LoadMap(crash->load_map), true, symbols);
    } else if (outcome == Outcome::hung && main_thread != nullptr && map != nullptr) {
        // The thread's trace may hold no map itself, so the one found in any of the run's traces
        // is used. The crash above uses its own.
        place.frames = resolve_frames(main_thread->frames, LoadMap(*map), true, symbols);
    }
    return place;
}

}  // namespace murn::sweep
