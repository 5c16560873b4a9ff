// SPDX-License-Identifier: MIT
#include "signatures.hpp"

#include <map>

#include "places.hpp"

namespace murn::sweep {

namespace {

// Also the limit on --signature-frames: the key is made from frames already cut to this number, so
// a greater depth changes nothing.
constexpr std::size_t shown_frames = 8;

std::string frame_key(const Frame &frame, bool hung) {
    const std::string object = frame.object.substr(frame.object.rfind('/') + 1);
    std::string key = object;
    if (frame.function.empty() && frame.file.empty()) {
        return key.append("+").append(std::to_string(frame.offset));
    }
    key.append(":").append(frame.function);
    if (!hung) {
        key.append("@").append(frame.file).append(":").append(std::to_string(frame.line));
    }
    return key;
}

std::string key_of(const RunRecord &record, const std::vector<Frame> &frames, std::uint32_t depth) {
    const bool hung = record.outcome == Outcome::hung;
    // The outcome leads the key, so a crash and a hang in the same frames stay apart.
    std::string key = std::to_string(static_cast<int>(record.outcome)) + "|";
    if (record.place) {
        key += record.place->sanitizer.value_or(record.place->signal.value_or(""));
    }
    for (std::size_t i = 0; i < frames.size() && i < depth; ++i) {
        key.append("|").append(frame_key(frames[i], hung));
    }
    return key;
}

std::string status_of(const RunRecord &record) {
    if (record.place && record.place->sanitizer) {
        return *record.place->sanitizer;
    }
    return record.signal.value_or(record.exit_status ? "exit " + std::to_string(*record.exit_status) : "");
}

}  // namespace

std::vector<Frame> signature_frames(const std::vector<Frame> &frames) {
    std::size_t first = 0;
    while (first < frames.size() && !program_frame(frames[first])) {
        ++first;
    }
    if (first == frames.size()) {
        first = 0;  // nothing of the program's: the innermost frames as they are
    }
    std::vector<Frame> out;
    // Only the frames before the program's first are dropped; those after it are kept, whoever
    // they belong to.
    for (std::size_t i = first; i < frames.size() && out.size() < shown_frames; ++i) {
        out.push_back(frames[i]);
    }
    return out;
}

void group_signatures(Sweep &sweep) {
    std::map<std::string, std::size_t> known;
    for (std::size_t r = 0; r < sweep.records.size(); ++r) {
        RunRecord &record = sweep.records[r];
        if (record.outcome != Outcome::crashed && record.outcome != Outcome::hung) {
            continue;
        }
        // A record without a place has no frames, so such runs share one signature per outcome.
        const std::vector<Frame> frames =
            signature_frames(record.place ? record.place->frames : std::vector<Frame>{});
        const std::string key = key_of(record, frames, sweep.options.signature_frames);
        // A new key is given the index its signature is about to have, so the push below must
        // follow before anything else is added. Status and frames come from the first run with the
        // key, and runs are added in ascending order, which makes runs.front() the earliest.
        const auto [at, added] = known.try_emplace(key, sweep.signatures.size());
        if (added) {
            sweep.signatures.push_back({record.outcome, status_of(record), frames, {}});
        }
        sweep.signatures[at->second].runs.push_back(r);
        record.signature = at->second;
    }
}

}  // namespace murn::sweep
