// SPDX-License-Identifier: MIT
// The table of faults-in-any-program.md against the module it describes:
// every function of tools/common/libc_functions.h, in order, with its FIP
// id, its family and its error under action=fail.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/client_process.hpp"
#include "tools/common/libc_functions.h"

namespace murn::test {
namespace {

// Builds one list of rows from the header's function macro and another from the guide's Markdown
// table, then compares them whole, so a missing, extra, reordered or misspelt row fails. The
// defaulted comparison covers all four strings, and the stream operator lets GoogleTest print rows
// that differ.
struct Row {
    std::string id, function, family, error;
    bool operator==(const Row &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Row &r) {
    return os << r.id << " " << r.function << " " << r.family << " " << r.error;
}

std::vector<std::string> cells(const std::string &line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    // A table line starts with a bar, so cell 0 is empty and the id lands in cell 1.
    for (std::string cell; std::getline(in, cell, '|');) {
        const std::size_t first = cell.find_first_not_of(" `");
        const std::size_t last = cell.find_last_not_of(" `");
        // A cell of only blanks and backticks becomes empty here; substr would throw on npos.
        out.push_back(first == std::string::npos ? "" : cell.substr(first, last + 1 - first));
    }
    return out;
}

TEST(LibcGuide, TableIsTheModulesFunctions) {
    std::vector<Row> expected;
// The size is read before the push, so the first function gets id 2, the next 3.
#define MURN_LIBC_ROW_(name, family, error) \
    expected.push_back({std::to_string(expected.size() + 2), #name, #family, #error});
    MURN_LIBC_FUNCTIONS(MURN_LIBC_ROW_)
#undef MURN_LIBC_ROW_
    const std::optional<std::string> guide =
        read_file(std::string(MURN_TEST_SOURCE_ROOT) + "/docs/faults-in-any-program.md");
    ASSERT_TRUE(guide.has_value());
    std::vector<Row> documented;
    std::istringstream in(*guide);
    for (std::string line; std::getline(in, line);) {
        const std::vector<std::string> c = cells(line);
        // "| id | function | family | variants | error | returns | short |"
        if (line.starts_with("| ") && c.size() >= 6 && !c[1].empty() && c[1].find_first_not_of("0123456789") ==
                                                                             std::string::npos) {
            documented.push_back({c[1], c[2], c[3], c[5]});
        }
    }
    EXPECT_EQ(documented, expected);
}

}  // namespace
}  // namespace murn::test
