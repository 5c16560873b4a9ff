/* SPDX-License-Identifier: MIT */
/* A program that loads a plugin with dlopen(), the plugin declaring a module
 * of its own, and asks the console which images carry modules. Built twice:
 * images_client declares module host, images_bare_client declares none.
 * Scenarios (the plugin's path first):
 *   exec PLUGIN   runs "images" through murn_ctl_exec and prints the reply
 *   serve PLUGIN  serves the default control socket until SIGTERM */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>

#include "client.h"
#include "murn_ctl.h"

#if !defined(IMAGES_BARE)
FIP_MODULE(host);
FIP_DECLARE(host, point, "the host's point");
#endif

static void load_plugin(const char *path) {
    void *plugin = dlopen(path, RTLD_NOW);
    int (*init)(void) = NULL;
    void *symbol;
    CLIENT_CHECK(plugin != NULL);
    symbol = dlsym(plugin, "images_plugin_init");
    CLIENT_CHECK(symbol != NULL);
    memcpy(&init, &symbol, sizeof init);
    printf("plugin's fip_module_init: %d\n", init());
}

static void run_exec(int argc, char **argv) {
    char *reply = NULL;
    CLIENT_CHECK(argc == 1);
    load_plugin(argv[0]);
    printf("[%d]\n", murn_ctl_exec("images", &reply));
    fputs(reply, stdout);
    free(reply);
}

static void serve(int argc, char **argv) {
    sigset_t term;
    int sig = 0;
    CLIENT_CHECK(argc == 1);
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigprocmask(SIG_BLOCK, &term, NULL);
    load_plugin(argv[0]);
    CLIENT_CHECK(murn_ctl_serve(NULL) == 0);
    printf("serving\n");
    fflush(stdout);
    sigwait(&term, &sig);
    murn_ctl_stop();
}

static const client_scenario_t scenarios[] = {{"exec", run_exec}, {"serve", serve}};

CLIENT_MAIN(scenarios)
