// The station faces of simair's nl80211 kernel: the commands of scanning (TRIGGER_SCAN,
// ABORT_SCAN, GET_SCAN), association (AUTHENTICATE, ASSOCIATE, DEAUTHENTICATE, DISASSOCIATE,
// CONNECT, DISCONNECT), keys (NEW_KEY, SET_KEY, DEL_KEY) and signal (SET_CQM, GET_STATION),
// served over the air's scanning, association and key faces. The kernel routes each of them
// here through one table; until the faces are there, each answers that it is not supported.
#pragma once

#include <cstdint>

namespace air {

class FakeKernel;
struct KernelRequest;

// A face's handler: 0 with its replies in the request, or a negative error.
using StationFace = int (*)(FakeKernel& kernel, const KernelRequest& request);

// The handler of a command of the faces, or nullptr for a command that is not theirs.
StationFace station_face_for(uint8_t cmd);

} // namespace air
