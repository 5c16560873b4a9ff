// SPDX-License-Identifier: MIT
#include "report_file.hpp"

#include <charconv>
#include <nlohmann/json.hpp>

#include "json_fields.hpp"

namespace murn::sweep {

namespace {

using nlohmann::json;

bool words_of(const json *list, std::vector<std::string> &words) {
    if (list == nullptr || list->empty()) {
        return false;
    }
    for (const json &word : *list) {
        if (!word.is_string()) {
            return false;
        }
        words.push_back(word.get<std::string>());
    }
    return true;
}

template <typename Number>
bool number_in(std::string_view text, Number &out) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// Whether `run` is the one `which` names: N, or M:ID:OCCASION.
bool is_named(const json &run, std::size_t number, std::string_view which) {
    std::size_t wanted = 0;
    if (number_in(which, wanted)) {
        return wanted == number;
    }
    const std::size_t last = which.rfind(':');
    const std::size_t middle = last == std::string_view::npos ? last : which.rfind(':', last - 1);
    std::int32_t id = 0;
    std::uint64_t occasion = 0;
    const json *module = member(run, "module", &json::is_string);
    const json *run_id = member(run, "id", &json::is_number_integer);
    const json *run_occasion = member(run, "occasion", &json::is_number_unsigned);
    return middle != std::string_view::npos && middle != 0 && number_in(which.substr(middle + 1, last - middle - 1), id) &&
           number_in(which.substr(last + 1), occasion) && module != nullptr && run_id != nullptr &&
           run_occasion != nullptr && module->get<std::string>() == which.substr(0, middle) &&
           run_id->get<std::int32_t>() == id && run_occasion->get<std::uint64_t>() == occasion;
}

}  // namespace

bool read_reported_run(const std::string &path, const std::string &which, ReportedRun &run, std::string &error) {
    json document;
    if (!read_json_file(path, document)) {
        error = "cannot read " + path;
        return false;
    }
    const json *runs = document.is_object() ? member(document, "runs", &json::is_array) : nullptr;
    const json *format = document.is_object() ? member(document, "format", &json::is_string) : nullptr;
    if (runs == nullptr || format == nullptr || format->get<std::string>() != "murn-sweep") {
        error = path + " is no murn-sweep JSON document (murn-sweep --json FILE writes one)";
        return false;
    }
    const json *found = nullptr;
    for (std::size_t i = 0; i < runs->size() && found == nullptr; ++i) {
        if ((*runs)[i].is_object() && is_named((*runs)[i], i + 1, which)) {
            found = &(*runs)[i];
            run.number = i + 1;
        }
    }
    if (found == nullptr) {
        error = path + " has no run " + which + " (a number from 1 to " + std::to_string(runs->size()) +
                ", or M:ID:OCCASION)";
        return false;
    }
    const json *arm = member(*found, "arm", &json::is_string);
    const json *module = member(*found, "module", &json::is_string);
    const json *id = member(*found, "id", &json::is_number_integer);
    const json *occasion = member(*found, "occasion", &json::is_number_unsigned);
    const json *command = member(document, "command", &json::is_array);
    const json *options = member(document, "options", &json::is_object);
    const json *copy_dir = options != nullptr ? member(*options, "copy_dir", &json::is_string) : nullptr;
    const json *libc = options != nullptr ? member(*options, "libc", &json::is_string) : nullptr;
    if (arm == nullptr || module == nullptr || id == nullptr || occasion == nullptr ||
        !words_of(command, run.command)) {
        error = path + ": run " + which + " lacks what a rerun needs (its arm line, the command)";
        return false;
    }
    run.arm = arm->get<std::string>();
    run.module = module->get<std::string>();
    run.id = id->get<std::int32_t>();
    run.occasion = occasion->get<std::uint64_t>();
    run.copy_dir = copy_dir != nullptr ? copy_dir->get<std::string>() : "";
    run.libc = libc != nullptr ? libc->get<std::string>() : "";
    return true;
}

}  // namespace murn::sweep
