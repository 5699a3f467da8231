// A driver record of the nl80211 back-end for its fuzz targets: no sockets, every command
// answered "not supported", events taken by the core's do-nothing dispatcher; and a kernel
// message made of the fuzzer's bytes.
#pragma once

#include "wifi/drivers/nl80211/nl80211_internal.h"

#include <cerrno>
#include <cstring>

namespace nl80211_fuzz {

inline int refuse(void*, nl_msg*, Nl80211ReplyHandler, void*) {
    return -EOPNOTSUPP;
}

// A driver in station mode on a global record of its own, freed with the object.
struct FuzzDriver {
    Nl80211Global global{};
    Nl80211Driver* drv = nullptr;

    explicit FuzzDriver(bool sme) {
        nl80211_transport_set(refuse, nullptr);
        global.nl80211_id = 0x7E0;
        drv = nl80211_driver_new(&global, nullptr, "wlan0", false);
        drv->ifindex = drv->first_bss->ifindex = 7777;
        drv->nlmode = NL80211_IFTYPE_STATION;
        static const uint8_t OWN[6] = {0x02, 0, 0, 0, 0, 1};
        memcpy(drv->first_bss->addr, OWN, 6);
        if (sme) drv->capa.flags |= DriverFlag::Sme;
        global.interfaces = drv;
        drv->in_interface_list = true;
    }
    ~FuzzDriver() {
        nl80211_driver_free(drv);
        nl80211_transport_set(nullptr, nullptr);
    }
    FuzzDriver(const FuzzDriver&) = delete;
    FuzzDriver& operator=(const FuzzDriver&) = delete;
};

// A generic-netlink message of the family with the command whose attribute list is the
// given bytes, as they are; the caller frees it. nullptr when out of memory.
inline nl_msg* message_of(uint8_t cmd, const uint8_t* attributes, size_t length) {
    nl_msg* msg = nlmsg_alloc_size(NLMSG_HDRLEN + GENL_HDRLEN + length + 64);
    if (!msg) return nullptr;
    if (!genlmsg_put(msg, 0, 0, 0x7E0, 0, 0, cmd, 0) ||
        (length && nlmsg_append(msg, const_cast<uint8_t*>(attributes), length, 1) < 0)) {
        nlmsg_free(msg);
        return nullptr;
    }
    return msg;
}

// The messages of an input: each a little-endian length byte pair and that many attribute
// bytes (fewer at the end), made into messages of the command and handed to the function,
// which frees them.
template <typename Function>
void for_each_message(const uint8_t* data, size_t size, uint8_t cmd, Function function) {
    size_t offset = 0;
    while (size - offset >= 2) {
        size_t length = size_t(data[offset] | (data[offset + 1] << 8));
        offset += 2;
        if (length > size - offset) length = size - offset;
        nl_msg* msg = message_of(cmd, data + offset, length);
        offset += length;
        if (!msg) return;
        function(msg);
    }
}

} // namespace nl80211_fuzz
