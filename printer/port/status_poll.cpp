/*
 * Compares each port's current status word with the one stored in its row and passes on the
 * differences. A pass of port_status_poll services the ports, wakes owner tasks, then for a
 * changed word offers the mail hook the change, notifies the subscribers and stores the new word.
 * The row must be updated after the comparison and the mail check, since both need the old word.
 * The remaining functions turn status words into text and numeric printer codes into status bits.
 */
#include "printer/port/status_poll.h"

#include "core/param_block.h"
#include "core/text_writer.h"
#include "core/texts.h"
#include "printer/port/ports.h"
#include "printer/port/printer_hooks.h"
#include "printer/port/printer_texts.h"

#include <cstdio>
#include <cstring>
#include <vector>

uint32_t status_change_counter;

namespace {

// The bits of a port's pending receive events that wake the port's owner task.
constexpr uint32_t OWNER_WAKE_BITS = 0x4201000;

// The list is built on first use, so a subscription can register from a static initialiser in
// another source file, whatever the initialisation order.
std::vector<PrtNotSubscription*>& subscribers() {
    static std::vector<PrtNotSubscription*> list;
    return list;
}

// Expects exactly one bit; a combination of bits matches no case and gives UNKNOWN.
int flag_text_id(uint32_t bit) {
    switch (bit) {
    case PRT_PAPER_JAM:
        return printer_text::PAPER_JAM;
    case PRT_PAPER_EMPTY:
        return printer_text::PAPER_EMPTY;
    case PRT_TONER_LOW:
        return printer_text::TONER_LOW;
    case PRT_COVER_OPEN:
        return printer_text::COVER_OPEN;
    case PRT_TONER_EMPTY:
        return printer_text::TONER_EMPTY;
    case PRT_CASSETTE:
        return printer_text::CASSETTE;
    case PRT_WARMING_UP:
        return printer_text::WARMING_UP;
    case PRT_OFFLINE:
        return printer_text::OFFLINE;
    case PRT_ENGINE_ERROR:
        return printer_text::ENGINE_ERROR;
    case PRT_NO_SELECT:
        return printer_text::NO_SELECT;
    case PRT_SERVICE_CALL:
        return printer_text::SERVICE_CALL;
    case PRT_MISC_ERROR:
        return printer_text::MISC_ERROR;
    default:
        return printer_text::UNKNOWN;
    }
}

// Each of the two mail switches works with its own mask, and one match is enough. The bits are
// those that changed, so a condition that clears can ask for mail just like one that appears.
bool mail_wanted(int port, uint32_t changed) {
    const NotifyParams& notify = param_block.nf[port];
    return (param_block.nf_mail_pr1 && (changed & notify.mail_mask1)) ||
           (param_block.nf_mail_pr2 && (changed & notify.mail_mask2));
}

// By subcode 8-12; other subcodes give 0.
uint32_t by_subcode(int subcode, uint32_t at8, uint32_t at10_to_12) {
    if (subcode == 8) return at8;
    if (subcode >= 10 && subcode <= 12) return at10_to_12;
    return 0;
}

} // namespace

void PrtNotSubscription::notify(const StatusEvent& event) {
    // The event is queued before the wake so that the task finds it when it runs. If the ring is
    // full the event is lost, but the task is still woken.
    ring.put(event);
    task_wake_or_create(&task_id, task_body, stack_size, reinterpret_cast<intptr_t>(this),
                        task_name);
}

// With a destroying operator delete, the delete expression runs no destructor and frees nothing by
// itself. As this body does neither, the raw pointers in the subscriber list stay valid.
void PrtNotSubscription::operator delete(PrtNotSubscription* subscription,
                                         std::destroying_delete_t) {
    fprintf(stderr, "PrtNotSubscription try to delete:%p?!\n", static_cast<void*>(subscription));
}

void subscription_register(PrtNotSubscription* subscription) {
    // There is no check for duplicates: a subscription registered twice is notified twice per
    // event.
    if (subscription) subscribers().push_back(subscription);
}

bool subscription_event_take(PrtNotSubscription* subscription, StatusEvent* event) {
    return subscription->ring.take(event);
}

void subscribers_notify(const StatusEvent& event) {
    // An overriding notify must not register a subscription, because growing the vector would
    // invalidate this loop.
    for (PrtNotSubscription* subscription : subscribers())
        subscription->notify(event);
}

void subscriptions_clear_for_test() {
    subscribers().clear();
}

void port_status_poll() {
    ports_service();
    for (int i = 0; i < port_count(); ++i) {
        uint32_t status = port_status_word(i);
        uint32_t events = port_rx_pending_bits(i, 0xFFFFFFFF);
        PortState& row = port_states[i];
        // This comes before the status comparison, so an owner is woken for waiting data even when
        // the status word has not changed.
        if ((events & OWNER_WAKE_BITS) && row.owner_task >= 0)
            task_post(row.owner_task, events & OWNER_WAKE_BITS);
        // A port that does not answer the status query yields the row's own word, so it counts as
        // unchanged here and raises no event.
        if (status == row.status_word) continue;
        auto mail = printer_hooks().status_mail;
        // XOR leaves the bits that differ: going from PRT_PAPER_JAM to 0 gives PRT_PAPER_JAM, so
        // the end of the jam is tested against the masks too.
        if (mail && mail_wanted(i, status ^ row.status_word)) mail(i, status);
        subscribers_notify({i, status, events});
        row.status_word = uint16_t(status);
        if (++status_change_counter == 0) status_change_counter = 1;
    }
}

uint32_t port_status_flags_text(uint32_t flags, char* buffer, size_t capacity) {
    if (!buffer || capacity == 0) return flags;
    size_t length = 0;
    buffer[0] = '\0';
    for (int bit = 0; bit < 32; ++bit) {
        uint32_t mask = uint32_t(1) << bit;
        if (!(flags & mask)) continue;
        const char* text = text_by_id(flag_text_id(mask));
        // With capacity 10, a text of 3 characters is written with its comma (length 4). A text of
        // 5 is then skipped, as 4 + 5 + 2 = 11, but a later one of 4 still fits, as 4 + 4 + 2 =
        // 10.
        size_t text_length = strlen(text);
        // The text, its "," and the terminator must fit.
        if (length + text_length + 2 > capacity) continue;
        memcpy(buffer + length, text, text_length);
        length += text_length;
        buffer[length++] = ',';
        buffer[length] = '\0';
    }
    // The last "," becomes the end, and only when a text was written.
    if (length > 0) buffer[length - 1] = '\0';
    // The result is the input, not what was written, so callers can test it for 0 even when texts
    // were skipped.
    return flags;
}

int port_status_list_text(char* buffer, size_t capacity, int quiet) {
    TextWriter out(buffer, capacity);
    if (quiet) return 0;
    int count = port_count();
    for (int i = 0; i < count; ++i) {
        char number[8] = "";
        // The number counts from 1 and is left out when there is only one port.
        if (count > 1) snprintf(number, sizeof number, " %d", i + 1);
        char flags[256];
        if (port_status_flags_text(port_states[i].status_word, flags, sizeof flags) == 0)
            snprintf(flags, sizeof flags, "%s", text_by_id(printer_text::NO_ERROR));
        out.format("%s%s: %s\n", text_by_id(printer_text::PRINTER_PORT), number, flags);
    }
    return int(out.length());
}

// For codes whose meaning depends on the subcode, 8 selects the paper bit and 10 to 12 the other:
// code 12 gives PRT_PAPER_LOW for subcode 8, PRT_TONER_LOW for 11 and 0 for 9. An unlisted code
// also gives 0, so the result cannot tell an unknown code from one without a status bit.
uint32_t status_code_bits(int code, int subcode) {
    switch (code) {
    case 3:
    case 501:
        return PRT_COVER_OPEN;
    case 8:
        return PRT_PAPER_JAM;
    case 9:
        return by_subcode(subcode, PRT_PAPER_EMPTY, PRT_CASSETTE);
    case 12:
    case 807:
        return by_subcode(subcode, PRT_PAPER_LOW, PRT_TONER_LOW);
    case 13:
    case 808:
        return by_subcode(subcode, PRT_PAPER_EMPTY, PRT_TONER_EMPTY);
    case 22:
        return PRT_OFFLINE;
    case 24:
        return PRT_WARMING_UP;
    case 801:
        return PRT_PAPER_EMPTY;
    case 1101:
    case 1102:
        return PRT_TONER_EMPTY;
    case 1104:
    case 1105:
        return PRT_TONER_LOW;
    default:
        return 0;
    }
}
