// WSC_ACK and WSC_NACK, which both roles send.
#include "wifi/security/wps/wsc_common.h"

#include "wifi/helpers/byte_buffer.h"

namespace {

constexpr size_t MESSAGE_ROOM = 1000;

// Both messages share this body; only the NACK adds the run's Configuration Error, between the
// nonces and the WFA extension. The || chain stops at the first attribute that fails, and the
// partial message is freed, so callers get a complete message or nullptr.
ByteBuffer* build(const WscRun* run, uint8_t type) {
    ByteBuffer* msg = bytebuf_new(MESSAGE_ROOM);
    if (!msg) return nullptr;
    if (wsc_put_version(msg) < 0 || wsc_put_msg_type(msg, type) < 0 ||
        wsc_put_enrollee_nonce(msg, run->nonce_e) < 0 ||
        wsc_put_registrar_nonce(msg, run->nonce_r) < 0 ||
        (type == WSC_MSG_NACK && wsc_put_config_error(msg, run->config_error) < 0) ||
        wsc_put_wfa_extension(msg, false, nullptr, 0) < 0) {
        bytebuf_free(msg);
        return nullptr;
    }
    return msg;
}

} // namespace

ByteBuffer* wsc_build_ack(const WscRun* run) {
    return build(run, WSC_MSG_ACK);
}

ByteBuffer* wsc_build_nack(const WscRun* run) {
    return build(run, WSC_MSG_NACK);
}
