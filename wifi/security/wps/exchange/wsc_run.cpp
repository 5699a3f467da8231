// A run's life and its dispatch to the enrollee or registrar exchange.
#include "wifi/security/wps/exchange/wsc_exchange.h"

#include "wifi/crypto/crypto.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/os_services.h"
#include "wifi/security/wps/registrar/wsc_registrar.h"

#include <cstdlib>
#include <cstring>

namespace {

// Builds a run from its configuration, passes messages to and from one side of the exchange, and
// tears it down again. wsc_run_create copies the variable-length inputs, so the run owns its
// password and settings, and it fixes the side through run->registrar. Processing and building
// then branch on that flag. Outgoing protocol messages are also cloned into run->last_msg before
// the caller gets them. wsc_run_free settles the enrollee's PIN with the registrar before it
// releases the run.
constexpr char PBC_DEVICE_PASSWORD[] = "00000000";

uint8_t* copy_bytes(const uint8_t* bytes, size_t n) {
    // Asking for at least one byte makes nullptr mean out of memory, even when n is 0.
    auto* copy = static_cast<uint8_t*>(malloc(n ? n : 1));
    if (copy && n) memcpy(copy, bytes, n);
    return copy;
}

} // namespace

WscRun* wsc_run_create(const WscRunConfig* config) {
    auto* run = static_cast<WscRun*>(os_alloc_zeroed(sizeof(WscRun)));
    if (!run) return nullptr;
    WscContext* wps = config->wps;
    run->wps = wps;
    run->registrar = config->registrar;
    if (run->registrar) {
        memcpy(run->uuid_r, wps->uuid, 16);
        run->state = WscState::EXPECT_M1;
    } else {
        memcpy(run->uuid_e, wps->uuid, 16);
        memcpy(run->mac_addr_e, wps->dev.mac_addr, 6);
        run->state = WscState::BUILD_M1;
    }
    // Failures are collected here, so that one exit can release whatever was already allocated.
    bool failed = false;
    if (config->pin) {
        run->dev_password = copy_bytes(config->pin, config->pin_len);
        run->dev_password_len = config->pin_len;
        run->dev_pw_id = config->dev_pw_id;
        failed = !run->dev_password;
    }
    // Push button overrides a PIN given in the same configuration, both its password and its id.
    if (config->pbc && !failed) {
        run->pbc = 1;
        run->dev_pw_id = DEV_PW_PUSHBUTTON;
        // Must come before the new length is stored, because the wipe needs the length of the old
        // password.
        os_free_wiped(run->dev_password, run->dev_password_len);
        // The terminating NUL is not part of the password: sizeof gives 9, so 8 bytes are used.
        run->dev_password_len = sizeof PBC_DEVICE_PASSWORD - 1;
        run->dev_password =
            copy_bytes(reinterpret_cast<const uint8_t*>(PBC_DEVICE_PASSWORD), run->dev_password_len);
        failed = !run->dev_password;
    }
    WscAttrs attrs;
    // A missing or unreadable element does not fail the creation; request_type then stays 0 from
    // the zeroed allocation.
    if (config->assoc_wps_ie && wsc_attrs_parse(config->assoc_wps_ie, &attrs) == 0 &&
        attrs.request_type)
        run->request_type = *attrs.request_type;
    if (config->new_ap_settings && !failed) {
        run->new_ap_settings = static_cast<WscCredential*>(os_alloc_zeroed(sizeof(WscCredential)));
        if (run->new_ap_settings)
            *run->new_ap_settings = *config->new_ap_settings;
        else
            failed = true;
    }
    if (config->peer_addr) memcpy(run->peer_dev.mac_addr, config->peer_addr, 6);
    if (config->p2p_dev_addr) memcpy(run->p2p_dev_addr, config->p2p_dev_addr, 6);
    run->use_psk_key = config->use_psk_key;
    run->pbc_in_m1 = config->pbc_in_m1;
    if (config->peer_pubkey_hash) {
        memcpy(run->peer_pubkey_hash, config->peer_pubkey_hash, sizeof run->peer_pubkey_hash);
        run->peer_pubkey_hash_set = 1;
    }
    if (failed) {
        wsc_run_free(run);
        return nullptr;
    }
    return run;
}

void wsc_run_free(WscRun* run) {
    if (!run) return;
    WscRegistrar* reg = run->wps ? run->wps->registrar : nullptr;
    // Only the registrar side settles a PIN: a revealed one is removed, otherwise it is unlocked
    // for another run. This reads run->uuid_e, so it has to precede the final wipe.
    if (run->registrar && reg) {
        if (run->pin_revealed)
            wsc_registrar_invalidate_pin(reg, run->uuid_e);
        else
            wsc_registrar_unlock_pin(reg, run->uuid_e);
    }
    bytebuf_free_wiped(run->dh_privkey);
    bytebuf_free(run->dh_pubkey_e);
    bytebuf_free(run->dh_pubkey_r);
    bytebuf_free(run->last_msg);
    os_free_wiped(run->dev_password, run->dev_password_len);
    os_free_wiped(run->alt_dev_password, run->alt_dev_password_len);
    os_free_wiped(run->new_psk, run->new_psk_len);
    wsc_device_data_free(&run->peer_dev);
    os_free_wiped(run->new_ap_settings, sizeof(WscCredential));
    crypt_dh5_free(run->dh_ctx);
    // Last, because the calls above read their pointers and lengths from the run.
    os_free_wiped(run, sizeof *run);
}

int wsc_run_process_msg(WscRun* run, int op_code, const ByteBuffer* msg) {
    if (run->registrar) return wsc_registrar_process_msg(run, op_code, msg);
    return wsc_enrollee_process_msg(run, op_code, msg);
}

ByteBuffer* wsc_run_next_msg(WscRun* run, int* op_code) {
    *op_code = WSC_OP_MSG;
    // The builder may replace the preset op code. Only messages still marked WSC_OP_MSG are
    // stored, so other replies leave last_msg as it was.
    ByteBuffer* msg =
        run->registrar ? wsc_registrar_get_msg(run, op_code) : wsc_enrollee_get_msg(run, op_code);
    // Without the stored copy the message is not handed out: it is freed and the caller gets
    // nullptr.
    if (msg && *op_code == WSC_OP_MSG && wsc_keep_last_msg(run, msg) < 0) {
        bytebuf_free(msg);
        return nullptr;
    }
    return msg;
}

int wsc_keep_last_msg(WscRun* run, const ByteBuffer* msg) {
    // Cloning before freeing keeps the previous last_msg when memory runs out. The caller still
    // owns msg.
    ByteBuffer* copy = bytebuf_clone(msg);
    if (!copy) return -1;
    bytebuf_free(run->last_msg);
    run->last_msg = copy;
    return 0;
}
