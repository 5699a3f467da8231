// Fuzz target: the per-interface and global dispatchers on outside requests, with an
// interface on the test driver. The first byte picks the dispatcher; the rest is the request.
#include "wifi/helpers/eloop.h"
#include "wifi/supplicant/ctrl/ctrl_dispatch.h"
#include "wifi/supplicant/ctrl/ctrl_reply.h"
#include "wifi/testing/supp_test_support.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

wifi_test::SuppRun* run = nullptr;

// INTERFACE_ADD's configuration file (field 2) and control-interface directory (field 4) are
// paths the supplicant writes and makes, as it must on the device; a path outside the board's
// own trees is the machine's. The fuzzer leaves both fields empty, so that it never writes
// outside its board root.
void drop_paths_of_interface_add(std::string* request) {
    if (request->rfind("INTERFACE_ADD ", 0) != 0) return;
    std::string result;
    size_t start = 0;
    for (int field = 0;; ++field) {
        size_t tab = request->find('\t', start);
        size_t end = tab == std::string::npos ? request->size() : tab;
        if (field != 1 && field != 3) result.append(*request, start, end - start);
        if (tab == std::string::npos) break;
        result += '\t';
        start = tab + 1;
    }
    *request = result;
}

void finish() {
    delete run;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    run = new wifi_test::SuppRun();
    if (!run->global || !run->add("wlan0")) abort();
    atexit(finish);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 4096) return 0;
    std::string request(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string reply;
    if (data[0] & 1) {
        drop_paths_of_interface_add(&request);
        reply = run->global_command(request.c_str());
    } else {
        // A request may have removed the interface: take the newest, or add one.
        SuppIface* iface = run->global->ifaces;
        if (!iface) iface = run->add("wlan0");
        if (!iface) abort();
        reply = wifi_test::SuppRun::command(iface, request.c_str());
    }
    if (reply.size() > CTRL_IFACE_REPLY_SIZE) abort();
    // Keep the run's state bounded.
    if (SuppIface* iface = run->global->ifaces) {
        wifi_test::SuppRun::command(iface, "REMOVE_NETWORK all");
        wifi_test::SuppRun::command(iface, "REMOVE_CRED all");
    }
    while (run->global->ifaces && run->global->ifaces->next)
        supp_iface_remove(run->global, run->global->ifaces, 0);
    return 0;
}
