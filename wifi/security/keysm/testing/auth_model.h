// An authenticator written in the tests from IEEE 802.11's description of the 4-way and group
// key handshakes, for driving the station's key machine: it builds messages 1/4, 3/4 and 1/2
// and checks messages 2/4, 4/4 and 2/2. It computes its keys with OpenSSL directly (its own
// PRF, MIC, key wrap and RC4), so that the station's derivations are checked against an
// independent one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace wifi_test {

using Bytes = std::vector<uint8_t>;

struct AuthModelConfig {
    bool rsn = true;   // RSN descriptor and KDEs; WPA otherwise
    bool tkip = false; // pairwise cipher TKIP (32-byte TK), else CCMP
    bool group_tkip = false;
    int version = 2; // descriptor version: 1 HMAC-MD5/RC4, 2 HMAC-SHA1/AES key wrap
    Bytes pmk;       // 32 bytes
    Bytes aa;        // the authenticator's address
    Bytes spa;       // the station's address
    Bytes ap_ie;     // the AP's RSN or WPA element, as in its Beacon
};

class AuthModel {
public:
    explicit AuthModel(AuthModelConfig config);

    // Message 1/4 with a fresh ANonce (and a PMKID KDE when given).
    Bytes message_1_of_4(const Bytes& pmkid = {});
    // Takes message 2/4: the SNonce, the PTK, the MIC and the station's element (returned in
    // station_ie). False when the frame or its MIC is wrong.
    bool take_message_2_of_4(const Bytes& frame);
    // Message 3/4: RSN carries the GTK in an encrypted GTK KDE, WPA only the element.
    Bytes message_3_of_4();
    bool take_message_4_of_4(const Bytes& frame);
    // Group message 1/2 with the current GTK (new_group_key makes another one).
    Bytes group_message_1_of_2();
    bool take_group_message_2_of_2(const Bytes& frame);
    void new_group_key(int index);
    void set_gtk_rsc(const Bytes& rsc) { m_gtk_rsc = rsc; }
    // More KDEs for the key data of RSN's message 3/4, after the GTK KDE.
    void set_message_3_kdes(const Bytes& kdes) { m_message_3_kdes = kdes; }

    // Recomputes the MIC of a frame changed by a test (with the PTK's KCK).
    void sign(Bytes& frame) const;
    // Sets the replay counter of the next message to count.
    void set_replay_counter(uint64_t count) { m_replay = count; }

    // The keys as the station's driver must get them: the TK and the GTK (TKIP keys with
    // their two Michael keys swapped, as the station receives with the AP's transmit key).
    Bytes station_tk() const;
    Bytes station_gtk() const;
    int gtk_index() const { return m_gtk_index; }
    const Bytes& gtk_rsc() const { return m_gtk_rsc; }
    const Bytes& kck() const { return m_kck; }
    const Bytes& snonce() const { return m_snonce; }
    const Bytes& station_ie() const { return m_station_ie; }

private:
    Bytes frame(uint16_t key_info, uint16_t key_length, const Bytes& nonce, const Bytes& iv,
                const Bytes& rsc, const Bytes& key_data);
    bool check_mic(const Bytes& frame, const Bytes& kck) const;
    Bytes mic(const Bytes& frame, const Bytes& kck) const;
    Bytes wrap_gtk_kde(bool with_element) const;

    AuthModelConfig m_config;
    uint64_t m_replay = 0;
    Bytes m_anonce, m_snonce, m_kck, m_kek, m_tk;
    Bytes m_gtk, m_gtk_rsc;
    int m_gtk_index = 1;
    Bytes m_station_ie;
    Bytes m_message_3_kdes;
};

// IEEE 802.11's PRF (HMAC-SHA1 over label, 0, data and a counter), through OpenSSL.
Bytes model_prf(const Bytes& key, const char* label, const Bytes& data, size_t length);

} // namespace wifi_test
