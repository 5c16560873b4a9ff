// SPDX-License-Identifier: MIT
// The console's images command: every loaded object that carries a root
// section, the walked one marked, a plugin's hidden one with the reason.
#include <gtest/gtest.h>

#include <regex>

#include "support/background.hpp"
#include "support/client_process.hpp"

namespace murn::test {
namespace {

const std::string plugin = "libimages_plugin.so";

// Paths shortened to the file names: the build tree's place does not matter.
std::string file_names(const std::string &text) {
    static const std::regex directories("/[^ :']*/");
    return std::regex_replace(text, directories, "");
}

const std::string later_image_reason =
    "first in lookup order to define the bounds; a later image, one loaded with dlopen() included, is never "
    "walked)\n";

struct ImagesCase {
    const char *name;
    const char *client;
    std::string reply;
};

void PrintTo(const ImagesCase &c, std::ostream *os) {
    *os << c.name;
}

class Images : public ::testing::TestWithParam<ImagesCase> {};

TEST_P(Images, ShowsThePluginsModuleHidden) {
    const ImagesCase &c = GetParam();
    const ClientRun run = run_client(c.client, {"exec", client_path(plugin)});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // the plugin's root section is not walked, so its own module is unknown
    EXPECT_EQ(file_names(run.out), "plugin's fip_module_init: 1\n[0]\n" + c.reply);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Images,
    ::testing::Values(
        ImagesCase{"program_declares_modules", "images_client",
                   "walked images_client: host\n"
                   "hidden libmurn.so.0: fip_master (libmurn.so's own section, walked only when no image "
                   "ahead of it in lookup order defines the bounds)\n"
                   "hidden libimages_plugin.so: plug (the walked root section is images_client's, " +
                       later_image_reason},
        ImagesCase{"program_declares_none", "images_bare_client",
                   "walked libmurn.so.0: fip_master\n"
                   "hidden libimages_plugin.so: plug (the walked root section is libmurn.so.0's, " +
                       later_image_reason}),
    [](const ::testing::TestParamInfo<ImagesCase> &param) { return std::string(param.param.name); });

// A program that links no murn library: the first plugin brings libmurn.so
// in and its root section is walked; the second one's is not.
TEST(PluginHost, FirstPluginIsWalkedAndTheSecondIsNot) {
    const ClientRun run = run_client("plugin_host", {client_path(plugin), client_path("libimages_plugin_two.so")});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "plugin 1's fip_module_init: 0\nplugin 2's fip_module_init: 1\n");
}

TEST(ImagesServed, MurnctlShowsTheHiddenPlugin) {
    TempDir runtime;
    const std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + runtime.path()};
    Background server("images_client", {"serve", client_path(plugin)}, env);
    ASSERT_TRUE(server.wait_for("serving\n")) << server.output();
    ClientOptions options;
    options.env = env;
    const ClientRun run = run_client("murnctl", {std::to_string(server.pid()), "images"}, options);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::string out = file_names(run.out);
    EXPECT_NE(out.find("walked images_client: host\n"), std::string::npos) << out;
    EXPECT_NE(out.find("hidden libimages_plugin.so: plug (the walked root section is images_client's, " +
                       later_image_reason),
              std::string::npos)
        << out;
    EXPECT_EQ(server.stop(), 0);
}

}  // namespace
}  // namespace murn::test
