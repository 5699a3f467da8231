#include "board/simair/nl80211_station_faces.h"

#include "board/simair/fake_kernel.h"

#include <cerrno>
#include <linux/nl80211.h>

namespace air {

namespace {

// A face that is not there yet.
int not_yet(FakeKernel&, const KernelRequest&) {
    return -EOPNOTSUPP;
}

const struct {
    uint8_t cmd;
    StationFace face;
} FACES[] = {
    // Scanning.
    {NL80211_CMD_TRIGGER_SCAN, not_yet},
    {NL80211_CMD_ABORT_SCAN, not_yet},
    {NL80211_CMD_GET_SCAN, not_yet},
    // Association.
    {NL80211_CMD_AUTHENTICATE, not_yet},
    {NL80211_CMD_ASSOCIATE, not_yet},
    {NL80211_CMD_DEAUTHENTICATE, not_yet},
    {NL80211_CMD_DISASSOCIATE, not_yet},
    {NL80211_CMD_CONNECT, not_yet},
    {NL80211_CMD_DISCONNECT, not_yet},
    // Keys.
    {NL80211_CMD_NEW_KEY, not_yet},
    {NL80211_CMD_SET_KEY, not_yet},
    {NL80211_CMD_DEL_KEY, not_yet},
    // Signal.
    {NL80211_CMD_SET_CQM, not_yet},
    {NL80211_CMD_GET_STATION, not_yet},
};

} // namespace

StationFace station_face_for(uint8_t cmd) {
    for (const auto& entry : FACES)
        if (entry.cmd == cmd) return entry.face;
    return nullptr;
}

} // namespace air
