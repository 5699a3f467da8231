// Fuzz target: the enrollee processing a message in each state that waits for one. The
// input's first byte chooses the state, the op code and a station or an access point; the
// second the help the message gets (valid Encrypted Settings, a valid Authenticator) and
// where the rest splits into plain attributes and the settings to encrypt. Then the run
// is asked for its next message.
#include "wifi/security/wps/testing/wsc_fuzz_run.h"

namespace {

constexpr WscState STATES[] = {WscState::EXPECT_M2, WscState::EXPECT_M4,  WscState::EXPECT_M6,
                               WscState::EXPECT_M8, WscState::EXPECT_ACK, WscState::M2D_SEEN,
                               WscState::COMPLETE,  WscState::BUILD_NACK};
constexpr int OP_CODES[] = {WSC_OP_MSG, WSC_OP_NONE, WSC_OP_ACK, WSC_OP_NACK, WSC_OP_DONE};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    wsc_fuzz::exercise(false, STATES, OP_CODES, data, size);
    return 0;
}
