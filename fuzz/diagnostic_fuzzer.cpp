// SPDX-License-Identifier: MIT
// The diagnostic-line composer with arbitrary operation names, module names,
// ids and description fields: every line is the prefix and the message cut
// at 511 characters, NUL-terminated, with the rest of its buffer zero, and
// no conversion in a name or text is ever interpreted.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "log/debug_log.hpp"
#include "log/diagnostic.hpp"
#include "registry/record_layout.hpp"

namespace {

std::string written;  // what the last log_diagnostic handed to the writer
bool wrote = false;

enum class Arg { module, fip };

struct Message {
    const char *format;
    Arg arg;
    const char *text_before;
    const char *text_after;
};

// The library's message formats, with the text around their one or two values.
constexpr Message messages[] = {
    {"Can't recognize module %s", Arg::module, "Can't recognize module ", ""},
    {"Failed find module with name: %s", Arg::module, "Failed find module with name: ", ""},
    {"FIP ID %d (%.*s) is being evaluated for trigger", Arg::fip, "", ") is being evaluated for trigger"},
    {"FIP ID %d (%.*s) rejected by comparator", Arg::fip, "", ") rejected by comparator"},
};

constexpr const char *operations[] = {
    "fip_module_init", "fip_enable", "fip_disable", "fip_action", "fip_show", "fip_show_xml",
    "fip_get_usr_input_handler",
};

std::size_t compose(char (&line)[murn::diagnostic_size], const char *operation, const char *format, ...) {
    std::va_list args;
    va_start(args, format);
    const std::size_t n = murn::compose_diagnostic(line, operation, format, args);
    va_end(args);
    return n;
}

[[noreturn]] void fail(const char *what) {
    __builtin_printf("diagnostic fuzzer: %s\n", what);
    std::abort();
}

void check_line(const char *line, std::size_t length, const std::string &expected) {
    if (length != expected.size() || std::strlen(line) != length) {
        fail("length differs from the expected line");
    }
    if (std::memcmp(line, expected.data(), length) != 0) {
        fail("text differs from the expected line");
    }
    for (std::size_t i = length; i < murn::diagnostic_size; ++i) {
        if (line[i] != '\0') {
            fail("byte after the line is not zero");
        }
    }
}

}  // namespace

// The composer's writer: the fuzzer keeps the line instead of a log file,
// which is always open.
namespace murn {
bool debug_log_open() noexcept {
    return true;
}

void write_debug_log(const char *text) noexcept {
    written = text;
    wrote = true;
}
}  // namespace murn

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const Message &message = messages[in.ConsumeIntegralInRange<std::size_t>(0, std::size(messages) - 1)];

    std::string operation_text;
    const char *operation = nullptr;
    switch (in.ConsumeIntegralInRange<int>(0, 2)) {
    case 0:
        operation = operations[in.ConsumeIntegralInRange<std::size_t>(0, std::size(operations) - 1)];
        break;
    case 1:
        operation_text = in.ConsumeRandomLengthString(1024);
        operation = operation_text.c_str();
        break;
    default:
        break;  // a null name is printed as "(null)"
    }
    const std::int32_t id = in.ConsumeIntegral<std::int32_t>();
    // A description field of exactly its record size, with or without a NUL:
    // heap-allocated so that a read past the field is caught.
    const std::string field = in.ConsumeBytesAsString(murn::description_size);
    const std::unique_ptr<char[]> description(new char[murn::description_size]);
    std::memset(description.get(), 0, murn::description_size);
    std::memcpy(description.get(), field.data(), field.size());
    const std::string module = in.ConsumeRemainingBytesAsString();

    std::string expected = std::string("<libmurn> ") + (operation != nullptr ? operation : "(null)") + ": ";
    expected += message.text_before;
    const int width = static_cast<int>(murn::description_size);
    char line[murn::diagnostic_size];
    std::size_t length = 0;
    written.clear();
    wrote = false;
    if (message.arg == Arg::module) {
        expected += module.c_str();
        length = compose(line, operation, message.format, module.c_str());
    } else {
        expected += "FIP ID " + std::to_string(id) + " (";
        expected.append(description.get(), strnlen(description.get(), murn::description_size));
        length = compose(line, operation, message.format, id, width, description.get());
    }
    // The writing helper, with the formats as the operations spell them.
    switch (&message - messages) {
    case 0:
        murn::log_diagnostic(operation, "Can't recognize module %s", module.c_str());
        break;
    case 1:
        murn::log_diagnostic(operation, "Failed find module with name: %s", module.c_str());
        break;
    case 2:
        murn::log_diagnostic(operation, "FIP ID %d (%.*s) is being evaluated for trigger", id, width,
                             description.get());
        break;
    default:
        murn::log_diagnostic(operation, "FIP ID %d (%.*s) rejected by comparator", id, width, description.get());
        break;
    }
    expected += message.text_after;
    if (expected.size() > murn::diagnostic_size - 1) {
        expected.resize(murn::diagnostic_size - 1);
    }
    check_line(line, length, expected);
    if (!wrote || written != expected) {
        fail("the written line differs from the composed one");
    }
    return 0;
}
