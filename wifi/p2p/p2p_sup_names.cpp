// The names and texts of Wi-Fi Direct groups: the group interface's name and the suffix of
// the removal event for each reason.
#include "wifi/p2p/p2p_sup_internal.h"

#include <cstdio>
#include <cstring>

namespace {

// Longest interface name the kernel takes, without the terminating null.
constexpr size_t KERNEL_IFNAME_MAX = 15;

} // namespace

int p2psup_group_iface_name(const char* ifname, int counter, char* name, size_t size) {
    const char* base = ifname;
    // Only the part after the last hyphen is kept: "p2p-dev-wlan0" gives "wlan0", and with counter
    // 3 the name "p2p-wlan0-3".
    if (strncmp(base, "p2p-dev-", 8) == 0) base = strrchr(base, '-') + 1;
    int length = snprintf(name, size, "p2p-%s-%d", base, counter);
    // A 15-character base gives at least 21 characters, so the base is dropped and counter 0
    // yields "p2p-0". snprintf returns the untruncated length, so the test holds even when the
    // buffer is small.
    if (length > int(KERNEL_IFNAME_MAX) && strlen(ifname) <= KERNEL_IFNAME_MAX)
        length = snprintf(name, size, "p2p-%d", counter);
    // A truncated name counts as a failure.
    return length < 0 || size_t(length) >= size ? -1 : 0;
}

const char* p2psup_remove_reason_text(P2pRemoveReason reason) {
    switch (reason) {
    case P2pRemoveReason::FormationFailed:
        return " reason=FORMATION_FAILED";
    case P2pRemoveReason::Requested:
        return " reason=REQUESTED";
    case P2pRemoveReason::Idle:
        return " reason=IDLE";
    case P2pRemoveReason::Unavailable:
        return " reason=UNAVAILABLE";
    case P2pRemoveReason::GoEndingSession:
        return " reason=GO_ENDING_SESSION";
    case P2pRemoveReason::PskFailure:
        return " reason=PSK_FAILURE";
    case P2pRemoveReason::FreqConflict:
        return " reason=FREQ_CONFLICT";
    default:
        return "";
    }
}
