/*
 * Ties a network interface to its kill switch by comparing device paths, then follows that switch
 * on the event loop. Starting reads the add events until one matches, and takes the first state
 * from it. Later change events update that state and call a handler only when it flips.
 */
#include "wifi/drivers/rfkill_watch.h"

#include "board/rfkill_io.h"
#include "board/rfkill_sim_wire.h"
#include "wifi/helpers/eloop.h"

#include <cstring>
#include <string>

using board::RfkillEvent;

struct RfkillWatch {
    RfkillConfig config;
    int fd = -1;
    int blocked = 0;
    uint32_t index = 0;
};

namespace {

bool read_event(int fd, RfkillEvent* event) {
    return board::rfkill_read(fd, event, sizeof(*event)) == ssize_t(sizeof(*event));
}

void on_event(int fd, void* context, void*) {
    auto* watch = static_cast<RfkillWatch*>(context);
    RfkillEvent event;
    if (!read_event(fd, &event)) return;
    if (event.operation != board::RFKILL_OP_CHANGE || event.index != watch->index) return;
    int blocked = (event.soft || event.hard) ? 1 : 0;
    if (blocked == watch->blocked) return;
    // Stored before the handler runs, so rfkill_is_blocked already gives the new state inside it.
    watch->blocked = blocked;
    void (*handler)(void*) = blocked ? watch->config.blocked : watch->config.unblocked;
    if (handler) handler(watch->config.ctx);
}

} // namespace

RfkillWatch* rfkill_watch_start(const RfkillConfig& config) {
    char ifname[sizeof(config.ifname)];
    memcpy(ifname, config.ifname, sizeof(ifname));
    // Forces an end on the copied name, in case the caller filled all 16 bytes.
    ifname[sizeof(ifname) - 1] = '\0';
    const std::string radio = board::rfkill_radio_path(ifname);
    if (radio.empty()) return nullptr;
    int fd = board::rfkill_open();
    if (fd < 0) return nullptr;
    RfkillEvent event;
    while (true) {
        ssize_t n = board::rfkill_read(fd, &event, sizeof(event));
        if (n < 0) break;
        // A message of another length, such as a one-byte end marker, is no event and is passed
        // over.
        if (n != ssize_t(sizeof(event))) continue;
        if (event.operation != board::RFKILL_OP_ADD || event.type != board::RFKILL_TYPE_WLAN)
            continue;
        const std::string device = board::rfkill_switch_path(event.index);
        if (device.empty()) break;
        if (device != radio) continue;
        // The state at the start is only recorded; no handler is called for it. The watch now owns
        // the descriptor.
        auto* watch = new RfkillWatch{config, fd, (event.soft || event.hard) ? 1 : 0, event.index};
        if (eloop_add_read_sock(fd, on_event, watch, nullptr) < 0) {
            delete watch;
            break;
        }
        return watch;
    }
    board::rfkill_close(fd);
    return nullptr;
}

void rfkill_watch_stop(RfkillWatch* watch) {
    if (!watch) return;
    eloop_drop_read_sock(watch->fd);
    board::rfkill_close(watch->fd);
    delete watch;
}

int rfkill_is_blocked(const RfkillWatch* watch) {
    return watch ? watch->blocked : 0;
}
