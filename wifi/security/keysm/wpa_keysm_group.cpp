// The group key: the group key handshake (message 1/2), the GTK checks and installation, and
// the end of a key negotiation.
#include "wifi/security/keysm/wpa_keysm_internal.h"

#include "wifi/crypto/crypto.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/os_services.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/security/eapol_supp.h"
#include "wifi/security/pmksa/pmksa_cache.h"
#include "wifi/helpers/ieee80211/ieee80211_defs.h"

#include <cstring>

namespace {


// A group key as message 1/2 gives it.
struct GroupKey {
    // Holds everything that was decrypted, which on the RC4 path can be more bytes than the key
    // itself; length says how many count.
    uint8_t gtk[WPA_GTK_MAX_LENGTH];
    size_t length;
    int index;
    int tx;
    KeyAlg alg;
    size_t rsc_length;
};

// Parses the key data as plain KDEs, so it must already be decrypted on entry. The GTK KDE is two
// header bytes followed by the key.
int group_key_rsn(WpaKeyMachine* sm, const RxKeyFrame& key, GroupKey* group) {
    KeyDataElements kde;
    if (kde_parse(key.key_data, key.key_data_length, &kde) < 0) return -1;
    if (!kde.gtk) {
        keysm_event(sm, MSG_INFO, "WPA: No GTK IE in Group Key msg 1/2");
        return -1;
    }
    // The flag is tested even though the KDE parsed: a group key that crossed the air in the clear
    // is refused.
    if (!(key.key_info & KEY_INFO_ENCRYPTED_KEY_DATA)) {
        keysm_event(sm, MSG_WARNING, "WPA: GTK IE in unencrypted key data");
        return -1;
    }
    // An 18-byte KDE gives a 16-byte CCMP key. A KDE shorter than 2 would wrap to a huge size,
    // which the cipher length check below refuses before the header byte is read.
    const size_t length = kde.gtk_length - 2;
    if (keysm_check_group_cipher(sm, length, length, &group->alg, &group->rsc_length) < 0)
        return -1;
    // Bits 0-1 of the first byte are the key index and bit 2 is the Tx bit: 0x05 means index 1
    // with Tx requested.
    group->index = kde.gtk[0] & 0x3;
    group->tx = keysm_gtk_tx_flag(sm, kde.gtk[0] & 0x4);
    if (length > sizeof(group->gtk)) {
        keysm_event(sm, MSG_INFO, "RSN: Too long GTK in GTK IE (len=%lu)", (unsigned long)length);
        return -1;
    }
    memcpy(group->gtk, kde.gtk + 2, length);
    group->length = length;
    return 0;
}

// WPA's group key: the Key Data is the GTK itself, encrypted by descriptor version.
int group_key_wpa(WpaKeyMachine* sm, const RxKeyFrame& key, GroupKey* group) {
    // WPA has no KDE to measure, so the length comes from the frame's own field and has to be
    // checked against the data that really arrived.
    const size_t key_length = get_be16(key.body + EapolKeyLayout::KEY_LENGTH);
    size_t max_key_length = key.key_data_length;
    if (key.version == 2) {
        if (max_key_length < 8) {
            keysm_event(sm, MSG_INFO, "WPA: Too short maxkeylen (%lu)",
                        (unsigned long)max_key_length);
            return -1;
        }
        // AES key wrap adds an 8-byte integrity block, so 24 bytes of key data can hold at most a
        // 16-byte key.
        max_key_length -= 8;
    }
    if (key_length > max_key_length) return -1;
    if (keysm_check_group_cipher(sm, key_length, max_key_length, &group->alg, &group->rsc_length) <
        0)
        return -1;
    group->index = (key.key_info & KEY_INFO_INDEX_MASK) >> KEY_INFO_INDEX_SHIFT;
    // The RC4 key is built from exactly 16 KEK bytes; version 1 with any other KEK length ends in
    // the unsupported branch at the bottom.
    if (key.version == 1 && sm->ptk.kek_length == 16) {
        // All of the key data is decrypted in place inside gtk, so the whole of it must fit, not
        // just key_length bytes.
        if (key.key_data_length > sizeof(group->gtk)) {
            keysm_event(sm, MSG_WARNING, "WPA: RC4 key data too long (%lu)",
                        (unsigned long)key.key_data_length);
            return -1;
        }
        uint8_t rc4_key[32];
        // The per-frame key is the 16-byte IV from the message followed by the 16-byte KEK.
        memcpy(rc4_key, key.body + EapolKeyLayout::IV, 16);
        memcpy(rc4_key + 16, sm->ptk.kek, 16);
        memcpy(group->gtk, key.key_data, key.key_data_length);
        // The first 256 bytes of RC4 keystream are discarded before decrypting; the AP has to skip
        // the same amount for the key to come out right.
        int result = crypt_rc4_skip(rc4_key, sizeof(rc4_key), 256, group->gtk, key.key_data_length);
        // Wiped before the result is looked at, so the failure path leaves no KEK copy on the
        // stack either.
        os_wipe(rc4_key, sizeof(rc4_key));
        if (result < 0) {
            keysm_event(sm, MSG_ERROR, "WPA: RC4 failed");
            return -1;
        }
    } else if (key.version == 2) {
        // Key wrap works on whole 8-byte blocks, and the division in the unwrap call would
        // silently drop a remainder.
        if (max_key_length % 8) {
            keysm_event(sm, MSG_WARNING, "WPA: Unsupported AES-WRAP len %lu",
                        (unsigned long)max_key_length);
            return -1;
        }
        if (max_key_length > sizeof(group->gtk)) {
            keysm_event(sm, MSG_WARNING,
                        "WPA: AES-WRAP key data too long (keydatalen=%lu maxkeylen=%lu)",
                        (unsigned long)key.key_data_length, (unsigned long)max_key_length);
            return -1;
        }
        // Reads 8 bytes more than it writes: for 24 bytes of key data the count is 2 and 16 bytes
        // land in gtk. A wrong KEK or altered data fails the integrity check here.
        if (crypt_aes_key_unwrap(sm->ptk.kek, sm->ptk.kek_length, max_key_length / 8, key.key_data,
                                 group->gtk) < 0) {
            keysm_event(sm, MSG_WARNING, "WPA: AES unwrap failed - could not decrypt GTK");
            return -1;
        }
    } else {
        keysm_event(sm, MSG_WARNING, "WPA: Unsupported key_info type %d", key.version);
        return -1;
    }
    // In WPA the Install bit of the key info plays the part of the RSN KDE's Tx bit.
    group->tx = keysm_gtk_tx_flag(sm, key.key_info & KEY_INFO_INSTALL);
    group->length = key_length;
    return 0;
}

} // namespace

// Fills alg and rsc_length from the configured group cipher, not from the message, and returns -1
// unless the offered key has exactly that cipher's length.
int keysm_check_group_cipher(WpaKeyMachine* sm, size_t key_length, size_t max_key_length,
                             KeyAlg* alg, size_t* rsc_length) {
    *alg = rsn_cipher_to_key_alg(sm->group_cipher);
    if (*alg == KeyAlg::None) {
        keysm_event(sm, MSG_WARNING, "WPA: Unsupported Group Cipher %d",
                    int(sm->group_cipher.word()));
        return -1;
    }
    // CCMP needs exactly 16 bytes and TKIP 32. The second test matters for WPA, where the claimed
    // length and the available data are separate numbers.
    if (key_length != rsn_cipher_key_length(sm->group_cipher) || max_key_length < key_length) {
        keysm_event(sm, MSG_WARNING, "WPA: Unsupported %s Group Cipher key length %d (%d)",
                    rsn_cipher_name(sm->group_cipher), int(key_length), int(max_key_length));
        return -1;
    }
    *rsc_length = rsn_cipher_rsc_length(sm->group_cipher);
    return 0;
}

int keysm_gtk_tx_flag(WpaKeyMachine* sm, bool tx) {
    // With pairwise keys the station sends under the PTK, so the group key stays receive-only; in
    // a group-only network the Tx bit is honoured.
    if (tx && sm->pairwise_cipher != WpaCipherSet(WpaCipher::None)) {
        keysm_event(sm, MSG_INFO,
                    "WPA: Tx bit set for GTK, but pairwise keys are used - ignore Tx bit");
        return 0;
    }
    return tx ? 1 : 0;
}

// Returns 0 both when the key was installed and when it was already in use, so callers answer a
// retransmission like a first message. gtk_length must not exceed WPA_GTK_MAX_LENGTH.
int keysm_install_gtk(WpaKeyMachine* sm, const uint8_t* gtk, size_t gtk_length, int index,
                      int set_tx, const uint8_t* rsc, size_t rsc_length, KeyAlg alg) {
    InstalledGtk& last = sm->installed_gtk;
    // A retransmitted message carries the GTK already in use: installing it again would reset
    // its receive counter and let old group frames be replayed.
    if (last.length == gtk_length && last.index == index &&
        os_compare_consttime(last.key, gtk, gtk_length) == 0)
        return 0;
    // The Michael swap works on a copy, because the caller's key is const and installed_gtk must
    // keep the bytes as received.
    uint8_t key[WPA_GTK_MAX_LENGTH];
    memcpy(key, gtk, gtk_length);
    if (sm->group_cipher == WpaCipherSet(WpaCipher::Tkip) && gtk_length == 32)
        keysm_swap_michael_keys(key);
    int result;
    if (sm->pairwise_cipher == WpaCipherSet(WpaCipher::None)) {
        // Without pairwise keys the group key also sends, so set_tx is forced to 1 and no address
        // is given.
        result = sm->hooks->install_key(sm->hooks->ctx, alg, nullptr, index, 1, rsc, rsc_length,
                                        key, gtk_length);
        if (result < 0)
            keysm_event(sm, MSG_WARNING, "WPA: Failed to set GTK to the driver (Group only)");
    } else {
        result = sm->hooks->install_key(sm->hooks->ctx, alg, BROADCAST, index, set_tx, rsc,
                                        rsc_length, key, gtk_length);
        if (result < 0)
            keysm_event(sm, MSG_WARNING,
                        "WPA: Failed to set GTK to the driver (alg=%d keylen=%d keyidx=%d)",
                        int(alg), int(gtk_length), index);
    }
    os_wipe(key, sizeof(key));
    // A failed install leaves installed_gtk untouched, so the same GTK sent again reaches the
    // driver instead of being taken for a repeat.
    if (result < 0) return -1;
    // Stored unswapped, because the comparison at the top is made with the GTK as it arrives.
    memcpy(last.key, gtk, gtk_length);
    last.length = gtk_length;
    last.index = index;
    return 0;
}

void keysm_negotiation_complete(WpaKeyMachine* sm, bool secure) {
    keysm_event(sm, MSG_INFO, "WPA: Key negotiation completed with " MAC_FMT " [PTK=%s GTK=%s]",
                MAC_ARGS(sm->bssid), rsn_cipher_name(sm->pairwise_cipher),
                rsn_cipher_name(sm->group_cipher));
    sm->hooks->cancel_auth_timeout(sm->hooks->ctx);
    sm->hooks->set_state(sm->hooks->ctx, WpaState::Completed);
    // Protection is switched on and the port opened only when the closing message had its Secure
    // bit set.
    if (secure) {
        if (sm->hooks->mlme_setprotection)
            sm->hooks->mlme_setprotection(sm->hooks->ctx, sm->bssid, MLME_PROTECT_RX_TX,
                                          MLME_KEY_PAIRWISE);
        eapolsupp_set_port_valid(sm->eapol, true);
        // A PSK network runs no EAP exchange that could report success, so it is set by hand.
        if (sm->key_mgmt.any(WPA_AKM_PSK_FAMILY)) eapolsupp_set_eap_success(sm->eapol, true);
        keysm_schedule_preauth(sm);
    }
    // The AP took the opportunistic PMKSA entry.
    if (sm->cur_pmksa && sm->cur_pmksa->opportunistic) sm->cur_pmksa->opportunistic = 0;
}

void keysm_rekey_offload(WpaKeyMachine* sm) {
    if (sm->hooks->set_rekey_offload)
        sm->hooks->set_rekey_offload(sm->hooks->ctx, sm->ptk.kek, sm->ptk.kek_length, sm->ptk.kck,
                                     sm->ptk.kck_length, sm->rx_replay_counter);
}

// Unpacks the GTK, installs it and answers with 2/2; any failing step ends in keysm_fail. It
// serves both the first group handshake and later rekeys.
void keysm_process_1_of_2(WpaKeyMachine* sm, const uint8_t* source, const RxKeyFrame& key) {
    if (!sm->msg_3_of_4_ok) {
        keysm_event(sm, MSG_INFO,
                    "WPA: Group Key Handshake started prior to completion of 4-way handshake");
        return keysm_fail(sm);
    }
    // Read before the state becomes GroupHandshake; afterwards a rekey could not be told from a
    // first handshake.
    const WpaState prior = sm->hooks->get_state(sm->hooks->ctx);
    GroupKey group{};
    int result =
        keysm_rsn_descriptor(sm) ? group_key_rsn(sm, key, &group) : group_key_wpa(sm, key, &group);
    sm->hooks->set_state(sm->hooks->ctx, WpaState::GroupHandshake);
    if (result == 0)
        result = keysm_install_gtk(sm, group.gtk, group.length, group.index, group.tx,
                                   key.body + EapolKeyLayout::RSC, group.rsc_length, group.alg);
    // Wiped before the result is checked, so every path from here on drops the plain key.
    os_wipe(&group, sizeof(group));
    // 2/2 goes out only after the install succeeded, so the AP is not told of a key the driver
    // refused.
    if (result < 0 || keysm_send_2_of_2(sm, source, key) < 0) return keysm_fail(sm);

    // A rekey just returns to Completed; the port, protection and preauthentication steps belong
    // to the first completion.
    if (prior == WpaState::Completed) {
        keysm_event(sm, MSG_INFO, "WPA: Group rekeying completed with " MAC_FMT " [GTK=%s]",
                    MAC_ARGS(sm->bssid), rsn_cipher_name(sm->group_cipher));
        sm->hooks->cancel_auth_timeout(sm->hooks->ctx);
        sm->hooks->set_state(sm->hooks->ctx, WpaState::Completed);
    } else {
        keysm_negotiation_complete(sm, key.key_info & KEY_INFO_SECURE);
    }
    // Repeated after each successful group handshake, to hand the driver the current replay
    // counter along with the KEK and KCK.
    keysm_rekey_offload(sm);
}
