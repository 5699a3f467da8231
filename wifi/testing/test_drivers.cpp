/*
 * Implements a driver whose callbacks give canned answers and mostly append what they were asked
 * to one shared log. A successful open allocates a radio record, which comes back as priv to the
 * parameter, name, address and close callbacks. Close frees that record, so it must be the last
 * call for it, and the name and address pointers handed out earlier die with it.
 */
#include "wifi/testing/test_drivers.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace wifi_test {

TestDriverLog& test_driver_log() {
    static TestDriverLog log;
    return log;
}

namespace {

// Only its address is used, to give global_open a non-null handle.
int global_marker = 0;

struct TestRadio {
    std::string ifname;
    std::string radio;
    uint8_t mac[6];
};

void* test_global_open(void*) {
    test_driver_log().global_opens++;
    return &global_marker;
}

void test_global_close(void*) {
    test_driver_log().global_closes++;
}

void* test_open(void*, const char* ifname, void*) {
    if (strncmp(ifname, "bad", 3) == 0) return nullptr;
    auto* radio = new (std::nothrow) TestRadio{ifname, "", {0x02, 0, 0, 0, 0, 0}};
    if (!radio) return nullptr;
    // The last octet is one more than the opens logged so far, so the first radio gets
    // 02:00:00:00:00:01. Clearing the log restarts the numbering.
    radio->mac[5] = uint8_t(test_driver_log().opened.size() + 1);
    test_driver_log().opened.push_back(ifname);
    return radio;
}

void test_close(void* priv) {
    auto* radio = static_cast<TestRadio*>(priv);
    test_driver_log().closed.push_back(radio->ifname);
    delete radio;
}

int test_params(void* priv, const char* text) {
    test_driver_log().params.push_back(text ? text : "<null>");
    if (!text) return 0;
    if (strcmp(text, "reject") == 0) return -1;
    // "radio=phy0" stores "phy0" as the radio's name; other texts are accepted without effect, but
    // are still logged.
    if (strncmp(text, "radio=", 6) == 0) static_cast<TestRadio*>(priv)->radio = text + 6;
    return 0;
}

const char* test_radio_name(void* priv) {
    return static_cast<TestRadio*>(priv)->radio.c_str();
}

const uint8_t* test_mac(void* priv) {
    return static_cast<TestRadio*>(priv)->mac;
}

int test_capabilities(void*, DriverCapa* capa) {
    *capa = DriverCapa{};
    capa->flags = DriverFlag::P2pDedicatedInterface | DriverFlag::Sme;
    capa->key_mgmt = BitSet<DriverKeyMgmt>::from_word(0xF);
    capa->enc = DriverEnc::Wep40 | DriverEnc::Tkip | DriverEnc::Ccmp;
    capa->auth = DriverAuth::Open;
    capa->max_scan_ssids = 1;
    return 0;
}

HwMode* test_hw_modes(void*, uint16_t* count, uint16_t* flags) {
    auto* mode = static_cast<HwMode*>(calloc(1, sizeof(HwMode)));
    auto* channels = static_cast<HwChannel*>(calloc(3, sizeof(HwChannel)));
    // Either allocation may have failed alone; free() accepts null, so both are released.
    if (!mode || !channels) {
        free(mode);
        free(channels);
        return nullptr;
    }
    const int numbers[] = {1, 6, 11};
    for (int i = 0; i < 3; ++i) {
        channels[i].chan = uint16_t(numbers[i]);
        // Channel 6 gives 2407 + 30 = 2437 MHz.
        channels[i].freq = 2407 + 5 * numbers[i];
    }
    // Channel 11 is listed but disabled, leaving 1 and 6 usable.
    channels[2].flag = HW_CHANNEL_DISABLED;
    mode->mode = HwModeType::Ieee80211g;
    mode->num_channels = 3;
    mode->channels = channels;
    mode->ht_capab = 0x0002;
    *count = 1;
    *flags = 0;
    return mode;
}

int test_virtual_add(void*, IfaceKind, const char* ifname, const uint8_t*, void*, void**, char*,
                     uint8_t* address, const char*, int, int) {
    test_driver_log().virtual_added.push_back(ifname);
    // Fills all six bytes, so each virtual interface reports 02:02:02:02:02:02.
    memset(address, 0x02, 6);
    return 0;
}

int test_virtual_remove(void*, IfaceKind, const char* ifname) {
    test_driver_log().virtual_removed.push_back(ifname);
    return 0;
}

} // namespace

const DriverOps test_driver_ops = {
    .name = "test",
    .description = "Unit-test radio",
    .iface_close = test_close,
    .apply_params = test_params,
    .query_capabilities = test_capabilities,
    .query_mac_addr = test_mac,
    .query_hw_modes = test_hw_modes,
    .global_open = test_global_open,
    .global_close = test_global_close,
    .iface_open_with_global = test_open,
    .virtual_iface_add = test_virtual_add,
    .virtual_iface_remove = test_virtual_remove,
    .radio_name_get = test_radio_name,
};

} // namespace wifi_test
