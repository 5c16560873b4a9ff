// SPDX-License-Identifier: MIT
// Members of a JSON document murn-sweep wrote (a report, a plan, a shard),
// read back with their types checked: a document that is not what it
// should be gives a message naming the first member that is wrong, never
// an exception.
#pragma once

#include <cstdint>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace murn::sweep {

// The member `name` of an object when it has the type `is` checks, else null.
inline const nlohmann::json *member(const nlohmann::json &object, const char *name,
                                    bool (nlohmann::json::*is)() const noexcept) {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto found = object.find(name);
    return found != object.end() && ((*found).*is)() ? &*found : nullptr;
}

// The JSON document in the file at `path` (discarded when the text is not
// JSON); false when the file cannot be read.
inline bool read_json_file(const std::string &path, nlohmann::json &document) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    if (!in) {
        return false;
    }
    document = nlohmann::json::parse(text.str(), nullptr, false);
    return true;
}

// Reads members into values; the first that is missing or of another type
// stops it: ok() turns false and error() says "WHERE: NAME is not TYPE".
class FieldReader {
public:
    explicit FieldReader(std::string where) : where_(std::move(where)) {}

    bool ok() const { return error_.empty(); }
    const std::string &error() const { return error_; }
    // Fails with `message` after the document's name, unless it failed before.
    bool fail(const std::string &message) {
        if (error_.empty()) {
            error_ = where_ + ": " + message;
        }
        return false;
    }

    const nlohmann::json *object(const nlohmann::json &in, const char *name) {
        return found(in, name, &nlohmann::json::is_object, "an object");
    }
    const nlohmann::json *array(const nlohmann::json &in, const char *name) {
        return found(in, name, &nlohmann::json::is_array, "a list");
    }
    bool text(const nlohmann::json &in, const char *name, std::string &out) {
        const nlohmann::json *value = found(in, name, &nlohmann::json::is_string, "a text");
        out = value != nullptr ? value->get<std::string>() : std::string();
        return value != nullptr;
    }
    // A text or null (empty).
    bool text_or_null(const nlohmann::json &in, const char *name, std::string &out) {
        if (is_null(in, name)) {
            out.clear();
            return ok();
        }
        return text(in, name, out);
    }
    bool words(const nlohmann::json &in, const char *name, std::vector<std::string> &out) {
        const nlohmann::json *list = array(in, name);
        out.clear();
        for (std::size_t i = 0; list != nullptr && i < list->size(); ++i) {
            if (!(*list)[i].is_string()) {
                return fail(std::string(name) + " holds something other than texts");
            }
            out.push_back((*list)[i].get<std::string>());
        }
        return list != nullptr;
    }
    bool flag(const nlohmann::json &in, const char *name, bool &out) {
        const nlohmann::json *value = found(in, name, &nlohmann::json::is_boolean, "true or false");
        out = value != nullptr && value->get<bool>();
        return value != nullptr;
    }
    // A whole number from `least` to the type's largest.
    template <typename Number>
    bool number(const nlohmann::json &in, const char *name, Number &out, Number least = 0) {
        const nlohmann::json *value = found(in, name, &nlohmann::json::is_number_integer, "a whole number");
        if (value == nullptr) {
            return false;
        }
        // The parser holds a whole number as 64 bits, unsigned unless negative.
        const bool fits = value->is_number_unsigned()
                                  ? std::in_range<Number>(value->get<std::uint64_t>()) &&
                                        !std::cmp_less(value->get<std::uint64_t>(), least)
                                  : std::in_range<Number>(value->get<std::int64_t>()) &&
                                        !std::cmp_less(value->get<std::int64_t>(), least);
        if (!fits) {
            return fail(std::string(name) + " is out of range");
        }
        out = value->is_number_unsigned() ? static_cast<Number>(value->get<std::uint64_t>())
                                          : static_cast<Number>(value->get<std::int64_t>());
        return true;
    }
    template <typename Number>
    bool number_or_null(const nlohmann::json &in, const char *name, std::optional<Number> &out) {
        out.reset();
        if (is_null(in, name)) {
            return ok();
        }
        Number n{};
        if (!number(in, name, n, std::numeric_limits<Number>::min())) {
            return false;
        }
        out = n;
        return true;
    }
    bool real(const nlohmann::json &in, const char *name, double &out) {
        const nlohmann::json *value = found(in, name, &nlohmann::json::is_number, "a number");
        out = value != nullptr ? value->get<double>() : 0;
        return value != nullptr;
    }

private:
    bool is_null(const nlohmann::json &in, const char *name) const {
        return member(in, name, &nlohmann::json::is_null) != nullptr;
    }
    const nlohmann::json *found(const nlohmann::json &in, const char *name, bool (nlohmann::json::*is)() const noexcept,
                                const char *type) {
        const nlohmann::json *value = member(in, name, is);
        if (value == nullptr) {
            fail(std::string(name) + " is missing or not " + type);
        }
        return value;
    }

    std::string where_;
    std::string error_;
};

}  // namespace murn::sweep
