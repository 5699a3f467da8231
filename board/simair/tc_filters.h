// The u32 filters of one device's clsact hooks, changed over rtnetlink from a socket opened in
// the device's network namespace. The data gate changes a filter each time a station comes,
// is keyed or goes; a netlink round trip does it where starting tc took milliseconds, during
// which the whole air stood still.
#pragma once

#include "board/simair/nl_wire.h"

#include <linux/pkt_cls.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace air {

// One u32 filter on a clsact hook: the frames of the protocol (ETH_P_ALL: every one) that
// match all its keys are classified, which lets them pass the filters after it.
struct U32Filter {
    bool ingress = true;
    int pref = 0;
    uint16_t protocol = 0; // host order
    std::vector<tc_u32_key> keys;
    // With a counter (a mirred action's index, unique in the namespace): every frame the
    // filter classifies is also copied to the device counted_into (an index), and the action
    // that copies them counts them (TcFilters::counts). 0: nothing counted.
    uint32_t counter = 0;
    int counted_into = 0;
};

// What a filter's action passed on.
struct TcCounts {
    uint64_t packets = 0;
    uint64_t bytes = 0;

    TcCounts& operator+=(const TcCounts& more) {
        packets += more.packets;
        bytes += more.bytes;
        return *this;
    }
};

// Adds a match of count bytes (each under its mask) at an offset from the network header
// (negative: inside the MAC header) to the keys, packed into the 32-bit keys of that offset
// as tc's u32 packs them; false when a byte contradicts a key already there.
bool u32_match_bytes(std::vector<tc_u32_key>* keys, const uint8_t* bytes, const uint8_t* masks,
                     size_t count, int offset);

class TcFilters {
public:
    TcFilters() = default;
    ~TcFilters();
    TcFilters(const TcFilters&) = delete;
    TcFilters& operator=(const TcFilters&) = delete;

    // The device of the namespace: false when the namespace, the socket or the device is not
    // there.
    bool open(const std::string& netns, const std::string& device);

    // Each: 0, or a negative errno (the kernel's answer).
    int add(const U32Filter& filter);
    int remove(bool ingress, int pref, uint16_t protocol);
    // What the counting action of a filter (its counter) passed on.
    int counts(uint32_t counter, TcCounts* counts);

private:
    int request(uint16_t type, uint16_t flags, bool ingress, int pref, uint16_t protocol,
                const U32Filter* filter);
    // Sends the message and reads the answers up to the acknowledgement, adding the counts of
    // the actions answered to counts (when given).
    int exchange(NlWriter& message, uint32_t seq, TcCounts* counts);

    int m_socket = -1;
    int m_ifindex = 0;
    uint32_t m_seq = 0;
};

} // namespace air
