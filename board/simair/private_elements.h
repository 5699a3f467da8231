// The elements a radio driver's private command sets for the access point's frames
// ("SET_AP_WPS_P2P_IE N"): a driver that builds the frames takes them in place of the
// elements of the same kind the frame already carries, so that a Beacon built from the
// daemon's tail holds each element once.
#pragma once

#include "board/simair/nl_wire.h"

#include <map>

namespace air {

// The element list own with every element of a kind that extra carries replaced by extra's
// elements of that kind (at the place of the first one replaced); extra's kinds that own
// lacks follow at the end. A kind is the element id, with the OUI and type of a vendor
// element (221) and the extension id of an extension element (255). A broken list ends at
// its last whole element.
Bytes with_private_elements(const Bytes& own, const Bytes& extra);

// The same with the private elements kept for the frame type (the N of SET_AP_WPS_P2P_IE:
// 1 Beacon, 2 Probe Response); own unchanged when none are kept for it.
Bytes with_private_elements(const Bytes& own, const std::map<int, Bytes>& by_frame, int frame);

} // namespace air
