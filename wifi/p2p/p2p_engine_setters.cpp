// The engine's settings as the glue and the control commands change them: identity, WPS
// vendor extensions, channels, Listen channel, behaviour flags, timings and Extended Listen.
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/text/text_escape.h"
#include "wifi/p2p/p2p_engine.h"
#include "wifi/p2p/p2p_engine_record.h"
#include "wifi/p2p/p2p_engine_timeouts.h"

#include <cstdlib>
#include <cstring>

// Changes the engine's settings after creation, partly in its configuration copy and partly in the
// engine record. Setters that can refuse a value check it first and return -1 with the old setting
// kept; the text setters are the exception, as a failed copy leaves the text empty. Lists and
// texts are copied into memory the engine owns, while the vendor element table is only referenced.
// Two settings depend on more than their value: the Listen channel waits while the engine is busy,
// and Extended Listen starts or stops a timeout.
#define MAC_FMT "%02x:%02x:%02x:%02x:%02x:%02x"
#define MAC_OF(a) (a)[0], (a)[1], (a)[2], (a)[3], (a)[4], (a)[5]

namespace {

// In ms, so period and interval can be at most about 65.5 s.
constexpr unsigned int EXT_LISTEN_MAX = 65535;

// Replaces a configuration text by a copy of text (nullptr clears): 0, or -1 when the copy
// fails (the field is then empty).
int replace_text(char** field, const char* text) {
    // The old text goes before the new one is copied, so text must not point into the string the
    // field holds. The field must be null or heap memory.
    free(*field);
    *field = nullptr;
    if (!text) return 0;
    *field = strdup(text);
    return *field ? 0 : -1;
}

const char* enabled_text(int enabled) {
    return enabled ? "enabled" : "disabled";
}

} // namespace

// The caller keeps ownership of name; the same holds for the four text setters below.
int p2pcore_set_dev_name(P2pEngine* engine, const char* name) {
    return replace_text(&engine->cfg->dev_name, name);
}

int p2pcore_set_manufacturer(P2pEngine* engine, const char* text) {
    return replace_text(&engine->cfg->manufacturer, text);
}

int p2pcore_set_model_name(P2pEngine* engine, const char* text) {
    return replace_text(&engine->cfg->model_name, text);
}

int p2pcore_set_model_number(P2pEngine* engine, const char* text) {
    return replace_text(&engine->cfg->model_number, text);
}

int p2pcore_set_serial_number(P2pEngine* engine, const char* text) {
    return replace_text(&engine->cfg->serial_number, text);
}

void p2pcore_set_config_methods(P2pEngine* engine, uint16_t config_methods) {
    engine->cfg->config_methods = config_methods;
}

void p2pcore_set_uuid(P2pEngine* engine, const uint8_t uuid[16]) {
    memcpy(engine->cfg->uuid, uuid, sizeof engine->cfg->uuid);
}

void p2pcore_set_pri_dev_type(P2pEngine* engine, const uint8_t type[8]) {
    memcpy(engine->cfg->pri_dev_type, type, sizeof engine->cfg->pri_dev_type);
}

void p2pcore_set_sec_dev_types(P2pEngine* engine, const uint8_t types[][8], size_t count) {
    // Extra types are dropped without an error: of 7 given, the first 5 are stored (40 bytes).
    if (count > P2P_MAX_SEC_DEV_TYPES) count = P2P_MAX_SEC_DEV_TYPES;
    if (count) memcpy(engine->cfg->sec_dev_type, types, count * 8);
    // Entries beyond the count keep old bytes, so readers must go by the count.
    engine->cfg->num_sec_dev_types = count;
}

void p2pcore_vendor_ext_clear(P2pEngine* engine) {
    for (ByteBuffer*& extension : engine->wps_vendor_ext) {
        bytebuf_free(extension);
        // A null slot is what p2pcore_vendor_ext_add takes as free.
        extension = nullptr;
    }
}

// Stores a clone in the first free slot, so the caller keeps its buffer. Returns -1 for null, for
// a failed clone and when all slots are taken.
int p2pcore_vendor_ext_add(P2pEngine* engine, const ByteBuffer* extension) {
    if (!extension) return -1;
    for (ByteBuffer*& slot : engine->wps_vendor_ext) {
        if (slot) continue;
        slot = bytebuf_clone(extension);
        return slot ? 0 : -1;
    }
    return -1;
}

void p2pcore_set_country(P2pEngine* engine, const char country[3]) {
    memcpy(engine->cfg->country, country, sizeof engine->cfg->country);
}

// A null list or a zero count clears the preference. On a failed allocation the old list stays in
// use.
int p2pcore_set_pref_chan(P2pEngine* engine, unsigned int count, const P2pPrefChannel* list) {
    P2pPrefChannel* copy = nullptr;
    if (list && count) {
        copy = static_cast<P2pPrefChannel*>(os_realloc_n(nullptr, count, sizeof(P2pPrefChannel)));
        if (!copy) return -1;
        memcpy(copy, list, count * sizeof *copy);
    } else {
        // Keeps the count at 0 when there is no list, for example when null comes with a count of
        // 3.
        count = 0;
    }
    // Freed only once the copy exists, which keeps the old list on failure and lets list be the
    // engine's current one.
    free(engine->cfg->pref_chan);
    engine->cfg->pref_chan = copy;
    engine->cfg->num_pref_chan = count;
    return 0;
}

int p2pcore_set_no_go_freq(P2pEngine* engine, const FreqRangeList* ranges) {
    // An empty list lifts the restriction and counts as success.
    if (!ranges || ranges->count == 0 || !ranges->range) {
        freq_ranges_free(&engine->no_go_freq);
        return 0;
    }
    auto* copy = static_cast<FreqRange*>(os_realloc_n(nullptr, ranges->count, sizeof(FreqRange)));
    if (!copy) return -1;
    memcpy(copy, ranges->range, ranges->count * sizeof(FreqRange));
    // Must come before the new pointer is stored, or it would release the new ranges instead of
    // the old ones.
    freq_ranges_free(&engine->no_go_freq);
    engine->no_go_freq.range = copy;
    engine->no_go_freq.count = ranges->count;
    p2pcore_debug(engine, "Updated no GO chan list");
    return 0;
}

void p2pcore_update_channel_lists(P2pEngine* engine, const P2pChannels* channels,
                                  const P2pChannels* cli_channels) {
    p2pcore_debug(engine, "Update channel list");
    // Both lists are replaced together and both pointers are dereferenced, so neither may be null.
    engine->cfg->channels = *channels;
    engine->cfg->cli_channels = *cli_channels;
    p2pcore_channels_dump(engine, "channels", &engine->cfg->channels);
    p2pcore_channels_dump(engine, "cli_channels", &engine->cfg->cli_channels);
}

int p2pcore_set_oper_channel(P2pEngine* engine, uint8_t op_class, uint8_t channel,
                             int configured) {
    // A class and channel pair that maps to no frequency is refused, and the old operating channel
    // stays.
    if (p2pcore_chan_to_freq(op_class, channel) < 0) return -1;
    p2pcore_debug(engine, "Set Operating channel: reg_class %u channel %u", op_class, channel);
    engine->cfg->op_reg_class = op_class;
    engine->cfg->op_channel = channel;
    // Any nonzero value is stored as 1.
    engine->cfg->cfg_op_channel = uint8_t(configured != 0);
    return 0;
}

// Sets the channel at once when the engine is idle and otherwise parks it in the pending fields. A
// return of 0 therefore means accepted, not yet in use.
int p2pcore_set_listen_channel(P2pEngine* engine, int op_class, int channel, int forced) {
    // The range is checked before the casts to uint8_t below; without it, 257 would turn into
    // channel 1.
    if (op_class < 0 || op_class > 255 || channel < 0 || channel > 255 ||
        p2pcore_chan_to_freq(op_class, channel) < 0)
        return -1;
    // A configured channel gives way only to another forced call, not to an optimized choice.
    if (!forced && engine->cfg->channel_forced) {
        p2pcore_debug(engine, "Listen channel was previously configured - do not override "
                              "based on optimization");
        return -1;
    }
    p2pcore_debug(engine, "Set Listen channel: reg_class %u channel %u", unsigned(op_class),
                  unsigned(channel));
    // Outside P2P_IDLE the current Listen channel stays as it is. A later deferred call overwrites
    // an earlier one, so the last request wins.
    if (engine->state != P2P_IDLE) {
        p2pcore_debug(engine, "Defer setting listen channel");
        engine->pending_reg_class = uint8_t(op_class);
        engine->pending_channel = uint8_t(channel);
        engine->pending_channel_forced = uint8_t(forced != 0);
        return 0;
    }
    engine->cfg->reg_class = uint8_t(op_class);
    engine->cfg->channel = uint8_t(channel);
    engine->cfg->channel_forced = uint8_t(forced != 0);
    return 0;
}

void p2pcore_set_own_freq_preference(P2pEngine* engine, int freq) {
    p2pcore_debug(engine, "Own frequency preference: %d MHz", freq);
    engine->own_freq_preference = freq;
}

void p2pcore_set_best_channels(P2pEngine* engine, int freq_24, int freq_5, int freq_overall) {
    p2pcore_debug(engine, "Best channel: 2.4 GHz: %d,  5 GHz: %d,  overall: %d", freq_24, freq_5,
                  freq_overall);
    engine->best_freq_24 = freq_24;
    engine->best_freq_5 = freq_5;
    engine->best_freq_overall = freq_overall;
}

void p2pcore_set_own_pref_freq_list(P2pEngine* engine, const unsigned int* freqs,
                                    unsigned int count) {
    // A null list clears the preferences, whatever the count.
    if (!freqs) count = 0;
    // Keeps the loop inside the fixed array: of 120 frequencies the first 100 are kept, in order.
    if (count > P2P_MAX_PREF_FREQS) count = P2P_MAX_PREF_FREQS;
    engine->num_pref_freq = count;
    for (unsigned int i = 0; i < count; i++) {
        engine->pref_freq_list[i] = freqs[i];
        p2pcore_debug(engine, "Own preferred frequency list[%u]=%u MHz", i, freqs[i]);
    }
}

void p2pcore_set_intra_bss(P2pEngine* engine, int enabled) {
    p2pcore_debug(engine, "Intra BSS distribution %s", enabled_text(enabled));
    engine->cfg->p2p_intra_bss = enabled != 0;
}

void p2pcore_set_cross_connect(P2pEngine* engine, int enabled) {
    p2pcore_debug(engine, "Cross connection %s", enabled_text(enabled));
    engine->cross_connect = enabled;
}

void p2pcore_set_peer_filter(P2pEngine* engine, const uint8_t address[6]) {
    static const uint8_t zero[6] = {};
    // The address is stored in either case; the comparison below only picks the message.
    memcpy(engine->peer_filter, address, 6);
    if (memcmp(address, zero, 6) == 0)
        p2pcore_debug(engine, "Disable peer filter");
    else
        p2pcore_debug(engine, "Enable peer filter for " MAC_FMT, MAC_OF(address));
}

int p2pcore_set_ssid_postfix(P2pEngine* engine, const uint8_t* postfix, size_t length) {
    // A null postfix clears the setting.
    if (!postfix) length = 0;
    // Checked before anything is written, so a postfix that is too long leaves the old one whole.
    if (length > P2P_SSID_POSTFIX_MAX) return -1;
    if (length) memcpy(engine->cfg->ssid_postfix, postfix, length);
    engine->cfg->ssid_postfix_len = length;
    p2pcore_debug(engine, "New SSID postfix: %s", ssid_to_text(engine->cfg->ssid_postfix, length));
    return 0;
}

void p2pcore_set_managed(P2pEngine* engine, int enabled) {
    p2pcore_debug(engine, "Managed P2P Device operations %s", enabled_text(enabled));
    // Changes one capability bit and leaves the others, since dev_capab is shared with the flags
    // set in p2pcore_init.
    if (enabled)
        engine->dev_capab |= P2P_DEV_CAPAB_INFRA_MANAGED;
    else
        engine->dev_capab &= uint8_t(~P2P_DEV_CAPAB_INFRA_MANAGED);
}

void p2pcore_set_client_discoverability(P2pEngine* engine, int enabled) {
    p2pcore_debug(engine, "Client discoverability %s", enabled_text(enabled));
    if (enabled)
        engine->dev_capab |= P2P_DEV_CAPAB_CLIENT_DISCOVERABILITY;
    else
        engine->dev_capab &= uint8_t(~P2P_DEV_CAPAB_CLIENT_DISCOVERABILITY);
}

int p2pcore_set_disc_interval(P2pEngine* engine, int min, int max, int max_tu) {
    // Requires 0 <= min <= max, so equal values are allowed. max_tu is stored unchecked, with -1
    // for no cap.
    if (min < 0 || max < min) return -1;
    engine->min_disc_int = min;
    engine->max_disc_int = max;
    engine->max_disc_tu = max_tu;
    p2pcore_debug(engine, "Set discoverable interval: min=%d max=%d max_tu=%d", min, max, max_tu);
    return 0;
}

// Both values are in units of 10 ms: 100 means 1 s, and the largest, 255, means 2.55 s.
void p2pcore_set_config_timeout(P2pEngine* engine, uint8_t go_timeout, uint8_t client_timeout) {
    engine->go_timeout = go_timeout;
    engine->client_timeout = client_timeout;
}

int p2pcore_set_passphrase_len(P2pEngine* engine, unsigned int length) {
    // The same inclusive range as p2pcore_init demands, so the stored length stays valid through
    // the engine's life.
    if (length < P2P_MIN_PASSPHRASE_LEN || length > P2P_MAX_PASSPHRASE_LEN) return -1;
    engine->cfg->passphrase_len = length;
    return 0;
}

void p2pcore_set_vendor_elems(P2pEngine* engine, ByteBuffer** table) {
    // Only the pointer is kept. The table must hold P2P_VENDOR_ELEM_SLOTS entries and outlive its
    // use here; p2pcore_vendor_elem reads it on each call, so changed entries count at once.
    // p2pcore_deinit does not free it.
    engine->vendor_elem = table;
}

int p2pcore_set_ext_listen(P2pEngine* engine, unsigned int period, unsigned int interval) {
    // Both values must be zero (off) or both nonzero, with the period no longer than the interval.
    // 500 and 1000 pass; 0 and 1000 fail, as do 1000 and 500.
    if (period > EXT_LISTEN_MAX || interval > EXT_LISTEN_MAX || period > interval ||
        (period == 0) != (interval == 0)) {
        p2pcore_debug(engine, "Invalid Extended Listen Timing request: period=%u interval=%u",
                      period, interval);
        return -1;
    }
    // Placed after the check, so a refused request leaves the running timeout alone, and before
    // the new registration, so a changed timing does not leave two timeouts running.
    p2pcore_cancel_timeouts(engine, p2pcore_ext_listen_timeout);
    if (interval == 0) {
        p2pcore_debug(engine, "Disabling Extended Listen Timing");
        // The seconds and microseconds fields keep their old values; an interval of 0 is what
        // marks the feature as off.
        engine->ext_listen_period = 0;
        engine->ext_listen_interval = 0;
        return 0;
    }
    p2pcore_debug(engine, "Enabling Extended Listen Timing: period %u msec, interval %u msec",
                  period, interval);
    engine->ext_listen_period = period;
    engine->ext_listen_interval = interval;
    // Splits the interval for the event loop: 2500 ms becomes 2 s and 500000 us.
    engine->ext_listen_interval_sec = interval / 1000;
    engine->ext_listen_interval_usec = (interval % 1000) * 1000;
    // The first timeout comes one whole interval from now. The engine is passed as the first
    // context, which is what p2pcore_cancel_timeouts matches on.
    eloop_add_timeout(engine->ext_listen_interval_sec, engine->ext_listen_interval_usec,
                      p2pcore_ext_listen_timeout, engine, nullptr);
    return 0;
}

void p2pcore_set_intended_addr(P2pEngine* engine, const uint8_t address[6]) {
    memcpy(engine->intended_addr, address, 6);
}
