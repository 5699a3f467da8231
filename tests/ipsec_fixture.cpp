// ipsec_fixture: the IPsec set-up of the daemon (ipsec_start, the task "ipsecd", the stop),
// run inside the device namespace of the test network by tests/e2e/test_ipsec.py with the
// board root's policy tool. The IPsec settings are hidden keys that no form stores, so the
// commands set them in the parameter block directly, as a stored configuration would.
//
// Standard input, one command a line: "set NAME VALUE" (reports "set NAME"), "start"
// (ipsec_start; reports "ipsecd done" once the task has ended, or "ipsec off"), "stop"
// (stop_racoon; reports "stopped"), "quit".
#include "core/param_block.h"
#include "core/param_table.h"
#include "core/task.h"
#include "core/ticks.h"
#include "net/ipsec/ipsec.h"
#include "net/socket/conn_manager.h"
#include "tests/fixture/fixture_support.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

bool quit = false;
bool starting = false;

void command(const std::string& line) {
    if (line.rfind("set ", 0) == 0) {
        size_t blank = line.find(' ', 4);
        std::string name =
            line.substr(4, blank == std::string::npos ? std::string::npos : blank - 4);
        std::string value = blank == std::string::npos ? "" : line.substr(blank + 1);
        ParamKey key = param_lookup_any(name.c_str());
        if (key && param_parse(key, value.c_str()) == 0)
            fixture_report("set %s", name.c_str());
        else
            fixture_report("refused %s", name.c_str());
    } else if (line == "start") {
        ipsec_start();
        if (task_find("ipsecd") < 0)
            fixture_report("ipsec %s", param_block.ipsec ? "on" : "off");
        else
            starting = true;
    } else if (line == "stop") {
        stop_racoon();
        fixture_report("stopped");
    } else if (line == "quit") {
        quit = true;
    }
}

} // namespace

int main() {
    if (!fixture_in_test_namespace()) {
        fprintf(stderr, "ipsec_fixture: refusing to run in the machine's own network namespace\n");
        return 2;
    }
    if (!getenv("PRINTSRV_ROOT")) {
        fprintf(stderr, "ipsec_fixture: PRINTSRV_ROOT must name a board root\n");
        return 2;
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    ticks_init();
    task_table_reset();
    conn_manager_init();
    fixture_commands_attach(command, &quit);
    fixture_report("fixture ready");
    while (!quit) {
        fixture_main_loop_pass();
        if (starting && task_find("ipsecd") < 0) {
            starting = false;
            fixture_report("ipsecd done");
        }
    }
    return 0;
}
