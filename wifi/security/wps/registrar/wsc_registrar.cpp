// The registrar's life, authorised MACs, selected-registrar state, push button and Probe
// Request intake.
#include "wifi/security/wps/registrar/wsc_registrar_internal.h"

#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/os_services.h"
#include "wifi/security/wps/attr/wsc_attrs.h"
#include "wifi/security/wps/wsc_common.h"

#include <cstdlib>
#include <cstring>

// Keeps the registrar's selection state and decides which push-button enrollees are currently
// active. A button press or a cancel changes the flags and authorised MACs first, then calls
// wsc_reg_selected_changed, which derives the announced values and publishes them. Event-loop
// timers end a selection that nobody completes; they carry the registrar as context, so they must
// be cancelled before it is freed. Probe Requests feed a newest-first session list, and the
// overlap check reads that list to refuse a button press when several enrollees are active.
const uint8_t WSC_BROADCAST_ADDR[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

namespace {

constexpr int PBC_IGNORE_SECONDS = 5; // an enrollee that just finished is not counted again

// True when more than the given seconds passed since then.
bool older_than(const OsTime& then, const OsTime& now, int seconds) {
    // An age of exactly the limit is not older: with 120 seconds, 120.000000 still counts and
    // 120.000001 does not. A negative age, after the clock went back, is not older either.
    const OsTime age = os_time_diff(now, then);
    return age.sec > seconds || (age.sec == seconds && age.usec > 0);
}

OsTime clock_now() {
    OsTime now;
    // A failed clock read yields time zero, so callers need no error path.
    if (os_clock_now(&now) < 0) now = OsTime{};
    return now;
}

void free_sessions(WscPbcSession* session) {
    while (session) {
        WscPbcSession* next = session->next;
        free(session);
        session = next;
    }
}

// Clears the state before publishing, since wsc_reg_selected_changed works from these fields. It
// leaves the walk timer alone; callers deal with that.
void stop_pbc(WscRegistrar* reg) {
    reg->selected_registrar = 0;
    reg->pbc = 0;
    memset(reg->p2p_dev_addr, 0, 6);
    wsc_reg_auth_mac_remove(reg, WSC_BROADCAST_ADDR);
    wsc_reg_selected_changed(reg, 0);
}

void pbc_timeout(void* context, void*) {
    auto* reg = static_cast<WscRegistrar*>(context);
    wsc_event_pbc_timeout(reg->wps);
    stop_pbc(reg);
}

// Ends the selection when the timer from wsc_reg_arm_sel_reg_timer runs out. The flags go first
// because the publishing step reads them.
void sel_reg_timeout(void* context, void*) {
    auto* reg = static_cast<WscRegistrar*>(context);
    reg->selected_registrar = 0;
    reg->pbc = 0;
    wsc_reg_selected_changed(reg, 0);
}

void pbc_completed(WscRegistrar* reg) {
    // Otherwise the timer would later report a timeout for a push button that had already
    // finished.
    eloop_remove_timeouts(pbc_timeout, reg, nullptr);
    stop_pbc(reg);
    wsc_event_pbc_disable(reg->wps);
}

void remove_pbc_sessions(WscRegistrar* reg, const uint8_t uuid_e[16], const uint8_t* p2p_dev_addr) {
    // True when the address matches the P2P filter in force; then every session goes, whatever its
    // UUID.
    const bool all = p2p_dev_addr && !mac_is_zero(reg->p2p_dev_addr) &&
                     memcmp(p2p_dev_addr, reg->p2p_dev_addr, 6) == 0;
    // Walking the links rather than the nodes lets the head be removed like any other entry. The
    // loop goes on after a match, as one UUID can have sessions under several addresses.
    WscPbcSession** link = &reg->pbc_sessions;
    while (*link) {
        WscPbcSession* session = *link;
        if (all || memcmp(session->uuid_e, uuid_e, 16) == 0) {
            *link = session->next;
            free(session);
        } else {
            link = &session->next;
        }
    }
}

} // namespace

// An address already listed keeps its place. A new one goes in front and pushes the last entry out
// when the table is full: A, B becomes C, A, B or C, A.
void wsc_reg_auth_mac_add(WscRegistrar* reg, const uint8_t addr[6]) {
    for (const auto& entry : reg->authorized_macs)
        if (memcmp(entry, addr, 6) == 0) return;
    memmove(reg->authorized_macs[1], reg->authorized_macs[0], 6 * (WSC_MAX_AUTHORIZED_MACS - 1));
    memcpy(reg->authorized_macs[0], addr, 6);
}

void wsc_reg_auth_mac_remove(WscRegistrar* reg, const uint8_t addr[6]) {
    uint8_t* slots = &reg->authorized_macs[0][0];
    for (size_t i = 0; i < WSC_MAX_AUTHORIZED_MACS; ++i) {
        if (memcmp(slots + 6 * i, addr, 6) != 0) continue;
        // Closes the gap and keeps the order; for the last slot this moves 0 bytes. The freed slot
        // at the end is then zeroed.
        memmove(slots + 6 * i, slots + 6 * (i + 1), 6 * (WSC_MAX_AUTHORIZED_MACS - 1 - i));
        memset(slots + 6 * (WSC_MAX_AUTHORIZED_MACS - 1), 0, 6);
        return;
    }
}

uint16_t wsc_reg_pbc_methods(const WscRegistrar* reg) {
    const uint16_t context = reg->wps->config_methods;
    uint16_t methods = uint16_t(context & ~WSC_CONFIG_ANY_PUSHBUTTON) | WSC_CONFIG_PUSHBUTTON;
    // Compared with the whole mask, because sharing just some of its bits does not mean the method
    // is supported.
    if ((context & WSC_CONFIG_VIRT_PUSHBUTTON) == WSC_CONFIG_VIRT_PUSHBUTTON)
        methods |= WSC_CONFIG_VIRT_PUSHBUTTON;
    if ((context & WSC_CONFIG_PHY_PUSHBUTTON) == WSC_CONFIG_PHY_PUSHBUTTON)
        methods |= WSC_CONFIG_PHY_PUSHBUTTON;
    // With neither kind configured, the physical button is announced, so the result names at least
    // one kind.
    if ((methods & WSC_CONFIG_VIRT_PUSHBUTTON) != WSC_CONFIG_VIRT_PUSHBUTTON &&
        (methods & WSC_CONFIG_PHY_PUSHBUTTON) != WSC_CONFIG_PHY_PUSHBUTTON)
        methods |= WSC_CONFIG_PHY_PUSHBUTTON;
    return methods;
}

// Callers set selected_registrar, pbc and authorized_macs first. Push button takes priority over
// dev_password_id, and an id of 0 leaves the override at -1. Without a selection both overrides
// are -1 and methods is 0.
void wsc_reg_selected_changed(WscRegistrar* reg, uint16_t dev_password_id) {
    reg->sel_reg_union = reg->selected_registrar;
    reg->sel_reg_dev_password_id_override = -1;
    reg->sel_reg_config_methods_override = -1;
    memcpy(reg->authorized_macs_union, reg->authorized_macs, sizeof reg->authorized_macs);
    uint16_t methods = 0;
    if (reg->selected_registrar) {
        // A PIN selection does not offer the push-button methods.
        methods = uint16_t(reg->wps->config_methods & ~WSC_CONFIG_ANY_PUSHBUTTON);
        if (reg->pbc) {
            reg->sel_reg_dev_password_id_override = DEV_PW_PUSHBUTTON;
            methods = wsc_reg_pbc_methods(reg);
        } else if (dev_password_id) {
            reg->sel_reg_dev_password_id_override = dev_password_id;
        }
        reg->sel_reg_config_methods_override = methods;
    }
    wsc_registrar_update_ie(reg);
    if (reg->config.set_sel_reg_cb)
        reg->config.set_sel_reg_cb(reg->config.cb_ctx, reg->selected_registrar,
                                   reg->pbc ? DEV_PW_PUSHBUTTON : DEV_PW_DEFAULT, methods);
}

void wsc_reg_arm_sel_reg_timer(WscRegistrar* reg) {
    // Removing the old timeout first restarts the period instead of adding a second timer.
    eloop_remove_timeouts(sel_reg_timeout, reg, nullptr);
    eloop_add_timeout(WSC_SEL_REG_TIMEOUT, 0, sel_reg_timeout, reg, nullptr);
}

void wsc_reg_cancel_sel_reg_timer(WscRegistrar* reg) {
    eloop_remove_timeouts(sel_reg_timeout, reg, nullptr);
}

void wsc_reg_cancel_timers(WscRegistrar* reg) {
    eloop_remove_timeouts(sel_reg_timeout, reg, nullptr);
    eloop_remove_timeouts(pbc_timeout, reg, nullptr);
}

WscRegistrar* wsc_registrar_init(WscContext* wps, const WscRegistrarConfig* config) {
    auto* reg = static_cast<WscRegistrar*>(os_alloc_zeroed(sizeof(WscRegistrar)));
    if (!reg) return nullptr;
    reg->wps = wps;
    reg->config = *config;
    // The caller's pointer is not kept; the registrar's own copy is in reg->extra_cred.
    reg->config.extra_cred = nullptr;
    reg->config.extra_cred_len = 0;
    if (config->extra_cred && config->extra_cred_len) {
        reg->extra_cred = static_cast<uint8_t*>(malloc(config->extra_cred_len));
        if (!reg->extra_cred) {
            free(reg);
            return nullptr;
        }
        memcpy(reg->extra_cred, config->extra_cred, config->extra_cred_len);
        reg->extra_cred_len = config->extra_cred_len;
    }
    // Set before the first publication, because the 0 from the zeroed allocation would count as an
    // override.
    reg->sel_reg_dev_password_id_override = -1;
    reg->sel_reg_config_methods_override = -1;
    // No timer or list entry exists yet, so undoing a failure takes just these two frees.
    if (reg->config.set_ie_cb && wsc_registrar_update_ie(reg) < 0) {
        free(reg->extra_cred);
        free(reg);
        return nullptr;
    }
    return reg;
}

void wsc_registrar_deinit(WscRegistrar* reg) {
    if (!reg) return;
    // A timer left pending would call back with a freed registrar.
    wsc_reg_cancel_timers(reg);
    wsc_registrar_flush(reg);
    os_free_wiped(reg->extra_cred, reg->extra_cred_len);
    free(reg);
}

// Leaves the registrar usable, with its selection and timers untouched. A zero pbc_ignore_start
// switches the ignore period off, so the stored UUID can stay.
void wsc_registrar_flush(WscRegistrar* reg) {
    wsc_reg_free_pins(reg);
    free_sessions(reg->pbc_sessions);
    reg->pbc_sessions = nullptr;
    wsc_reg_free_devices(reg);
    reg->pbc_ignore_start = OsTime{};
}

void wsc_registrar_add_pbc_session(WscRegistrar* reg, const uint8_t addr[6],
                                   const uint8_t uuid_e[16]) {
    const OsTime now = clock_now();
    WscPbcSession* session = nullptr;
    for (WscPbcSession** link = &reg->pbc_sessions; *link; link = &(*link)->next) {
        // Address and UUID must both match. The session is unlinked and put back at the head with
        // a fresh time, which keeps the list newest first.
        if (memcmp((*link)->addr, addr, 6) == 0 && memcmp((*link)->uuid_e, uuid_e, 16) == 0) {
            session = *link;
            *link = session->next;
            break;
        }
    }
    if (!session) {
        session = static_cast<WscPbcSession*>(os_alloc_zeroed(sizeof(WscPbcSession)));
        if (!session) return;
        memcpy(session->addr, addr, 6);
        memcpy(session->uuid_e, uuid_e, 16);
    }
    session->next = reg->pbc_sessions;
    session->timestamp = now;
    reg->pbc_sessions = session;
    // Newest first means everything behind the first stale entry is stale too. With ages 0, 40,
    // 130 and 200 and a limit of 120, the last two are freed. The head was stamped just now and
    // stays.
    for (WscPbcSession* kept = session; kept->next; kept = kept->next) {
        if (older_than(kept->next->timestamp, now, WSC_PBC_WALK_TIME)) {
            free_sessions(kept->next);
            kept->next = nullptr;
            break;
        }
    }
}

// A given UUID counts as one enrollee from the start, so a single session with another UUID is
// enough for 1. With UUID A and sessions A, A, B the count goes 1, 1, 2. With nullptr two
// different UUIDs are needed. The address plays no part.
int wsc_registrar_pbc_overlap(WscRegistrar* reg, const uint8_t*, const uint8_t* uuid_e) {
    const OsTime now = clock_now();
    int count = uuid_e ? 1 : 0;
    const WscPbcSession* first = nullptr;
    for (const WscPbcSession* session = reg->pbc_sessions; session; session = session->next) {
        // The rest of the list is older still.
        if (older_than(session->timestamp, now, WSC_PBC_WALK_TIME)) break;
        // Repeats of the first UUID are skipped, so one device seen under two addresses is no
        // overlap. Other repeats do not matter: a UUID unlike the first already brings the count
        // above 1.
        if (first && memcmp(session->uuid_e, first->uuid_e, 16) == 0) continue;
        if (!uuid_e || memcmp(session->uuid_e, uuid_e, 16) != 0) count++;
        if (!first) first = session;
    }
    return count > 1 ? 1 : 0;
}

int wsc_registrar_button_pushed(WscRegistrar* reg, const uint8_t* p2p_dev_addr) {
    // Refused before any state changes. A press for a named P2P device skips this check.
    if (!p2p_dev_addr && wsc_registrar_pbc_overlap(reg, nullptr, nullptr)) {
        wsc_event_pbc_overlap(reg->wps);
        return -2;
    }
    reg->force_pbc_overlap = 0;
    reg->selected_registrar = 1;
    reg->pbc = 1;
    if (p2p_dev_addr)
        memcpy(reg->p2p_dev_addr, p2p_dev_addr, 6);
    else
        memset(reg->p2p_dev_addr, 0, 6);
    // The broadcast address stands for any enrollee; stop_pbc takes it out again.
    wsc_reg_auth_mac_add(reg, WSC_BROADCAST_ADDR);
    wsc_reg_selected_changed(reg, 0);
    wsc_event_pbc_active(reg->wps);
    // A selection timer left from a PIN would also end push-button mode early. Dropping the walk
    // timer makes a second press start a full period.
    wsc_reg_cancel_timers(reg);
    eloop_add_timeout(WSC_PBC_WALK_TIME, 0, pbc_timeout, reg, nullptr);
    return 0;
}

void wsc_registrar_pbc_done(WscRegistrar* reg, const uint8_t uuid_e[16]) {
    remove_pbc_sessions(reg, uuid_e, nullptr);
    pbc_completed(reg);
    // The finished enrollee may go on sending push-button requests for a moment; time and UUID let
    // the Probe Request intake skip them.
    reg->pbc_ignore_start = clock_now();
    memcpy(reg->pbc_ignore_uuid, uuid_e, 16);
}

int wsc_registrar_cancel(WscRegistrar* reg) {
    if (reg->pbc) {
        eloop_remove_timeouts(pbc_timeout, reg, nullptr);
        // Runs the timeout handler directly, so a cancel raises the same timeout event. The
        // pending timer was removed first and cannot fire again.
        pbc_timeout(reg, nullptr);
        return 1;
    }
    if (reg->selected_registrar) {
        wsc_registrar_pin_completed(reg);
        // nullptr selects any wildcard PIN. The result stays 1 even when there is none.
        wsc_registrar_invalidate_wildcard_pin(reg, nullptr, 0);
        return 1;
    }
    return 0;
}

void wsc_registrar_complete(WscRegistrar* reg, const uint8_t uuid_e[16], const uint8_t* dev_pw,
                            size_t dev_pw_len) {
    if (reg->pbc)
        wsc_registrar_pbc_done(reg, uuid_e);
    else
        wsc_registrar_pin_completed(reg);
    // The check matters: passing nullptr on would remove a wildcard PIN regardless of its
    // password.
    if (dev_pw) wsc_registrar_invalidate_wildcard_pin(reg, dev_pw, dev_pw_len);
}

void wsc_registrar_probe_req_rx(WscRegistrar* reg, const uint8_t addr[6],
                                const ByteBuffer* wps_data, int p2p_wildcard) {
    WscAttrs attrs;
    if (wsc_attrs_parse(wps_data, &attrs) < 0 || !attrs.config_methods || !attrs.dev_password_id)
        return;
    const uint16_t dev_password_id = wsc_get_be16(attrs.dev_password_id);
    // The P2P wildcard flag suppresses just this hook; the push-button handling below still runs.
    if (reg->config.enrollee_seen_cb && attrs.uuid_e && attrs.primary_dev_type &&
        attrs.request_type && !p2p_wildcard) {
        char* name = nullptr;
        if (attrs.dev_name) {
            // The attribute has a length but no terminator, hence the extra byte. If memory runs
            // out the hook is still called, with a nullptr name. The text is freed right after the
            // call, so the hook must copy what it keeps.
            name = static_cast<char*>(malloc(size_t(attrs.dev_name_len) + 1));
            if (name) {
                memcpy(name, attrs.dev_name, attrs.dev_name_len);
                name[attrs.dev_name_len] = '\0';
            }
        }
        reg->config.enrollee_seen_cb(reg->config.cb_ctx, addr, attrs.uuid_e, attrs.primary_dev_type,
                                     wsc_get_be16(attrs.config_methods), dev_password_id,
                                     *attrs.request_type, name);
        free(name);
    }
    if (dev_password_id != DEV_PW_PUSHBUTTON || !attrs.uuid_e) return;
    bool add = true;
    if (reg->pbc_ignore_start.sec != 0 && memcmp(attrs.uuid_e, reg->pbc_ignore_uuid, 16) == 0) {
        const OsTime since = os_time_diff(clock_now(), reg->pbc_ignore_start);
        // Whole seconds count: after finishing at 100, a request at 104 is ignored, while one at
        // 105 ends the period and is recorded. A clock that went back ends it too.
        if (since.sec >= 0 && since.sec < PBC_IGNORE_SECONDS)
            add = false;
        else
            reg->pbc_ignore_start = OsTime{};
    }
    if (add) wsc_registrar_add_pbc_session(reg, addr, attrs.uuid_e);
    // Also runs for an ignored enrollee. The overlap flag set here is cleared by the next accepted
    // button press.
    if (wsc_registrar_pbc_overlap(reg, addr, attrs.uuid_e)) {
        reg->force_pbc_overlap = 1;
        wsc_event_pbc_overlap(reg->wps);
    }
}
