// The group SSID and passphrase a group owner starts with, and the engine's own operating
// channel preference before a GO Negotiation or an Invitation.
#include "wifi/p2p/p2p_group_params.h"

#include "wifi/p2p/p2p_engine_record.h"
#include "wifi/p2p/p2p_peers.h"

#include <cstring>

namespace {

constexpr char SSID_PREFIX[] = "DIRECT-";
constexpr size_t SSID_PREFIX_LEN = sizeof SSID_PREFIX - 1;
// Together with the 7 prefix characters this fills the 32-byte SSID buffer exactly: 7 + 25 = 32.
constexpr size_t SSID_NAME_AND_POSTFIX_MAX = 25;

// Own class and channel with the configured channels as the prepared list.
void choose(P2pEngine* engine, uint8_t op_class, uint8_t channel) {
    engine->op_reg_class = op_class;
    engine->op_channel = channel;
    // This is a copy, so the GO and client filtering done later in p2pcore_prepare_channel changes
    // the engine's list and leaves the configuration as it was.
    engine->channels = engine->cfg->channels;
}

// A best-channel hint as the own channel: true when it applies.
bool choose_best(P2pEngine* engine, int freq, const char* what) {
    uint8_t op_class;
    uint8_t channel;
    // A nonzero cfg_op_channel switches off the best-channel hints. The sign test has to come
    // before the cast, since a negative freq would turn into a huge unsigned frequency.
    if (engine->cfg->cfg_op_channel || freq <= 0 || !p2pcore_supported_freq(engine, unsigned(freq)) ||
        p2pcore_freq_to_chan(freq, &op_class, &channel) < 0)
        return false;
    p2pcore_debug(engine, "Select best %s channel as operating channel preference", what);
    choose(engine, op_class, channel);
    return true;
}

// A random channel of the first of the classes that the channels hold: true when it applies.
bool choose_class(P2pEngine* engine, const int* classes, const char* what) {
    uint8_t op_class;
    uint8_t channel;
    // The search reads the configured channels, not engine->channels, which may still hold the
    // single-channel list of an earlier forced call.
    if (p2pcore_channel_select(&engine->cfg->channels, classes, &op_class, &channel) < 0)
        return false;
    p2pcore_debug(engine,
                  "Select possible %s channel (op_class %u channel %u) as operating channel "
                  "preference",
                  what, op_class, channel);
    choose(engine, op_class, channel);
    return true;
}

// Tries sources in falling order of preference and stops at the first that applies. Each success
// goes through choose(), which has already written the engine, so a later step must not run after
// it. The last step applies unconditionally, which is why there is no result for the caller to
// check.
void prepare_best(P2pEngine* engine) {
    const P2pEngineConfig* cfg = engine->cfg;
    static const int vht_classes[] = {128, 0};
    static const int ht40_classes[] = {126, 127, 116, 117, 0};
    static const int classes_5ghz[] = {124, 125, 115, 0};
    uint8_t op_class;
    uint8_t channel;
    p2pcore_debug(engine, "Prepare channel best");
    if (choose_best(engine, engine->best_freq_overall, "overall") ||
        choose_best(engine, engine->best_freq_5, "5 GHz") ||
        choose_best(engine, engine->best_freq_24, "2.4 GHz"))
        return;
    // Only the first preferred entry is considered; if the configured channels lack it, the later
    // entries are not tried. The count and pointer are tested before entry 0 is read.
    if (cfg->num_pref_chan && cfg->pref_chan &&
        p2pcore_channels_includes(&cfg->channels, cfg->pref_chan[0].op_class,
                                  cfg->pref_chan[0].channel)) {
        p2pcore_debug(engine, "Select first pref_chan entry as operating channel preference");
        choose(engine, cfg->pref_chan[0].op_class, cfg->pref_chan[0].channel);
        return;
    }
    if (choose_class(engine, vht_classes, "VHT") || choose_class(engine, ht40_classes, "HT40") ||
        choose_class(engine, classes_5ghz, "5 GHz"))
        return;
    // The configured pair is taken here only if the channel list holds it; the fallback at the end
    // uses it without that test.
    if (p2pcore_channels_includes(&cfg->channels, cfg->op_reg_class, cfg->op_channel)) {
        p2pcore_debug(engine, "Select pre-configured channel as operating channel preference");
        choose(engine, cfg->op_reg_class, cfg->op_channel);
        return;
    }
    if (p2pcore_random_social(&cfg->channels, &op_class, &channel) == 0) {
        p2pcore_debug(engine,
                      "Select random available social channel (op_class %u channel %u) as "
                      "operating channel preference",
                      op_class, channel);
        choose(engine, op_class, channel);
        return;
    }
    // A null class list puts no class restriction on the choice, unlike the calls made through
    // choose_class.
    if (p2pcore_channel_select(&cfg->channels, nullptr, &op_class, &channel) == 0) {
        p2pcore_debug(engine,
                      "Select random available channel %d from operating class %d as "
                      "operating channel preference",
                      channel, op_class);
        choose(engine, op_class, channel);
        return;
    }
    // No channel at all: the configured pair stays the preference.
    choose(engine, cfg->op_reg_class, cfg->op_channel);
}

} // namespace

// The result is raw bytes with no terminating zero, so callers must use *ssid_len. When space runs
// short the device name is cut and the postfix kept: a 4-byte postfix leaves 25 - 4 = 21 bytes for
// the name, and 7 + 21 + 4 = 32.
void p2pcore_build_ssid(const P2pEngine* engine, uint8_t ssid[32], size_t* ssid_len) {
    const P2pEngineConfig* cfg = engine->cfg;
    size_t postfix_len = cfg->ssid_postfix_len;
    // The clamp keeps the unsigned subtraction below from wrapping, provided P2P_SSID_POSTFIX_MAX
    // is no more than 25.
    if (postfix_len > P2P_SSID_POSTFIX_MAX) postfix_len = P2P_SSID_POSTFIX_MAX;
    memcpy(ssid, SSID_PREFIX, SSID_PREFIX_LEN);
    size_t length = SSID_PREFIX_LEN;
    if (cfg->dev_name) {
        size_t name_len = strnlen(cfg->dev_name, SSID_NAME_AND_POSTFIX_MAX - postfix_len);
        memcpy(ssid + length, cfg->dev_name, name_len);
        length += name_len;
    }
    memcpy(ssid + length, cfg->ssid_postfix, postfix_len);
    length += postfix_len;
    *ssid_len = length;
}

// Writes exactly n characters on success and adds no terminator; that is left to the caller. On -1
// the buffer may already hold some characters.
int p2pcore_random_chars(char* buffer, size_t n) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    constexpr size_t ALPHABET_SIZE = sizeof alphabet - 1;
    // 248 is the largest multiple of 62 a byte holds: the bytes above it would make the
    // first eight characters likelier than the others, so they are drawn again.
    constexpr unsigned UNBIASED_LIMIT = 256 - 256 % ALPHABET_SIZE;
    uint8_t bytes[64];
    while (n) {
        // A pass accepts at most chunk characters and chunk never exceeds the n still wanted, so
        // the buffer cannot overrun. Rejected bytes leave n above zero and the loop draws again
        // just for those.
        size_t chunk = n < sizeof bytes ? n : sizeof bytes;
        if (os_random_fill(bytes, chunk) < 0) {
            os_wipe(bytes, sizeof bytes);
            return -1;
        }
        for (size_t i = 0; i < chunk; i++) {
            // For example, byte 65 gives index 65 % 62 = 3, the letter D, while byte 250 is
            // skipped.
            if (bytes[i] >= UNBIASED_LIMIT) continue;
            *buffer++ = alphabet[bytes[i] % ALPHABET_SIZE];
            --n;
        }
    }
    // These bytes determine the characters of a passphrase, so both exits wipe them.
    os_wipe(bytes, sizeof bytes);
    return 0;
}

int p2pcore_group_credentials(P2pEngine* engine, P2pGroupParams* params) {
    size_t length = engine->cfg->passphrase_len;
    // The upper bound also protects the local array below, which has room for the longest
    // passphrase plus its zero.
    if (length < P2P_MIN_PASSPHRASE_LEN || length > P2P_MAX_PASSPHRASE_LEN) return -1;
    // The passphrase is drawn first: without one nothing is taken, and an SSID set for the
    // next group stays for the next attempt.
    char passphrase[P2P_MAX_PASSPHRASE_LEN + 1];
    if (p2pcore_random_chars(passphrase, length) < 0) return -1;
    passphrase[length] = 0;

    if (engine->ssid_set) {
        size_t ssid_len = engine->ssid_len > sizeof params->ssid ? sizeof params->ssid
                                                                 : engine->ssid_len;
        memcpy(params->ssid, engine->ssid, ssid_len);
        params->ssid_len = unsigned(ssid_len);
    } else {
        size_t ssid_len = 0;
        p2pcore_build_ssid(engine, params->ssid, &ssid_len);
        params->ssid_len = unsigned(ssid_len);
    }
    // A preset SSID serves one group only: the next call builds a name again unless another is
    // set.
    engine->ssid_set = 0;
    // The extra byte copies the terminating zero.
    memcpy(params->passphrase, passphrase, length + 1);
    os_wipe(passphrase, sizeof passphrase);
    return 0;
}

// A forced frequency wins over a preferred one, and with both zero the engine chooses for itself.
// A return of -1 comes before any change to the engine's channels or the peer's flags.
int p2pcore_prepare_channel(P2pEngine* engine, P2pPeer* peer, unsigned int force_freq,
                            unsigned int pref_freq, int go) {
    p2pcore_debug(engine, "Prepare channel - force_freq=%u pref_freq=%u go=%d", force_freq,
                  pref_freq, go);
    if (force_freq || pref_freq) {
        p2pcore_debug(engine, "Prepare channel pref - force_freq=%u pref_freq=%u go=%d",
                      force_freq, pref_freq, go);
        unsigned int freq = force_freq ? force_freq : pref_freq;
        uint8_t op_class;
        uint8_t channel;
        if (p2pcore_freq_to_chan(int(freq), &op_class, &channel) < 0) {
            p2pcore_debug(engine, "Unsupported frequency %u MHz", freq);
            return -1;
        }
        const P2pEngineConfig* cfg = engine->cfg;
        // The client-only channels count just when go is zero; a group owner must be within the
        // main list.
        if (!p2pcore_channels_includes(&cfg->channels, op_class, channel) &&
            (go || !p2pcore_channels_includes(&cfg->cli_channels, op_class, channel))) {
            p2pcore_debug(engine,
                          "Frequency %u MHz (oper_class %u channel %u) not allowed for P2P",
                          freq, op_class, channel);
            return -1;
        }
        engine->op_reg_class = op_class;
        engine->op_channel = channel;
        if (force_freq) {
            // Clearing the whole structure first drops the old classes. Forcing 2437 MHz, for
            // instance, leaves one class holding the single channel 6.
            engine->channels = P2pChannels{};
            engine->channels.reg_classes = 1;
            engine->channels.reg_class[0].reg_class = op_class;
            engine->channels.reg_class[0].channels = 1;
            engine->channels.reg_class[0].channel[0] = channel;
        } else {
            engine->channels = cfg->channels;
        }
    } else {
        prepare_best(engine);
    }
    p2pcore_channels_dump(engine, "prepared channels", &engine->channels);
    // A forced client gets neither adjustment, because adding the client channels would undo its
    // one-channel list.
    if (go)
        p2pcore_channels_remove_freqs(&engine->channels, &engine->no_go_freq);
    else if (!force_freq)
        p2pcore_channels_union_inplace(&engine->channels, &engine->cfg->cli_channels);
    p2pcore_channels_dump(engine, "after go/cli filter/add", &engine->channels);
    p2pcore_debug(engine, "Own preference for operation channel: Operating Class %u Channel %u%s",
                  engine->op_reg_class, engine->op_channel, force_freq ? " (forced)" : "");
    // The peer may be null. Clearing the flag matters as much as setting it, or a forced attempt
    // would still mark a later unforced one.
    if (peer) {
        if (force_freq)
            peer->flags |= P2P_DEV_FORCE_FREQ;
        else
            peer->flags &= ~P2P_DEV_FORCE_FREQ;
    }
    return 0;
}
