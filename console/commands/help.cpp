// SPDX-License-Identifier: MIT
// The help command: the operator's summary of the commands and their
// options.
#include "commands.hpp"

#include "murn_ctl.h"

namespace murn::ctl {

namespace {

constexpr const char help_text[] =
    "commands:\n"
    "  modules                                        list the process's modules\n"
    "  show M                                         report of module M\n"
    "  enable M ID [repeat=N] [action=A] [OPTION...] [data=TEXT]\n"
    "                                                 arm FIP ID of module M\n"
    "  disable M ID                                   disarm FIP ID of module M\n"
    "  wakeup M ID                                    release the threads paused at FIP ID\n"
    "  stats M                                        each FIP's state and counters\n"
    "  wait M ID [hits=N] [fired=N] [timeout=MS]      until a counter of FIP ID reaches N\n"
    "  apply FILE                                     the enable, disable, wait and wakeup lines of\n"
    "                                                 FILE, all checked first, none if one is wrong\n"
    "  handler M                                      whether module M has a user-input handler\n"
    "  images                                         loaded objects with modules; which one is walked\n"
    "  help                                           this text\n"
    "ID is a FIP's id or the name its FIP_DECLARE gives it (a word of digits is an id).\n"
    "repeat=0, the default, fires until disabled; action= is needed once for a FIP\n"
    "with a free action; data=TEXT comes last and takes the rest of the line.\n"
    "scope=session (control socket only): disarmed when the connection closes.\n"
    "For modules initialised through murn_ctl_module_init:\n"
    "  action=fail|errno|sleep|pause|abort|log|short|eintr, or a client action by id or name\n"
    "  filters  arg1=V .. arg4=V  tid=T  pid=P  caller=OBJECT   only occasions that match\n"
    "  triggers skip=N  every=N  prob=P  seed=S     in this order, after the client's comparator\n"
    "  errno=NAME|N with action=errno, ms=N with action=sleep, timeout=MS with action=pause,\n"
    "  bytes=N with action=short\n"
    "  wait counts from the FIP's last arming: fired=1 and timeout=10000 by default.\n";

}  // namespace

// The context goes unused because the command changes no record, so a check replies with the same
// text as a real run.
int run_help(Words &words, Reply &reply, const Context &) noexcept {
    // Words after the name are refused rather than ignored, so "help enable" gets the usage line
    // and MURN_CTL_ERROR's kind of refusal through fail(), not the summary.
    if (!words.done()) {
        return fail(reply, "usage: help");
    }
    reply.append(help_text);
    return MURN_CTL_OK;
}

}  // namespace murn::ctl
