// The recording of simair's nl80211 kernel: every netlink message it receives or sends,
// written at once to a pcap file of link type 253 (Linux netlink, with the cooked header
// that names the protocol), so that tshark's genl and nl80211 dissectors read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace air {

class NetlinkPcap {
public:
    NetlinkPcap() = default;
    NetlinkPcap(const NetlinkPcap&) = delete;
    NetlinkPcap& operator=(const NetlinkPcap&) = delete;
    ~NetlinkPcap();

    // Creates (or empties) the file and writes its header; false on failure.
    bool open(const std::string& path);

    // Appends one generic-netlink message, received by the kernel (outgoing false) or sent by
    // it, and flushes.
    bool write(const uint8_t* data, size_t length, bool outgoing);

private:
    FILE* m_file = nullptr;
};

} // namespace air
