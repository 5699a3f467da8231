// Fuzz target: the registrar processing a message: M1 in its first state, or a later
// message with fixed keys. The input's first byte chooses the state, the op code and a
// station or an access point; the second the help the message gets (valid Encrypted
// Settings, a valid Authenticator) and where the rest splits into plain attributes and the
// settings to encrypt. Then the run is asked for its next message.
#include "wifi/security/wps/testing/wsc_fuzz_run.h"

namespace {

constexpr WscState STATES[] = {WscState::EXPECT_M1, WscState::EXPECT_M1, WscState::EXPECT_M3,
                               WscState::EXPECT_M5, WscState::EXPECT_M7, WscState::EXPECT_DONE,
                               WscState::M2D_SENT,  WscState::BUILD_NACK};
constexpr int OP_CODES[] = {WSC_OP_MSG, WSC_OP_MSG, WSC_OP_NACK, WSC_OP_DONE, WSC_OP_ACK};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    wsc_fuzz::exercise(true, STATES, OP_CODES, data, size);
    return 0;
}
