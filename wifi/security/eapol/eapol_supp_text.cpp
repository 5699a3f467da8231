// The EAPOL supplicant's status and MIB texts.
#include "wifi/security/eapol/eapol_supp_internal.h"

#include "wifi/helpers/text/hex_text.h"
#include "wifi/security/eap/eap_peer.h"

#include <cstdio>

namespace {

// Turns one supplicant machine's fields into name=value lines in a caller's buffer, as a status
// text or as a MIB text. Both formatters write a block with snprintf, test the result with fits,
// then advance a running count. A block that does not fit is dropped whole by putting the
// terminator back at its start, so the returned length matches the text kept. The status text
// shows states by name through the tables here, while the MIB text prints their numbers.
const char* pae_state_name(int state) {
    constexpr const char* NAMES[] = {"DISCONNECTED",  "LOGOFF",  "CONNECTING", "AUTHENTICATING",
                                     "AUTHENTICATED", "UNKNOWN", "HELD",       "RESTART"};
    // States count from 1: state 7 reads NAMES[6], HELD. The table's own UNKNOWN at state 6 keeps
    // HELD and RESTART in their places.
    return state >= 1 && state <= 8 ? NAMES[state - 1] : "UNKNOWN";
}

// Numbered from 1 as well: state 4 gives NAMES[3], RECEIVE, while 0 or 9 falls outside the table
// and gives UNKNOWN.
const char* backend_state_name(int state) {
    constexpr const char* NAMES[] = {"INITIALIZE", "IDLE", "REQUEST", "RECEIVE",
                                     "RESPONSE",   "FAIL", "TIMEOUT", "SUCCESS"};
    return state >= 1 && state <= 8 ? NAMES[state - 1] : "UNKNOWN";
}

const char* port_control_name(int control) {
    switch (control) {
    case EAPOL_PORT_AUTO:
        return "Auto";
    case EAPOL_PORT_FORCE_UNAUTHORIZED:
        return "ForceUnauthorized";
    case EAPOL_PORT_FORCE_AUTHORIZED:
        return "ForceAuthorized";
    default:
        return "Unknown";
    }
}

const char* port_status_name(PortStatus status) {
    return status == PORT_AUTHORIZED ? "Authorized" : "Unauthorized";
}

// snprintf returns the length the whole text needs, without the terminator. With room 10, a result
// of 9 fits and 10 has lost its last character. The sign is tested first because a negative error
// result would become a huge size_t.
bool fits(int n, size_t room) {
    return n >= 0 && size_t(n) < room;
}

} // namespace

// Returns the text's length without the terminator. A null machine or a zero size returns 0 with
// the buffer unwritten, so callers must go by the length.
int eapolsupp_status_text(EapolSuppMachine* sm, char* buffer, size_t size, int verbose) {
    if (!sm || size == 0) return 0;
    int n = snprintf(buffer, size, "Supplicant PAE state=%s\nsuppPortStatus=%s\n",
                     pae_state_name(sm->SUPP_PAE_state), port_status_name(sm->suppPortStatus));
    if (!fits(n, size)) {
        buffer[0] = '\0';
        return 0;
    }
    size_t used = size_t(n);
    if (verbose) {
        n = snprintf(buffer + used, size - used,
                     "heldPeriod=%u\nauthPeriod=%u\nstartPeriod=%u\nmaxStart=%u\nportControl=%s\n"
                     "Supplicant Backend state=%s\n",
                     sm->heldPeriod, sm->authPeriod, sm->startPeriod, sm->maxStart,
                     port_control_name(sm->portControl), backend_state_name(sm->SUPP_BE_state));
        if (!fits(n, size - used)) {
            // Returning here also leaves out the EAP peer's text, so nothing follows the gap.
            buffer[used] = '\0';
            return int(used);
        }
        used += size_t(n);
    }
    // The peer's result is added without a fits test, so it must be the count of characters
    // written, not negative and below the room passed.
    used += size_t(eappeer_status_text(sm->eap, buffer + used, size - used, verbose));
    return int(used);
}

int eapolsupp_mib_text(EapolSuppMachine* sm, char* buffer, size_t size) {
    if (!sm || size == 0) return 0;
    int n = snprintf(buffer, size,
                     "dot1xSuppPaeState=%d\ndot1xSuppHeldPeriod=%u\ndot1xSuppAuthPeriod=%u\n"
                     "dot1xSuppStartPeriod=%u\ndot1xSuppMaxStart=%u\n"
                     "dot1xSuppSuppControlledPortStatus=%s\ndot1xSuppBackendPaeState=%d\n",
                     int(sm->SUPP_PAE_state), sm->heldPeriod, sm->authPeriod, sm->startPeriod,
                     sm->maxStart, port_status_name(sm->suppPortStatus), int(sm->SUPP_BE_state));
    if (!fits(n, size)) {
        buffer[0] = '\0';
        return 0;
    }
    size_t used = size_t(n);
    // used is below size here, so at least one byte of room is left for the terminator.
    n = snprintf(buffer + used, size - used,
                 "dot1xSuppEapolFramesRx=%u\ndot1xSuppEapolFramesTx=%u\n"
                 "dot1xSuppEapolStartFramesTx=%u\ndot1xSuppEapolLogoffFramesTx=%u\n"
                 "dot1xSuppEapolRespFramesTx=%u\ndot1xSuppEapolReqIdFramesRx=%u\n"
                 "dot1xSuppEapolReqFramesRx=%u\ndot1xSuppInvalidEapolFramesRx=%u\n"
                 "dot1xSuppEapLengthErrorFramesRx=%u\ndot1xSuppLastEapolFrameVersion=%u\n"
                 "dot1xSuppLastEapolFrameSource=" MAC_FMT "\n",
                 sm->dot1xSuppEapolFramesRx, sm->dot1xSuppEapolFramesTx,
                 sm->dot1xSuppEapolStartFramesTx, sm->dot1xSuppEapolLogoffFramesTx,
                 sm->dot1xSuppEapolRespFramesTx, sm->dot1xSuppEapolReqIdFramesRx,
                 sm->dot1xSuppEapolReqFramesRx, sm->dot1xSuppInvalidEapolFramesRx,
                 sm->dot1xSuppEapLengthErrorFramesRx, sm->dot1xSuppLastEapolFrameVersion,
                 MAC_ARGS(sm->dot1xSuppLastEapolFrameSource));
    if (!fits(n, size - used)) {
        buffer[used] = '\0';
        return int(used);
    }
    return int(used + size_t(n));
}
