// The configuration record: creation with its defaults, release, networks and their
// priority groups, the PSK derivation and blobs.
#include "wifi/supplicant/config/supp_config.h"

#include "wifi/crypto/crypto.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/os_services.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// WPA-PSK fixes this count, and the other side derives its key with it too, so a different number
// would give a PSK that does not match.
constexpr int PBKDF2_ITERATIONS = 4096;

// The defaults of the WMM parameters: cwmin, cwmax, aifs, txop limit, admission control.
constexpr WmmAcParam WMM_DEFAULTS[4] = {
    {4, 10, 3, 0, 0}, // best effort
    {4, 10, 7, 0, 0}, // background
    {3, 4, 2, 93, 0}, // video
    {2, 3, 2, 46, 0}, // voice
};

// A null text gives nullptr without an error. The flag is set on failure but never cleared, so a
// caller can copy several texts in a row and test it once.
char* copy_or_null(const char* text, bool* failed) {
    if (!text) return nullptr;
    char* copy = strdup(text);
    if (!copy) *failed = true;
    return copy;
}

// Releases what the settings point to, not the record itself, which is a member of NetworkBlock. A
// new pointer field has to be added here, with a wiping release if it holds a secret. The pointers
// are not reset, so nothing may use them afterwards.
void free_eap_settings(EapPeerSettings* eap) {
    free(eap->identity);
    free(eap->anonymous_identity);
    // The length is passed because a password may be raw bytes, such as a hash, and a zero byte
    // would end a string wipe early.
    os_free_wiped(eap->password, eap->password_len);
    char* texts[] = {eap->ca_cert,
                     eap->ca_path,
                     eap->client_cert,
                     eap->private_key,
                     eap->dh_file,
                     eap->subject_match,
                     eap->altsubject_match,
                     eap->domain_suffix_match,
                     eap->domain_match,
                     eap->ca_cert2,
                     eap->ca_path2,
                     eap->client_cert2,
                     eap->private_key2,
                     eap->dh_file2,
                     eap->subject_match2,
                     eap->altsubject_match2,
                     eap->domain_suffix_match2,
                     eap->domain_match2,
                     eap->phase1,
                     eap->phase2,
                     eap->pcsc,
                     eap->engine_id,
                     eap->engine2_id,
                     eap->key_id,
                     eap->cert_id,
                     eap->ca_cert_id,
                     eap->key2_id,
                     eap->cert2_id,
                     eap->ca_cert2_id,
                     eap->pending_req_otp,
                     eap->pac_file,
                     eap->openssl_ciphers};
    for (char* text : texts)
        free(text);
    os_free_string_wiped(eap->private_key_passwd);
    os_free_string_wiped(eap->private_key2_passwd);
    os_free_string_wiped(eap->pin);
    os_free_string_wiped(eap->pin2);
    os_free_wiped(eap->otp, eap->otp_len);
    os_free_string_wiped(eap->external_sim_resp);
    os_free_wiped(eap->new_password, eap->new_password_len);
    free(eap->eap_methods);
}

void free_blobs(ConfigBlob* blob) {
    while (blob) {
        ConfigBlob* next = blob->next;
        blob_free(blob);
        blob = next;
    }
}

// Adds the network to its priority group, or makes it a new group in priority order.
int priority_insert(SuppConfig* config, NetworkBlock* network) {
    // pssid holds the first network of each priority, and the rest of its group follows through
    // pnext. Appending at the tail keeps a group in list order. The network's own pnext must be
    // null on entry, which supp_config_priority_rebuild sees to.
    for (size_t i = 0; i < config->num_prio; ++i) {
        if (config->pssid[i]->priority != network->priority) continue;
        NetworkBlock* last = config->pssid[i];
        while (last->pnext)
            last = last->pnext;
        last->pnext = network;
        return 0;
    }
    auto* groups = static_cast<NetworkBlock**>(
        os_realloc_n(config->pssid, config->num_prio + 1, sizeof(NetworkBlock*)));
    if (!groups) return -1;
    size_t position = 0;
    // Equal priorities were handled above, so this stops at the first lower one. With groups 5, 3,
    // 1 and a new 4 the position is 1, the pointers to 3 and 1 move up by one, and the result is
    // 5, 4, 3, 1.
    while (position < config->num_prio && groups[position]->priority >= network->priority)
        ++position;
    memmove(&groups[position + 1], &groups[position],
            (config->num_prio - position) * sizeof(NetworkBlock*));
    groups[position] = network;
    config->pssid = groups;
    config->num_prio++;
    return 0;
}

} // namespace

// The empty parentheses zero the record, so only defaults other than zero are assigned below.
SuppConfig* supp_config_new_empty(const char* ctrl_interface, const char* driver_param) {
    auto* config = new (std::nothrow) SuppConfig();
    if (!config) return nullptr;
    config->eapol_version = 1;
    config->ap_scan = 1;
    config->fast_reauth = 1;
    config->p2p_go_intent = 7;
    config->p2p_intra_bss = 1;
    config->p2p_go_freq_change_policy = 2;
    config->bss_max_count = 200;
    config->bss_expiration_age = 180;
    config->bss_expiration_scan_count = 2;
    config->max_num_sta = 128;
    config->access_network_type = 15;
    config->p2p_go_max_inactivity = 300;
    config->p2p_search_delay = 500;
    config->rand_addr_lifetime = 60;
    config->key_mgmt_offload = 1;
    config->wpa_rsc_relaxation = 1;
    memcpy(config->wmm_ac_params, WMM_DEFAULTS, sizeof WMM_DEFAULTS);
    bool failed = false;
    config->ctrl_interface = copy_or_null(ctrl_interface, &failed);
    config->driver_param = copy_or_null(driver_param, &failed);
    // The other pointers are still null here, so the normal release works on the half-built
    // configuration and frees whichever copy succeeded.
    if (failed) {
        supp_config_free(config);
        return nullptr;
    }
    return config;
}

void supp_config_free(SuppConfig* config) {
    if (!config) return;
    for (NetworkBlock* network = config->ssid; network;) {
        NetworkBlock* next = network->next;
        supp_network_free(network);
        network = next;
    }
    for (SuppCredential* cred = config->cred; cred;) {
        SuppCredential* next = cred->next;
        cred_free(cred);
        cred = next;
    }
    // The array only points to networks freed above, so its elements must not be followed any
    // more.
    free(config->pssid);
    free_blobs(config->blobs);
    char* texts[] = {config->ctrl_interface,
                     config->ctrl_interface_group,
                     config->bgscan,
                     config->opensc_engine_path,
                     config->pkcs11_engine_path,
                     config->pkcs11_module_path,
                     config->openssl_ciphers,
                     config->pcsc_reader,
                     config->driver_param,
                     config->device_name,
                     config->manufacturer,
                     config->model_name,
                     config->model_number,
                     config->serial_number,
                     config->config_methods,
                     config->p2p_ssid_postfix,
                     config->autoscan,
                     config->ext_password_backend,
                     config->osu_dir,
                     config->wowlan_triggers,
                     config->sched_scan_plans,
                     config->config_name};
    for (char* text : texts)
        free(text);
    os_free_string_wiped(config->pcsc_pin);
    bytebuf_free(config->wps_vendor_ext_m1);
    bytebuf_free(config->wps_nfc_dh_pubkey);
    bytebuf_free_wiped(config->wps_nfc_dh_privkey);
    bytebuf_free_wiped(config->wps_nfc_dev_pw);
    bytebuf_free(config->ap_vendor_elements);
    for (ByteBuffer* extension : config->wps_vendor_ext)
        bytebuf_free(extension);
    free(config->p2p_pref_chan);
    freq_ranges_free(&config->p2p_no_go_freq);
    free(config->sae_groups);
    free(config->freq_list);
    delete config;
}

int supp_config_save(SuppConfig*) {
    return -1;
}

void supp_network_free(NetworkBlock* network) {
    if (!network) return;
    free(network->ssid);
    os_free_string_wiped(network->passphrase);
    free(network->bssid_blacklist);
    free(network->bssid_whitelist);
    free_eap_settings(&network->eap);
    free(network->id_str);
    free(network->scan_freq);
    free(network->freq_list);
    free(network->bgscan);
    free(network->p2p_client_list);
    for (PskListEntry* entry = network->psk_list; entry;) {
        // The link is saved before the wipe, which covers the whole entry, its next pointer
        // included.
        PskListEntry* next = entry->next;
        os_free_wiped(entry, sizeof *entry);
        entry = next;
    }
    // The psk bytes lie inside the record itself, so they need a wipe of their own. It comes after
    // the releases above, which still need the pointers.
    os_wipe(network, sizeof *network);
    delete network;
}

// The highest id is looked for in the whole list: with 0 and 3 present the new network gets 4.
// Removing the network with the highest id makes that id available again, so an id kept across a
// removal may come to name another network.
NetworkBlock* supp_config_network_add(SuppConfig* config) {
    int id = -1;
    NetworkBlock* last = nullptr;
    for (NetworkBlock* network = config->ssid; network; network = network->next) {
        if (network->id > id) id = network->id;
        last = network;
    }
    auto* network = new (std::nothrow) NetworkBlock();
    if (!network) return nullptr;
    network->id = id + 1;
    network->parent_cred_id = -1;
    if (last)
        last->next = network;
    else
        config->ssid = network;
    // The new network joins the group of priority 0. A later change of its priority moves it to
    // another group only when the groups are rebuilt again.
    if (supp_config_priority_rebuild(config) < 0) {
        supp_config_network_remove(config, network->id);
        return nullptr;
    }
    return network;
}

// Overwrites these fields whatever they hold, so it has to run before any setting is applied.
// Fields not named here keep their value.
void supp_config_network_defaults(NetworkBlock* network) {
    network->proto = WpaProto::Wpa | WpaProto::Rsn;
    network->key_mgmt = WpaKeyMgmt::Psk | WpaKeyMgmt::Ieee8021x;
    network->pairwise_cipher = WpaCipher::Ccmp | WpaCipher::Tkip;
    network->group_cipher = WpaCipher::Ccmp | WpaCipher::Tkip;
    network->eapol_flags = EAPOL_FLAGS_DEFAULT;
    network->eap.fragment_size = 1398;
    network->eap.sim_num = 1;
    network->bg_scan_period = -1;
    network->eap_workaround = -1;
    network->proactive_key_caching = -1;
    network->mac_addr = -1;
}

int supp_config_network_remove(SuppConfig* config, int id) {
    NetworkBlock* previous = nullptr;
    NetworkBlock* network = config->ssid;
    while (network && network->id != id) {
        previous = network;
        network = network->next;
    }
    if (!network) return -1;
    if (previous)
        previous->next = network->next;
    else
        config->ssid = network->next;
    // The network is already out of the list, so no new group takes it up, and it is freed only
    // after the old groups that pointed to it are gone.
    supp_config_priority_rebuild(config);
    supp_network_free(network);
    return 0;
}

NetworkBlock* supp_config_network_by_id(SuppConfig* config, int id) {
    for (NetworkBlock* network = config->ssid; network; network = network->next)
        if (network->id == id) return network;
    return nullptr;
}

// The key depends on passphrase and SSID, so after a change of either it has to be derived again.
// When an input is missing or the derivation fails, psk_set keeps its earlier value.
void supp_config_derive_psk(NetworkBlock* network) {
    if (!network->passphrase || !network->ssid) return;
    // The SSID goes with its length because it may hold zero bytes.
    if (crypt_pbkdf2_sha1(network->passphrase, network->ssid, network->ssid_len, PBKDF2_ITERATIONS,
                          network->psk, PMK_LEN) < 0)
        return;
    network->psk_set = 1;
}

// For ids 0, 1 and 2 with priorities 0, 5 and 0, pssid becomes the networks 1 and 0, and network 2
// follows network 0 through pnext. When memory runs out for one network, the later ones are still
// tried.
int supp_config_priority_rebuild(SuppConfig* config) {
    // Pointer and count are reset together, since priority_insert reallocates pssid and would
    // otherwise be handed freed memory.
    free(config->pssid);
    config->pssid = nullptr;
    config->num_prio = 0;
    int result = 0;
    // Every link is cleared before the first insertion. An old pnext would lead the walk to the
    // tail through networks not yet inserted, and could tie the chain into a loop.
    for (NetworkBlock* network = config->ssid; network; network = network->next)
        network->pnext = nullptr;
    for (NetworkBlock* network = config->ssid; network; network = network->next)
        if (priority_insert(config, network) < 0) result = -1;
    return result;
}

void blob_free(ConfigBlob* blob) {
    if (!blob) return;
    free(blob->name);
    os_free_wiped(blob->data, blob->len);
    delete blob;
}

// The blob must not be in the list already: blob_remove would find it by its name and free it, and
// the lines below would link freed memory. Removing first keeps names unique, so the lookups can
// stop at the first match.
void blob_add(SuppConfig* config, ConfigBlob* blob) {
    blob_remove(config, blob->name);
    blob->next = config->blobs;
    config->blobs = blob;
}

int blob_remove(SuppConfig* config, const char* name) {
    ConfigBlob* previous = nullptr;
    for (ConfigBlob* blob = config->blobs; blob; previous = blob, blob = blob->next) {
        if (strcmp(blob->name, name) != 0) continue;
        if (previous)
            previous->next = blob->next;
        else
            config->blobs = blob->next;
        // The name passed in may be the blob's own text, as it is not read after this.
        blob_free(blob);
        return 0;
    }
    return -1;
}

// The configuration keeps ownership; the pointer is good until the blob is removed or replaced, or
// the configuration is freed.
const ConfigBlob* blob_by_name(const SuppConfig* config, const char* name) {
    for (const ConfigBlob* blob = config->blobs; blob; blob = blob->next)
        if (strcmp(blob->name, name) == 0) return blob;
    return nullptr;
}
