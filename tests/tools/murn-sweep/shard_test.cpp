// SPDX-License-Identifier: MIT
// murn-sweep's plans, shards and merge around sweep_client: a plan split in
// any number of shards, merged, gives the reports of one sweep, times
// aside; a merge refuses a missing, doubled or foreign shard and names it;
// a shard refuses a program whose FIPs or occasions are not the plan's; a
// plan that was changed is refused; a shard made by a build for another
// machine (i686) merges with this build's.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "support/client_process.hpp"
#include "support/under_murn_run.hpp"
#include "sweep_support.hpp"

namespace murn::test {
namespace {

using nlohmann::json;

// A campaign over sweep_client in a directory of its own: its plan, its
// shards and their merge, beside the single sweep they stand for.
struct Campaign {
    Sweep sweep;
    std::string work = sweep.dir / "work";

    Campaign() { mkdir(work.c_str(), 0755); }

    // murn-sweep with the emulator's murn-run where the target has one.
    ClientRun murn_sweep(std::vector<std::string> args, const std::string &image_dir = {}) {
        const std::vector<std::string> runner = image_dir.empty() ? murn_run_option(sweep.dir) : std::vector<std::string>{};
        args.insert(args.begin(), runner.begin(), runner.end());
        ClientOptions client = sweep.client;
        client.image_dir = image_dir;
        return run_client("murn-sweep", args, client);
    }

    // The options every sweep of the campaign has: runs that find every
    // outcome, the same -j for the single sweep and the plan.
    std::vector<std::string> options(std::vector<std::string> more = {}) const {
        more.insert(more.end(), {"--copy-dir", work, "--timeout", run_timeout, "-j", "2", "-q"});
        return more;
    }

    // A plan of sweep_client at dir/NAME.
    std::string plan(const std::string &name, const std::vector<std::string> &more = {}) {
        const std::string path = sweep.dir / name;
        std::vector<std::string> words = options(more);
        words.insert(words.begin(), {"--plan-out", path});
        const ClientRun r = sweep.run(words);
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("written to " + path), std::string::npos) << r.out;
        return path;
    }

    // The shards of `plan` in dir/NAME-K-of-N.json, made side by side; the
    // exit status of each. `image_dir` (by shard, empty: this build's) holds
    // the murn-sweep that makes it, `program` (empty: the plan's) the program.
    std::vector<std::string> shards(const std::string &plan, const std::string &name, std::uint32_t count,
                                    std::vector<int> &status, const std::vector<std::string> &image_dir = {},
                                    const std::vector<std::string> &program = {}) {
        std::vector<std::string> parts;
        std::vector<std::thread> runs;
        status.assign(count, -1);
        for (std::uint32_t k = 1; k <= count; ++k) {
            parts.push_back(sweep.dir / (name + "-" + std::to_string(k) + "-of-" + std::to_string(count) + ".json"));
        }
        for (std::uint32_t k = 1; k <= count; ++k) {
            std::vector<std::string> words = {"--plan", plan, "--shard", std::to_string(k) + "/" + std::to_string(count),
                                              "--json", parts[k - 1], "-q", "-j", "2"};
            const std::string dir = k <= image_dir.size() ? image_dir[k - 1] : "";
            if (k <= program.size() && !program[k - 1].empty()) {
                words.insert(words.end(), {"--program", program[k - 1]});
            }
            runs.emplace_back([this, words, dir, &status, k] {
                const ClientRun r = murn_sweep(words, dir);
                status[k - 1] = r.exit_code;
                EXPECT_NE(r.exit_code, 2) << r.out << r.err;
            });
        }
        for (std::thread &run : runs) {
            run.join();
        }
        return parts;
    }

    ClientRun merge(const std::vector<std::string> &parts, const std::vector<std::string> &more = {}) {
        std::vector<std::string> words = {"merge"};
        words.insert(words.end(), parts.begin(), parts.end());
        words.insert(words.end(), more.begin(), more.end());
        return run_client("murn-sweep", words, sweep.client);
    }

    // The single sweep, made beside the shards of `plan` (as shards() makes
    // them), and the merge of those: the same report and document, times
    // and addresses aside. The shards' paths.
    std::vector<std::string> merged_is_single(const std::string &plan, std::uint32_t count, std::vector<int> &status,
                                              const std::vector<std::string> &image_dir = {},
                                              const std::vector<std::string> &program = {});
};

std::string replaced(std::string text, const std::string &from, const std::string &to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// A value with what differs from run to run of the same program left out:
// times, and addresses in its processes (a fault's, a frame's).
void leave_out_run_specifics(json &value) {
    if (value.is_object()) {
        for (const char *name : {"time_ms", "elapsed_ms", "address"}) {
            value.erase(name);
        }
    }
    if (value.is_object() || value.is_array()) {
        for (json &member : value) {
            leave_out_run_specifics(member);
        }
    }
}

json comparable(const std::string &path) {
    json document = json::parse(read_file(path).value_or(""), nullptr, false);
    leave_out_run_specifics(document);
    return document;
}

// The text report with its addresses left out.
std::string addressless(const std::string &text) {
    return std::regex_replace(text, std::regex("at address 0x[0-9a-f]+"), "at address");
}

std::vector<std::string> Campaign::merged_is_single(const std::string &plan, std::uint32_t count,
                                                   std::vector<int> &status, const std::vector<std::string> &image_dir,
                                                   const std::vector<std::string> &program) {
    const std::string single_json = sweep.dir / "single.json";
    const std::string merged_json = sweep.dir / "merged.json";
    ClientRun single;
    std::thread single_sweep([&] { single = sweep.run(options({"--no-times", "--json", single_json})); });
    const std::vector<std::string> parts = shards(plan, "part", count, status, image_dir, program);
    single_sweep.join();
    EXPECT_EQ(single.exit_code, 1) << single.out << single.err;
    const ClientRun merged = merge(parts, {"--json", merged_json, "--no-times"});
    EXPECT_EQ(merged.exit_code, 1) << merged.out << merged.err;
    EXPECT_EQ(merged.err, "");
    EXPECT_EQ(addressless(replaced(merged.out, merged_json, single_json)), addressless(single.out));
    const json single_document = comparable(single_json);
    EXPECT_TRUE(single_document.is_object());
    EXPECT_EQ(json::diff(single_document, comparable(merged_json)), json::array());
    return parts;
}

// The single sweep beside the merge of each split of its plan: the same
// document (times aside), the same text report, the same exit status; each
// shard's document names its plan and its place in the split.
class SplitPlan : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(SplitPlan, MergedShardsAreTheSingleSweep) {
    const std::uint32_t count = GetParam();
    Campaign campaign;
    const std::string plan = campaign.plan("plan.json");
    std::vector<int> status;
    const std::vector<std::string> parts = campaign.merged_is_single(plan, count, status);

    const json planned = json::parse(read_file(plan).value_or(""), nullptr, false);
    ASSERT_TRUE(planned.is_object());
    std::size_t runs = 0;
    for (std::uint32_t k = 1; k <= count; ++k) {
        const json part = json::parse(read_file(parts[k - 1]).value_or(""), nullptr, false);
        ASSERT_TRUE(part.is_object()) << parts[k - 1];
        EXPECT_EQ(part["shard"]["plan"], planned["id"]);
        EXPECT_EQ(part["shard"]["index"], k);
        EXPECT_EQ(part["shard"]["count"], count);
        EXPECT_EQ(part["plan"], planned);
        // Runs dealt in turn: shard K holds runs K, K+N, ...
        for (std::size_t i = 0; i < part["runs"].size(); ++i) {
            EXPECT_EQ(part["shard"]["runs"][i], k + i * count);
        }
        runs += part["runs"].size();
        // A shard that holds the crashed or the hung run says so by its status.
        const json &summary = part["summary"];
        EXPECT_EQ(status[k - 1], summary["crashed"].get<int>() + summary["hung"].get<int>() > 0 ? 1 : 0);
    }
    EXPECT_EQ(runs, planned["runs"].size());
    EXPECT_TRUE(campaign.sweep.left_behind().empty());
}

INSTANTIATE_TEST_SUITE_P(Shards, SplitPlan, ::testing::Values(1u, 3u, 7u),
                         [](const ::testing::TestParamInfo<std::uint32_t> &p) {
                             return "into_" + std::to_string(p.param);
                         });

// What a merge refuses, with exit status 2, naming the part or the shard,
// and writing nothing.
struct Refusal {
    const char *name;
    std::vector<std::string> parts;  // "A-2" is shard 2 of plan A's split in 3, "A-1-of-2" of its split in 2
    std::string message;             // PLAN-A, PLAN-B and PART-x stand for the ids and paths
};

void PrintTo(const Refusal &c, std::ostream *os) {
    *os << c.name;
}

class MergeRefuses : public ::testing::TestWithParam<Refusal> {};

TEST_P(MergeRefuses, NamingWhatIsAmiss) {
    const Refusal &c = GetParam();
    Campaign campaign;
    // Plans of three quick runs: B differs from A by its seed alone.
    const std::string plan_a = campaign.plan("A.json", {"--fip", "sweepmod:2"});
    const std::string plan_b = campaign.plan("B.json", {"--fip", "sweepmod:2", "--seed", "7"});
    std::vector<int> status;
    campaign.shards(plan_a, "A", 3, status);
    campaign.shards(plan_a, "A", 2, status);
    campaign.shards(plan_b, "B", 3, status);
    const ClientRun whole = campaign.sweep.run(campaign.options({"--fip", "sweepmod:2", "--json",
                                                                 campaign.sweep.dir / "whole.json"}));
    ASSERT_EQ(whole.exit_code, 0) << whole.err;
    std::filesystem::copy_file(campaign.sweep.dir / "A-2-of-3.json", campaign.sweep.dir / "A-2-again.json");

    const auto path_of = [&](const std::string &part) {
        if (part == "whole" || part == "A" || part == "A-2-again") {
            return campaign.sweep.dir / (part + ".json");
        }
        return campaign.sweep.dir / (part.find("-of-") != std::string::npos ? part : part + "-of-3") + ".json";
    };
    std::vector<std::string> parts;
    for (const std::string &part : c.parts) {
        parts.push_back(path_of(part));
    }
    const auto id_of = [](const std::string &plan) {
        return json::parse(read_file(plan).value_or("{}"))["id"].get<std::string>();
    };
    std::string message = replaced(replaced(c.message, "PLAN-A", id_of(plan_a)), "PLAN-B", id_of(plan_b));
    for (const std::string part : {"A-1-of-2", "A-2-again", "A-1", "A-2", "A-3", "B-2", "whole", "A"}) {
        message = replaced(message, "PART-" + part, path_of(part));
    }
    const std::string merged = campaign.sweep.dir / "merged.json";
    const ClientRun r = campaign.merge(parts, {"--json", merged});
    EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "murn-sweep: merge: " + message + "\n");
    EXPECT_FALSE(read_file(merged).has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MergeRefuses,
    ::testing::Values(
        Refusal{"missing_shard", {"A-1", "A-3"}, "shard 2/3 of plan PLAN-A is missing: a merge takes every shard of the split"},
        Refusal{"shards_missing", {"A-3"}, "shards 1/3 and 2/3 of plan PLAN-A are missing: a merge takes every shard of "
                                          "the split"},
        Refusal{"shard_twice",
                {"A-1", "A-2", "A-3", "A-2-again"},
                "shard 2/3 of plan PLAN-A is given twice: PART-A-2 and PART-A-2-again"},
        Refusal{"foreign_shard",
                {"A-1", "B-2", "A-3"},
                "PART-B-2 is a shard of plan PLAN-B, not of plan PLAN-A (PART-A-1's)"},
        Refusal{"another_split",
                {"A-1", "A-2", "A-3", "A-1-of-2"},
                "PART-A-1-of-2 is shard 1/2, PART-A-1 shard 1/3: the parts are not of one split"},
        Refusal{"whole_sweep",
                {"whole"},
                "PART-whole is a whole sweep's document, not a shard's (murn-sweep --plan PLAN.json --shard K/N "
                "--json FILE writes one)"},
        Refusal{"the_plan", {"A"}, "PART-A is a plan, not a shard's document (give it with --plan PLAN.json, if the "
                                   "parts do not carry it)"}),
    [](const ::testing::TestParamInfo<Refusal> &p) { return std::string(p.param.name); });

// A part that names its plan but does not carry it merges with the plan
// given; the plan a part carries must be the one it names.
TEST(Merge, PlanGivenOrCarried) {
    Campaign campaign;
    const std::string plan = campaign.plan("plan.json", {"--fip", "sweepmod:2"});
    std::vector<int> status;
    std::vector<std::string> parts = campaign.shards(plan, "part", 2, status);
    json stripped = json::parse(read_file(parts[0]).value_or("{}"));
    stripped.erase("plan");
    std::ofstream(parts[0]) << stripped.dump();
    const ClientRun without = campaign.merge(parts);
    EXPECT_EQ(without.exit_code, 2);
    EXPECT_EQ(without.err, "murn-sweep: merge: " + parts[0] + " does not carry its plan: give it with --plan PLAN.json\n");
    const ClientRun given = campaign.merge(parts, {"--plan", plan, "--no-times"});
    EXPECT_EQ(given.exit_code, 0) << given.err;
    EXPECT_NE(given.out.find("\nsummary: 3 runs: 3 handled, 0 failed, 0 crashed, 0 hung, 0 not reached\n"),
              std::string::npos)
        << given.out;
    // Reversed, the first part carries its plan, whose identity is now another's.
    json altered = json::parse(read_file(parts[1]).value_or("{}"));
    altered["plan"]["seed"] = 1;
    std::ofstream(parts[1]) << altered.dump();
    const ClientRun changed = campaign.merge({parts[1], parts[0]});
    EXPECT_EQ(changed.exit_code, 2);
    EXPECT_NE(changed.err.find(parts[1] + "'s plan was changed after murn-sweep wrote it"), std::string::npos)
        << changed.err;
}

// A shard checks the program here in a baseline of its own: a program of
// other FIPs, or one that reaches them otherwise (here FIP 6, met only
// where ./state is missing), is refused with the first difference, before
// any run. --check says so alone.
TEST(Shard, RefusesAProgramThatDisagreesWithThePlan) {
    Campaign campaign;
    const std::string plan = campaign.plan("plan.json");
    const std::string id = json::parse(read_file(plan).value_or("{}"))["id"].get<std::string>();
    const std::string with_state = campaign.sweep.dir / "with-state";
    mkdir(with_state.c_str(), 0755);
    std::ofstream(with_state + "/state") << "";
    const std::string other = client_path("run_client");
    const std::string part = campaign.sweep.dir / "part.json";
    struct Case {
        std::vector<std::string> options;
        std::string message;
    };
    for (const Case &c : std::vector<Case>{
             {{"--shard", "1/2", "--program", other},
              other + " does not agree with plan " + id + ": FIP sweepmod:2 open_fails of the plan is not declared here"},
             {{"--check", "--program", other}, other + " does not agree with plan " + id},
             {{"--shard", "2/2", "--copy-dir", with_state},
              " does not agree with plan " + id + ": FIP sweepmod:6 first_start is reached once in the plan, not at all "
              "here (a shard runs a build of the program whose FIPs and occasions are the plan's)"}}) {
        std::vector<std::string> words = {"--plan", plan, "-q"};
        words.insert(words.end(), c.options.begin(), c.options.end());
        if (c.options.front() == "--shard") {
            words.insert(words.end(), {"--json", part});
        }
        const ClientRun r = campaign.murn_sweep(words);
        EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(own_lines(r.err).find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(read_file(part).has_value());
    }
    const ClientRun agrees = campaign.murn_sweep({"--plan", plan, "--check"});
    EXPECT_EQ(agrees.exit_code, 0) << agrees.err;
    EXPECT_NE(agrees.out.find(" agrees with plan " + id + ": 5 FIPs reached as often, 10 runs\n"), std::string::npos)
        << agrees.out;
    EXPECT_TRUE(campaign.sweep.left_behind().empty());
}

// A plan is refused as a whole when it is no plan of this version, or was
// changed after murn-sweep wrote it; and the options that go with a plan
// are checked before anything runs.
TEST(Plan, RefusedWhenChangedOrMisused) {
    Campaign campaign;
    const std::string plan = campaign.plan("plan.json", {"--fip", "sweepmod:2"});
    const std::string text = read_file(plan).value_or("");
    const std::string changed = campaign.sweep.dir / "changed.json";
    std::ofstream(changed) << replaced(text, "skip=1 repeat=1", "skip=1 repeat=2");
    const std::string later = campaign.sweep.dir / "later.json";
    std::ofstream(later) << replaced(text, "\"version\": 1,", "\"version\": 2,");
    const std::string broken = campaign.sweep.dir / "broken.json";
    std::ofstream(broken) << text.substr(0, text.size() / 2);
    const std::string id = json::parse(text)["id"].get<std::string>();
    struct Case {
        std::vector<std::string> words;
        std::string message;
    };
    for (const Case &c : std::vector<Case>{
             {{"--plan", changed, "--shard", "1/1"},
              changed + " was changed after murn-sweep wrote it: its content is not that of plan " + id},
             {{"--plan", later, "--check"}, later + " is a plan of format version 2; this murn-sweep reads version 1"},
             {{"--plan", broken, "--shard", "1/1"}, broken + " is no murn-sweep plan: it is not JSON"},
             {{"--plan", campaign.work, "--shard", "1/1"}, campaign.work + " is no murn-sweep plan"},
             {{"--plan", plan}, "--plan needs --shard K/N, or --check"},
             {{"--plan", plan, "--shard", "4/3"}, "--shard takes K/N, shard K of N (1 <= K <= N <= 1000000), not '4/3'"},
             {{"--plan", plan, "--shard", "0/3"}, "--shard takes K/N, shard K of N (1 <= K <= N <= 1000000), not '0/3'"},
             {{"--plan", plan, "--shard", "1/2", "--fip", "sweepmod:3"}, "--fip does not go with --plan: the plan fixes it"},
             {{"--plan", plan, "--check", "--shard", "1/2"}, "--check makes no runs: not with --shard"},
             {{"--plan", plan, "--check", "--no-check"}, "--no-check goes with --shard"},
             {{"--plan", plan, "--shard", "1/2", "--", "/bin/true"}, "--plan takes no program, the plan names it"},
             {{"--shard", "1/2", "--", "/bin/true"}, "--shard goes with --plan PLAN.json"},
             {{"--plan-out", plan, "--json", campaign.sweep.dir / "x.json", "--", "/bin/true"},
              "--json does not go with --plan-out: a plan makes no runs"}}) {
        const ClientRun r = campaign.murn_sweep(c.words);
        EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(own_lines(r.err).starts_with("murn-sweep: " + c.message)) << r.err;
    }
    // The plan of a sweep in the working directory takes no --copy-dir.
    const std::string in_place = campaign.sweep.dir / "in-place.json";
    ASSERT_EQ(campaign.sweep.run({"--plan-out", in_place, "--fip", "sweepmod:2", "-q"}).exit_code, 0);
    const ClientRun copy = campaign.murn_sweep({"--plan", in_place, "--shard", "1/1", "--copy-dir", campaign.work});
    EXPECT_EQ(copy.exit_code, 2);
    EXPECT_NE(copy.err.find("runs the program in the working directory, not in a copy of one"), std::string::npos)
        << copy.err;
    EXPECT_TRUE(campaign.sweep.left_behind().empty());
}

// The i686 build of murn-sweep and of sweep_client makes a shard of this
// build's plan: where its FIPs and occasions agree it merges with this
// build's shard into the single sweep; a program of other FIPs, or one
// that reaches them otherwise, is refused. CI runs it after the cross
// builds (.ci/cross-shards.sh); MURN_TEST_CROSS_BUILD names another build tree.
TEST(Shard, OfAnotherMachinesBuildMerges) {
    const char *given = std::getenv("MURN_TEST_CROSS_BUILD");
    const std::string tree = given != nullptr && *given != '\0' ? given : std::string(MURN_TEST_SOURCE_ROOT) + "/build/i686";
    const std::string clients = tree + "/tests/clients";
    std::error_code ignored;
    if (!programs_run_natively()) {
        GTEST_SKIP() << "this build's programs run under an emulator or a checker";
    }
    if (access((clients + "/murn-sweep").c_str(), X_OK) != 0 || access((clients + "/sweep_client").c_str(), X_OK) != 0) {
        GTEST_SKIP() << "no cross build at " << tree << " (cmake --preset i686 && cmake --build --preset i686)";
    }
    if (std::filesystem::equivalent(clients, MURN_TEST_BIN_DIR, ignored)) {
        GTEST_SKIP() << tree << " is this build";
    }
    Campaign campaign;
    const std::string plan = campaign.plan("plan.json");
    std::vector<int> status;
    const std::vector<std::string> parts =
        campaign.merged_is_single(plan, 2, status, {"", clients}, {"", clients + "/sweep_client"});
    const json cross = json::parse(read_file(parts[1]).value_or("{}"), nullptr, false);
    ASSERT_TRUE(cross.is_object() && cross["command"].is_array());
    EXPECT_EQ(cross["command"][0], clients + "/sweep_client");

    const std::string id = json::parse(read_file(plan).value_or("{}"))["id"].get<std::string>();
    const std::string with_state = campaign.sweep.dir / "with-state";
    mkdir(with_state.c_str(), 0755);
    std::ofstream(with_state + "/state") << "";
    for (const auto &[words, message] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"--program", clients + "/run_client"},
              "does not agree with plan " + id + ": FIP sweepmod:2 open_fails of the plan is not declared here"},
             {{"--program", clients + "/sweep_client", "--copy-dir", with_state},
              "does not agree with plan " + id + ": FIP sweepmod:6 first_start is reached once in the plan, not at "
              "all here"}}) {
        std::vector<std::string> args = {"--plan", plan, "--shard", "2/2", "-q"};
        args.insert(args.end(), words.begin(), words.end());
        const ClientRun refused = campaign.murn_sweep(args, clients);
        EXPECT_EQ(refused.exit_code, 2) << refused.out << refused.err;
        EXPECT_NE(refused.err.find(message), std::string::npos) << refused.err;
    }
    EXPECT_TRUE(campaign.sweep.left_behind().empty());
}

}  // namespace
}  // namespace murn::test
