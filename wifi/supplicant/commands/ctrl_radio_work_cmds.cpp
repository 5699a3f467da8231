// RADIO_WORK: external radio works that reserve the radio for a control client ("add"),
// their list ("show") and their end ("done", a timeout, or the interface going away).
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/os_services.h"
#include "wifi/supplicant/commands/ctrl_commands.h"
#include "wifi/supplicant/scan/radio_work.h"
#include "wifi/supplicant/supp_context.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr size_t TYPE_MAX = 100; // "ext:" and the name, with the terminator
constexpr unsigned DEFAULT_TIMEOUT_S = 10;

// The record belongs to the work's ctx from add until the work ends. It also holds the type text
// handed to radio_work_add, so it is deleted only once the work no longer needs that text.
struct ExtRadioWork {
    unsigned int id;
    char type[TYPE_MAX];
    unsigned int timeout;
};

bool is_ext(const RadioWork* work) {
    return work->type && strncmp(work->type, "ext:", 4) == 0;
}

// Ends a started work whose client did not send "done" in time. The event comes first because it
// reads both work and ext, and ext is deleted last because the work's type text lies inside it.
void ext_work_timeout(void* context, void*) {
    auto* work = static_cast<RadioWork*>(context);
    auto* ext = static_cast<ExtRadioWork*>(work->ctx);
    event_msg(work->iface, MSG_INFO, "EXT-RADIO-WORK-TIMEOUT %u", ext->id);
    work->iface->ext_work_in_progress = 0;
    radio_work_finish(work);
    delete ext;
}

// Ends a started or queued external work as "done" does.
void ext_work_done(RadioWork* work) {
    auto* ext = static_cast<ExtRadioWork*>(work->ctx);
    // A timeout is registered only when the work starts, so a queued work has none. Left in place,
    // it would fire later on a deleted record.
    if (work->started) eloop_remove_timeouts(ext_work_timeout, work, nullptr);
    work->iface->ext_work_in_progress = 0;
    radio_work_finish(work);
    delete ext;
}

void ext_work_cb(RadioWork* work, int deinit) {
    auto* ext = static_cast<ExtRadioWork*>(work->ctx);
    // With deinit set the radio side is dropping the work itself, so radio_work_finish is not
    // called here. The type moves to a literal because the old text goes away with ext, and the
    // null ctx makes done and the flush pass over this work.
    if (deinit) {
        if (work->started) eloop_remove_timeouts(ext_work_timeout, work, nullptr);
        work->type = "freed-ext-work";
        work->ctx = nullptr;
        delete ext;
        return;
    }
    event_msg(work->iface, MSG_INFO, "EXT-RADIO-WORK-START %u", ext->id);
    work->iface->ext_work_in_progress = 1;
    // A missing "timeout=" and an explicit 0 both end up here as 10 seconds, so a started work has
    // a limit.
    if (ext->timeout == 0) ext->timeout = DEFAULT_TIMEOUT_S;
    eloop_add_timeout(ext->timeout, 0, ext_work_timeout, work, nullptr);
}

void show(SuppIface* iface, CtrlReply* reply) {
    size_t used = 0;
    reply->length = 0;
    if (!iface->radio) return;
    OsTime now{};
    os_clock_now(&now);
    // Works of all kinds are listed, not just external ones. A started work "ext:test" on wlan0 at
    // 2412 that is 3.5 s old prints as "ext:test@wlan0:2412:1:3.500000".
    for (RadioWork* work = iface->radio->work.head; work; work = work->next) {
        OsTime age = os_time_diff(now, work->time);
        if (!ctrl_reply_append(reply, &used, "%s@%s:%u:%u:%ld.%06ld\n", work->type,
                               work->iface->ifname, work->freq, work->started ? 1u : 0u,
                               long(age.sec), long(age.usec)))
            break;
    }
    reply->length = int(used);
}

void add(SuppIface* iface, char* args, CtrlReply* reply) {
    auto* ext = new (std::nothrow) ExtRadioWork();
    if (!ext) return ctrl_reply_fail(reply);
    // The name ends at the first blank and the options may follow in either order: "test freq=2412
    // timeout=5" gives the name "test", 2412 and 5. Without options freq stays 0.
    char* blank = strchr(args, ' ');
    unsigned int freq = 0;
    if (blank) {
        *blank = '\0';
        const char* rest = blank + 1;
        const char* f = strstr(rest, "freq=");
        const char* t = strstr(rest, "timeout=");
        if (f) freq = unsigned(atoi(f + 5));
        if (t) ext->timeout = unsigned(atoi(t + 8));
    }
    // Names longer than 95 characters are cut: 4 go to the prefix and 1 to the terminator.
    snprintf(ext->type, sizeof ext->type, "ext:%s", args);
    // The counter wraps from 0xFFFFFFFF to 1 and skips 0, because "done 0" stands for the first
    // external work found.
    iface->ext_work_id = iface->ext_work_id == 0xFFFFFFFFu ? 1 : iface->ext_work_id + 1;
    ext->id = iface->ext_work_id;
    if (radio_work_add(iface, freq, ext->type, 0, ext_work_cb, ext) != 0) {
        delete ext;
        return ctrl_reply_fail(reply);
    }
    reply->length = snprintf(reply->text, reply->size, "%u", ext->id);
}

void done(SuppIface* iface, const char* args, CtrlReply* reply) {
    unsigned int id = unsigned(strtoul(args, nullptr, 10));
    if (!iface->radio) return ctrl_reply_fail(reply);
    for (RadioWork* work = iface->radio->work.head; work; work = work->next) {
        if (!is_ext(work) || !work->ctx) continue;
        auto* ext = static_cast<ExtRadioWork*>(work->ctx);
        if (id != 0 && ext->id != id) continue;
        // The loop must not go on after this call, since the work has been finished and its next
        // pointer can no longer be relied on.
        ext_work_done(work);
        return;
    }
    ctrl_reply_fail(reply);
}

} // namespace

void ctrl_cmd_radio_work(SuppIface* iface, char* args, CtrlReply* reply) {
    if (strcmp(args, "show") == 0) return show(iface, reply);
    if (strncmp(args, "add ", 4) == 0) return add(iface, args + 4, reply);
    if (strncmp(args, "done ", 5) == 0) return done(iface, args + 5, reply);
    ctrl_reply_fail(reply);
}

void ctrl_ext_work_flush(SuppIface* iface) {
    if (!iface->radio) return;
    RadioWork* work = iface->radio->work.head;
    while (work) {
        // The next pointer is read first because ext_work_done finishes the work.
        RadioWork* next = work->next;
        if (is_ext(work) && work->ctx) ext_work_done(work);
        work = next;
    }
}
