/*
 * Runs one supplicant from start to end on the calling thread: it turns the start record into
 * global and interface settings, starts the crypto library, then initialises, runs and tears down
 * the global context.
 */
#include "wifi/supplicant/supp_thread.h"

#include "wifi/crypto/crypto_lib.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/supplicant/supp_iface.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr char GLOBAL_CTRL_PATH[] = "/var/wpactrl";
constexpr char CTRL_DIRECTORY[] = "/var/wifi";

void* result_of(int result) {
    return reinterpret_cast<void*>(intptr_t(result));
}

} // namespace

void* supp_thread_main(void* start_record) {
    const auto* start = static_cast<const SuppStartRecord*>(start_record);
    SuppStartParams params{};
    auto* iface_params = new (std::nothrow) InterfaceParams();
    if (!iface_params) return result_of(-1);
    puts("************ start wpa supplicant *******************");
    fflush(stdout);
    params.ctrl_interface = GLOBAL_CTRL_PATH;
    params.debug_level = MSG_EXCESSIVE;
    char* ifname = strndup(start->ifname, SUPP_START_IFNAME_MAX);
    iface_params->ifname = ifname;
    iface_params->driver = start->wireless ? "nl80211" : "wired";
    iface_params->ctrl_interface = CTRL_DIRECTORY;

    // Stays -1 unless the event loop is reached, so a failed global init or a refused interface
    // both report a failed start.
    int result = -1;
    crypt_lib_start();
    if (SuppGlobal* global = supp_global_init(&params)) {
        if (!ifname || supp_iface_add(global, iface_params, nullptr))
            result = supp_global_run(global);
        supp_global_deinit(global);
    }
    // Freed only after the teardown, because the interface settings and the name must outlast the
    // context they were handed to.
    free(ifname);
    delete iface_params;
    return result_of(result);
}
