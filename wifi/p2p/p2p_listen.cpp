// Listen: the short Listen periods of find and of the exchanges' retries, Listen-only and
// Extended Listen Timing, the driver's reports of its remain-on-channel periods, and the end
// of a Listen.
#include "wifi/helpers/eloop.h"
#include "wifi/p2p/p2p_build.h"
#include "wifi/p2p/p2p_connect_start.h"
#include "wifi/p2p/p2p_engine_record.h"
#include "wifi/p2p/p2p_engine_timeouts.h"
#include "wifi/p2p/p2p_go_neg.h"
#include "wifi/p2p/p2p_peers.h"
#include "wifi/p2p/p2p_state.h"

namespace {

// 100 TU is 102400 microseconds. This floor applies to find Listens with dev_disc zero, and the
// driver's maximum can still push the length below it.
constexpr unsigned int MIN_FIND_LISTEN_TU = 100;
// Added when the state timeout is armed, so the timeout falls 20 ms after the requested period,
// counted from the driver's start report.
constexpr unsigned int LISTEN_END_MARGIN_USEC = 20000;
// A 100 ms pause before the next step when a Listen did not start, so that a driver that keeps
// refusing is not asked again in a tight loop.
constexpr unsigned int LISTEN_RETRY_USEC = 100000;

// The Listen channel's frequency, or -1 with the log.
int listen_freq(P2pEngine* engine) {
    int freq = p2pcore_chan_to_freq(engine->cfg->reg_class, engine->cfg->channel);
    if (freq < 0) p2pcore_debug(engine, "Unknown regulatory class/channel");
    return freq;
}

// A missing start_listen callback counts as a refusal, so both callers take their failure path and
// clear pending_listen_freq. The caller keeps ies and frees it after the call, whatever the
// result.
int start_driver_listen(P2pEngine* engine, int freq, unsigned int duration_ms,
                        const ByteBuffer* ies) {
    if (!engine->cfg->start_listen) return -1;
    return engine->cfg->start_listen(engine->cfg->cb_ctx, unsigned(freq), duration_ms, ies);
}

// A find Listen's length in TU: a random multiple of 100 TU within the discoverable interval,
// the cap, at least 100 TU unless for device discovery, and the driver's maximum.
unsigned int find_listen_tu(const P2pEngine* engine, int dev_disc) {
    uint32_t r = 0;
    // Without random data r stays 0, which selects the shortest interval, min_disc_int.
    if (os_random_fill(reinterpret_cast<uint8_t*>(&r), sizeof r) < 0) r = 0;
    // The +1 makes both ends inclusive: with 1 and 3 the span is 3, r % 3 is 0 to 2, and the
    // length is 100, 200 or 300 TU. max_disc_int must not be below min_disc_int, or the span could
    // become zero and the modulo would divide by it.
    unsigned int span = unsigned(engine->max_disc_int - engine->min_disc_int + 1);
    unsigned int tu = (r % span + unsigned(engine->min_disc_int)) * 100;
    // A negative max_disc_tu means no cap, while 0 is a real cap and can bring the length down to
    // 0 TU.
    if (engine->max_disc_tu >= 0 && tu > unsigned(engine->max_disc_tu))
        tu = unsigned(engine->max_disc_tu);
    // Applied after the cap, so a cap of 50 still gives 100 TU here, but stays 50 when dev_disc is
    // set.
    if (!dev_disc && tu < MIN_FIND_LISTEN_TU) tu = MIN_FIND_LISTEN_TU;
    unsigned int max_listen = engine->cfg->max_listen;
    // max_listen is in milliseconds, and 0 means no limit. With 200 and 300 TU, 307 ms is too
    // long, so tu becomes 195, which is 199 ms. This step comes last because the driver's limit
    // must win over the floor.
    if (max_listen && tu * 1024 / 1000 > max_listen) tu = max_listen * 1000 / 1024;
    return tu;
}

} // namespace

// Only records the request and asks the driver. in_listen and the normal timeout are set later by
// p2pcore_listen_started, once the driver reports the frequency stored here.
void p2pcore_listen_in_find(P2pEngine* engine, int dev_disc) {
    p2pcore_debug(engine, "Starting short listen state (state=%s)",
                  p2pcore_state_name(engine->state));
    // An earlier request still waits for its start report; going on would overwrite the frequency
    // and duration that report is matched with.
    if (engine->pending_listen_freq) {
        p2pcore_debug(engine, "p2p_listen command pending already");
        return;
    }
    int freq = listen_freq(engine);
    if (freq < 0) return;
    unsigned int tu = find_listen_tu(engine, dev_disc);
    // Reached when dev_disc lets a cap of 0 through, or when max_listen is 1 ms, which rounds down
    // to 0 TU. The zero timeout moves the state on at once without using the driver.
    if (tu == 0) {
        p2pcore_debug(engine, "Skip listen state since duration was 0 TU");
        p2pcore_set_timeout(engine, 0, 0);
        return;
    }
    ByteBuffer* ies = p2pcore_probe_resp_ies(engine, nullptr, 0);
    if (!ies) return;
    // Stored before the driver call, so that a start report arriving from inside start_listen
    // already finds its match.
    engine->pending_listen_freq = freq;
    engine->pending_listen_sec = 0;
    // One TU is 1024 microseconds, so 300 TU gives 307200 here and 307 ms for the driver. The
    // value may pass one million; p2pcore_listen_started carries the excess into seconds.
    engine->pending_listen_usec = 1024 * tu;
    if (start_driver_listen(engine, freq, 1024 * tu / 1000, ies) < 0) {
        p2pcore_debug(engine, "Failed to start listen mode");
        engine->pending_listen_freq = 0;
        // Without a timeout nothing would move the state on: treat it as a Listen that did
        // not start and go on shortly.
        p2pcore_set_timeout(engine, 0, LISTEN_RETRY_USEC);
    }
    bytebuf_free(ies);
}

// Takes the timeout in milliseconds. A return of 0 does not prove that a Listen began: it also
// covers one delayed behind a scan and one skipped for a waiting connect.
int p2pcore_listen(P2pEngine* engine, unsigned int timeout) {
    p2pcore_debug(engine, "Going to listen(only) state");
    if (engine->pending_listen_freq) {
        p2pcore_debug(engine, "p2p_listen command pending already");
        return -1;
    }
    int freq = listen_freq(engine);
    if (freq < 0) return -1;
    // 2500 ms is split into 2 s and 500000 microseconds. A timeout of 0 leaves both fields zero,
    // and then p2pcore_listen_started arms no timeout.
    engine->pending_listen_sec = timeout / 1000;
    engine->pending_listen_usec = (timeout % 1000) * 1000;
    if (engine->p2p_scan_running) {
        // start_after_scan holds a single follow-up, so storing the Listen here would lose the
        // connect that is already waiting.
        if (engine->start_after_scan == P2P_AFTER_SCAN_CONNECT) {
            p2pcore_debug(engine, "p2p_scan running - connect is already pending - skip listen");
            return 0;
        }
        p2pcore_debug(engine, "p2p_scan running - delay start of listen state");
        // pending_listen_freq is left at 0 on this path, so a later call is not turned away as
        // already pending.
        engine->start_after_scan = P2P_AFTER_SCAN_LISTEN;
        return 0;
    }
    ByteBuffer* ies = p2pcore_probe_resp_ies(engine, nullptr, 0);
    if (!ies) return -1;
    engine->pending_listen_freq = freq;
    int result = start_driver_listen(engine, freq, timeout, ies);
    bytebuf_free(ies);
    if (result < 0) {
        p2pcore_debug(engine, "Failed to start listen mode");
        // Left set, this would make later Listen requests return early as already pending.
        engine->pending_listen_freq = 0;
        return -1;
    }
    p2pcore_set_state(engine, P2P_LISTEN_ONLY);
    return 0;
}

void p2pcore_stop_listen(P2pEngine* engine) {
    if (engine->state != P2P_LISTEN_ONLY) {
        p2pcore_debug(engine, "Skip stop_listen since not in listen_only state.");
        return;
    }
    // Frequency 0 cannot meet the keep-listening test in p2pcore_stop_listen_for_freq, so the
    // Listen is ended on whatever channel it is.
    p2pcore_stop_listen_for_freq(engine, 0);
    p2pcore_set_state(engine, P2P_IDLE);
}

// A positive freq is the channel a response is about to use. If the Listen is already there it is
// kept, as stopping it would take the radio off the right channel.
void p2pcore_stop_listen_for_freq(P2pEngine* engine, int freq) {
    if (freq > 0 && engine->drv_in_listen == freq && engine->in_listen) {
        p2pcore_debug(engine, "Skip stop_listen since we are on correct channel for response");
        return;
    }
    // The timeout belongs to this Listen, so it goes together with in_listen; otherwise it would
    // fire for a Listen that has ended.
    if (engine->in_listen) {
        engine->in_listen = 0;
        p2pcore_clear_timeout(engine);
    }
    if (engine->drv_in_listen) {
        p2pcore_debug(engine, "Clear drv_in_listen (%d)", engine->drv_in_listen);
        engine->drv_in_listen = 0;
    }
    // Called even when neither flag was set, so it also reaches a request whose start the driver
    // has not reported yet.
    if (engine->cfg->stop_listen) engine->cfg->stop_listen(engine->cfg->cb_ctx);
}

void p2pcore_listen_started(P2pEngine* engine, unsigned int freq, unsigned int duration) {
    // The discoverability wait is reported through the same callback. It is matched first and used
    // up here, so it does not count as the start of a Listen.
    if (engine->pending_client_disc_freq && freq == engine->pending_client_disc_freq) {
        p2pcore_debug(engine, "Client discoverability remain-awake completed");
        engine->pending_client_disc_freq = 0;
        return;
    }
    // A report for another frequency changes nothing, and the pending request goes on waiting for
    // its own.
    if (freq != unsigned(engine->pending_listen_freq)) {
        p2pcore_debug(engine,
                      "Unexpected listen callback for freq=%u duration=%u "
                      "(pending_listen_freq=%u)",
                      freq, duration, unsigned(engine->pending_listen_freq));
        return;
    }
    p2pcore_debug(engine, "Starting Listen timeout(%u,%u) on freq=%u based on callback",
                  engine->pending_listen_sec, engine->pending_listen_usec, freq);
    engine->in_listen = 1;
    // Kept apart from in_listen because the two end separately: p2pcore_listen_ended clears this
    // one and leaves in_listen to the state timeout.
    engine->drv_in_listen = int(freq);
    if (engine->pending_listen_sec || engine->pending_listen_usec) {
        // The margin can carry into seconds: 1 s and 990000 microseconds become 1010000 with the
        // margin, so the timeout is 2 s and 10000 microseconds.
        unsigned int usec = engine->pending_listen_usec + LISTEN_END_MARGIN_USEC;
        p2pcore_set_timeout(engine, engine->pending_listen_sec + usec / 1000000, usec % 1000000);
    }
    // From here the request counts as started. p2pcore_listen_ended takes a value still set as a
    // sign that the Listen never began.
    engine->pending_listen_freq = 0;
}

// Returns 1 when the connect or search path carries on, and 0 when nothing further is started from
// here.
int p2pcore_listen_ended(P2pEngine* engine, unsigned int freq) {
    p2pcore_debug(engine, "Driver ended Listen state (freq=%u)", freq);
    engine->drv_in_listen = 0;
    if (engine->in_listen) return 0; // the state timeout goes on from here

    if (engine->state == P2P_CONNECT_LISTEN && engine->go_neg_peer) {
        // While requests remain, the end of the Listen is the moment to send the next one, with
        // the state back in P2P_CONNECT first. At the limit the negotiation fails instead.
        if (engine->go_neg_peer->connect_reqs < P2P_MAX_GO_NEG_REQUESTS) {
            p2pcore_set_state(engine, P2P_CONNECT);
            p2pcore_go_neg_req_send(engine, engine->go_neg_peer);
            return 1;
        }
        p2pcore_debug(engine,
                      "Timeout on sending GO Negotiation Request without getting response");
        p2pcore_go_neg_failed(engine, -1);
        return 0;
    }
    if (engine->state != P2P_SEARCH) return 0;
    // The order matters: a running scan rules out a new one, a Listen that did not start forces a
    // pause, and only then does the configured delay apply. A search_delay of 1500 ms becomes 1 s
    // and 500000 microseconds.
    if (engine->p2p_scan_running) {
        p2pcore_debug(engine, "p2p_scan already in progress - do not try to start a new one");
    } else if (engine->pending_listen_freq) {
        p2pcore_debug(engine,
                      "Listen operation did not seem to start - delay search phase to avoid "
                      "busy loop");
        p2pcore_set_timeout(engine, 0, LISTEN_RETRY_USEC);
    } else if (engine->search_delay) {
        p2pcore_debug(engine, "Delay search operation by %u ms", engine->search_delay);
        p2pcore_set_timeout(engine, engine->search_delay / 1000,
                            (engine->search_delay % 1000) * 1000);
    } else {
        p2pcore_search(engine);
    }
    return 1;
}

void p2pcore_ext_listen_timeout(void* context, void*) {
    auto* engine = static_cast<P2pEngine*>(context);
    // Re-armed before the early returns below, so a skipped round does not end the periodic
    // schedule. Once ext_listen_interval is 0, the next run is the last.
    if (engine->ext_listen_interval)
        eloop_add_timeout(engine->ext_listen_interval_sec, engine->ext_listen_interval_usec,
                          p2pcore_ext_listen_timeout, engine, nullptr);
    // Without the callback, no operation is taken to be in progress.
    bool in_progress = engine->cfg->is_p2p_in_progress &&
                       engine->cfg->is_p2p_in_progress(engine->cfg->cb_ctx);
    bool pd_pending = engine->pending_action_state == P2P_PENDING_PD && engine->pd_retries > 0;
    if (in_progress || pd_pending) {
        p2pcore_debug(engine, "Operation in progress - skip Extended Listen timeout (%s)",
                      p2pcore_state_name(engine->state));
        return;
    }
    // Only a Listen that an earlier round started is reset to idle, so that it passes the next
    // test. Any other Listen-only period has ext_listen_only clear and is left running.
    if (engine->state == P2P_LISTEN_ONLY && engine->ext_listen_only) {
        p2pcore_debug(engine, "Previous Extended Listen operation had not been completed - try again");
        engine->ext_listen_only = 0;
        p2pcore_set_state(engine, P2P_IDLE);
    }
    if (engine->state != P2P_IDLE) {
        p2pcore_debug(engine, "Skip Extended Listen timeout in active state (%s)",
                      p2pcore_state_name(engine->state));
        return;
    }
    p2pcore_debug(engine, "Extended Listen timeout");
    // Set before the call so that the Listen is already marked when the state changes, and taken
    // back on failure. A Listen delayed behind a scan returns 0 and keeps the mark.
    engine->ext_listen_only = 1;
    if (p2pcore_listen(engine, engine->ext_listen_period) < 0) {
        p2pcore_debug(engine, "Failed to start Listen state for Extended Listen Timing");
        engine->ext_listen_only = 0;
    }
}
