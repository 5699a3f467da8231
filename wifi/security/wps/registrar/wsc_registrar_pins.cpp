// The registrar's PIN list: arming, expiry, the lock held by a run, wildcard binding and
// invalidation.
#include "wifi/security/wps/registrar/wsc_registrar_internal.h"

#include "wifi/helpers/eloop.h"
#include "wifi/helpers/os_services.h"

#include <cstdlib>
#include <cstring>

namespace {

// The PIN bytes go first because their pointer and length are in the record, which is wiped as
// well.
void free_pin(WscPin* pin) {
    os_free_wiped(pin->pin, pin->pin_len);
    os_free_wiped(pin, sizeof *pin);
}

void remove_pin(WscRegistrar* reg, WscPin* pin) {
    // A PIN without an address was authorised under the broadcast address, so that entry is the
    // one to take out. The address must be read before the record is freed, and the announcement
    // comes last so that it sees the shortened list.
    wsc_reg_auth_mac_remove(reg, mac_is_zero(pin->enrollee_addr) ? WSC_BROADCAST_ADDR
                                                                      : pin->enrollee_addr);
    reg->pins.unlink(pin);
    free_pin(pin);
    wsc_reg_selected_changed(reg, 0);
}

void expire_pins(WscRegistrar* reg) {
    OsTime now;
    if (os_clock_now(&now) < 0) return;
    for (WscPin* pin = reg->pins.head; pin;) {
        // remove_pin frees the record, so the next pointer is saved beforehand.
        WscPin* next = pin->next;
        if ((pin->flags & WSC_PIN_EXPIRES) && os_time_earlier(pin->expiration, now))
            remove_pin(reg, pin);
        pin = next;
    }
}

WscPin* find_by_uuid(WscRegistrar* reg, const uint8_t uuid[16]) {
    for (WscPin* pin = reg->pins.head; pin; pin = pin->next)
        if (memcmp(pin->uuid, uuid, 16) == 0) return pin;
    return nullptr;
}

} // namespace

void wsc_reg_free_pins(WscRegistrar* reg) {
    // Popping unlinks each PIN before it is freed. Unlike remove_pin, this leaves the authorised
    // addresses and the announcement alone.
    while (WscPin* pin = reg->pins.pop_front())
        free_pin(pin);
}

int wsc_registrar_add_pin(WscRegistrar* reg, const uint8_t* addr, const uint8_t* uuid,
                          const uint8_t* pin_bytes, size_t pin_len, int timeout) {
    auto* pin = static_cast<WscPin*>(os_alloc_zeroed(sizeof(WscPin)));
    if (!pin) return -1;
    // At least one byte is requested, since malloc(0) may return null and would look like a
    // failure.
    pin->pin = static_cast<uint8_t*>(malloc(pin_len ? pin_len : 1));
    if (!pin->pin) {
        free(pin);
        return -1;
    }
    if (pin_len) memcpy(pin->pin, pin_bytes, pin_len);
    pin->pin_len = pin_len;
    if (addr) memcpy(pin->enrollee_addr, addr, 6);
    if (uuid)
        memcpy(pin->uuid, uuid, 16);
    else
        pin->wildcard_uuid = 1;
    if (timeout > 0) {
        OsTime now;
        if (os_clock_now(&now) == 0) {
            pin->flags |= WSC_PIN_EXPIRES;
            pin->expiration = OsTime{now.sec + timeout, now.usec};
        }
    }
    // An unused wildcard PIN gives way to the new one. This must precede wsc_reg_auth_mac_add
    // below, or removing the old PIN would also take out the broadcast address just added for the
    // new one.
    if (!uuid) {
        for (WscPin* other = reg->pins.head; other; other = other->next) {
            if (other->wildcard_uuid == 1 && !(other->flags & WSC_PIN_LOCKED)) {
                remove_pin(reg, other);
                // Leaving at once is required: other has been freed, so the loop can't read its
                // next pointer.
                break;
            }
        }
    }
    reg->pins.push_front(pin);
    reg->selected_registrar = 1;
    reg->pbc = 0;
    wsc_reg_auth_mac_add(reg, addr ? addr : WSC_BROADCAST_ADDR);
    wsc_reg_selected_changed(reg, 0);
    wsc_reg_arm_sel_reg_timer(reg);
    return 0;
}

const uint8_t* wsc_registrar_get_pin(WscRegistrar* reg, const uint8_t uuid_e[16], size_t* pin_len) {
    expire_pins(reg);
    WscPin* found = nullptr;
    // A PIN stored for exactly this UUID goes before a wildcard one, wherever each stands in the
    // list.
    for (WscPin* pin = reg->pins.head; pin && !found; pin = pin->next)
        if (!pin->wildcard_uuid && memcmp(pin->uuid, uuid_e, 16) == 0) found = pin;
    if (!found) {
        for (WscPin* pin = reg->pins.head; pin && !found; pin = pin->next) {
            // The counter is 0 for a PIN added with a UUID, 1 for an unused wildcard, and 2 or 3
            // after one or two runs. Writing the UUID lets the unlock and invalidate calls find
            // the PIN.
            if (pin->wildcard_uuid == 1 || pin->wildcard_uuid == 2) {
                found = pin;
                found->wildcard_uuid++;
                memcpy(found->uuid, uuid_e, 16);
            }
        }
    }
    if (!found || (found->flags & WSC_PIN_LOCKED)) return nullptr;
    // The lock lasts until wsc_registrar_unlock_pin. The returned bytes still belong to the list
    // and are gone once the PIN is removed.
    found->flags |= WSC_PIN_LOCKED;
    *pin_len = found->pin_len;
    return found->pin;
}

int wsc_registrar_unlock_pin(WscRegistrar* reg, const uint8_t uuid[16]) {
    WscPin* pin = find_by_uuid(reg, uuid);
    if (!pin) return -1;
    // A wildcard PIN at 3 has had its two runs and is removed; others become available again.
    if (pin->wildcard_uuid == 3)
        remove_pin(reg, pin);
    else
        pin->flags &= ~WSC_PIN_LOCKED;
    return 0;
}

int wsc_registrar_invalidate_pin(WscRegistrar* reg, const uint8_t uuid[16]) {
    WscPin* pin = find_by_uuid(reg, uuid);
    if (!pin) return -1;
    remove_pin(reg, pin);
    return 0;
}

int wsc_registrar_invalidate_wildcard_pin(WscRegistrar* reg, const uint8_t* dev_pw,
                                          size_t dev_pw_len) {
    for (WscPin* pin = reg->pins.head; pin; pin = pin->next) {
        if (!pin->wildcard_uuid) continue;
        // A null dev_pw matches the first wildcard PIN. Lengths are compared first because the
        // comparison reads dev_pw_len bytes from both sides.
        if (dev_pw &&
            (pin->pin_len != dev_pw_len || os_compare_consttime(pin->pin, dev_pw, dev_pw_len) != 0))
            continue;
        remove_pin(reg, pin);
        return 0;
    }
    return -1;
}

void wsc_registrar_pin_completed(WscRegistrar* reg) {
    wsc_reg_cancel_sel_reg_timer(reg);
    // The flag is cleared before the change is announced, so the rebuilt elements reflect it. The
    // PIN itself stays in the list.
    reg->selected_registrar = 0;
    wsc_reg_selected_changed(reg, 0);
}
