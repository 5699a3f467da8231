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
