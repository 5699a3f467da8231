// The RF-kill device of simair's nl80211 kernel: ROOT/dev/rfkill, a UNIX sequenced-packet
// socket that tells each connection of every radio's switch (an 8-byte add event each, then
// a one-byte end-of-list message) and then of every change, as the board's RF-kill seam
// reads it; and the sysfs links under ROOT/sys that tie each switch to its radio and each
// wlanN to its radio (class/net/wlanN/phy80211, class/rfkill/rfkillN/device).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace air {

class FakeRfkill {
public:
    FakeRfkill() = default;
    FakeRfkill(const FakeRfkill&) = delete;
    FakeRfkill& operator=(const FakeRfkill&) = delete;
    ~FakeRfkill();

    // Listens at ROOT/dev/rfkill: false on failure.
    bool start(const std::string& root);

    // Adds the switch of radio phyN for its interface: the sysfs links, and an add event to
    // the connections there are.
    void add_radio(int index, const std::string& ifname, bool blocked);

    // A change of the switch's soft state, to every connection.
    void set_blocked(int index, bool blocked);

    std::vector<int> descriptors() const;
    // Handles a readable descriptor of this device: true when it was one.
    bool readable(int fd);

private:
    void send_event(int fd, int index, uint8_t operation, bool blocked);

    std::string m_root;
    int m_listen = -1;
    std::vector<int> m_clients;
    std::vector<std::pair<int, bool>> m_switches; // index, blocked
};

} // namespace air
