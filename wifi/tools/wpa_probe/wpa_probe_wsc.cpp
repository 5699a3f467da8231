// wpa-probe wsc: one WPS context with its registrar and one run, driven line by line.
//
// Input lines:
//   OPCODE HEX             a message for the run; answers "result N", and after result 1
//                          "msg OPCODE HEX" (or "msg none") with the run's next message
//   probe ADDR HEX         a Probe Request's WPS payload for the registrar; "probe ok"
//   button                 push button on the registrar; "button R"
//   pin UUID|any DIGITS SECONDS [ADDR]   arms a PIN (for one enrollee address); "pin R"
//   cancel                 "cancel R"
//   elements               "beacon HEX" and "proberesp HEX": the last elements of the hook
//   restart                a fresh run with the same settings (an enrollee prints its M1)
//   quit
// An enrollee prints its M1 at the start. Events print as "event ...", credentials as
// "cred ssid=HEX auth=0xNNNN encr=0xNNNN key_idx=N key=HEX mac=MAC". Keys are printed: a
// test tool, never part of the daemon.
#include "wifi/tools/wpa_probe/wpa_probe.h"

#include "wifi/crypto/crypto_lib.h"
#include "wifi/crypto/entropy.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/os_services.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/security/wps/registrar/wsc_registrar.h"
#include "wifi/security/wps/wsc_common.h"
#include "wifi/security/wps/wsc_method_texts.h"
#include "wifi/security/wps/wsc_texts.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// Holds the command line after parse_options. make_context and start_run both read it, so a
// restart builds its run from the same values. The have_ flags tell an option given as empty text
// from one that was not given: --ssid "" sets have_ssid with a length of 0.
struct Options {
    bool registrar = false;
    std::string pin;
    bool pbc = false;
    unsigned dev_pw_id = 0;
    bool have_uuid = false;
    uint8_t uuid[16] = {};
    uint8_t mac[6] = {};
    bool ap = false;
    bool unconfigured = false;
    unsigned locked = 0;
    bool have_ssid = false;
    std::string ssid;
    bool have_key = false;
    std::string key;
    // Either empty or exactly 32 bytes once parse_options has succeeded; make_context relies on
    // this for its fixed 32-byte copy.
    std::vector<uint8_t> psk;
    unsigned auth = WSC_AUTH_WPA_PSK | WSC_AUTH_WPA2_PSK;
    unsigned encr = WSC_ENCR_TKIP | WSC_ENCR_AES;
};

// The state behind each callback that needs any. Its address is handed out as the callback context
// and as the input handler's context, so it must not move or go away before the teardown in
// probe_wsc.
struct Probe {
    Options options;
    WscContext* wps = nullptr;
    WscRun* run = nullptr;
    // Kept here and not as a local of start_run because the run's configuration gets its address.
    // It can hold a network key, so probe_wsc wipes it after the run is freed.
    WscCredential new_settings{};
    std::string beacon;
    std::string probe_resp;
    std::string input;
};

// The buffer has one character more than the digits, for the terminator hex_to_text needs, and is
// then cut back: 2 bytes use a buffer of 5 and return 4 digits. No bytes give "-", so a printed
// field is never blank and a line keeps its number of words.
std::string hex_of(const uint8_t* data, size_t n) {
    std::string text(2 * n + 1, '\0');
    hex_to_text(text.data(), text.size(), data, n);
    text.resize(2 * n);
    return text.empty() ? "-" : text;
}

// Needs two digits per byte, so text of odd length is refused before anything is written. That
// includes the lone "-" which hex_of prints for no bytes.
bool parse_hex(const char* text, std::vector<uint8_t>* out) {
    const size_t length = strlen(text);
    if (length % 2) return false;
    out->resize(length / 2);
    return hex_parse_bytes(text, out->data(), out->size()) == 0;
}

// Accepts a word only if all of it is a number: empty text and trailing characters fail. The limit
// of 0xFFFF lets callers cast to uint16_t without loss; 65535 passes and 70000 does not. On
// failure *out keeps its old value.
bool parse_number(const char* text, unsigned* out, int base) {
    char* end = nullptr;
    const unsigned long value = strtoul(text, &end, base);
    if (!*text || *end || value > 0xFFFF) return false;
    *out = unsigned(value);
    return true;
}

// The role must be the first word; options follow in any order, and a repeated one overrides the
// earlier value. False makes probe_wsc print the usage text and leave before anything is set up.
bool parse_options(int argc, char** argv, Options* o) {
    if (argc < 1) return false;
    if (!strcmp(argv[0], "registrar"))
        o->registrar = true;
    else if (strcmp(argv[0], "enrollee"))
        return false;
    static constexpr uint8_t ENROLLEE_MAC[6] = {0x02, 0x00, 0x00, 0x00, 0x51, 0x01};
    static constexpr uint8_t REGISTRAR_MAC[6] = {0x02, 0x00, 0x00, 0x00, 0x51, 0x02};
    // Set before the loop so that --mac can replace it. The defaults differ by role, so an
    // enrollee and a registrar started without --mac do not share an address.
    memcpy(o->mac, o->registrar ? REGISTRAR_MAC : ENROLLEE_MAC, 6);
    for (int i = 1; i < argc; ++i) {
        const char* name = argv[i];
        if (!strcmp(name, "--pbc")) {
            o->pbc = true;
            continue;
        }
        if (!strcmp(name, "--ap")) {
            o->ap = true;
            continue;
        }
        if (!strcmp(name, "--unconfigured")) {
            o->unconfigured = true;
            continue;
        }
        // Flags without a value have already continued, so whatever gets here takes the next word
        // as its value, and a name at the very end fails. The ++i below consumes that word, so the
        // next turn starts at an option name.
        if (i + 1 >= argc) return false;
        const char* value = argv[++i];
        std::vector<uint8_t> bytes;
        bool ok = true;
        if (!strcmp(name, "--pin")) {
            o->pin = value;
            // strspn counts the leading digits, so it equals the full size only if there is
            // nothing else: "12a4" gives 2 against 4 and fails.
            ok = !o->pin.empty() && strspn(value, "0123456789") == o->pin.size();
        } else if (!strcmp(name, "--dev-pw-id")) {
            ok = parse_number(value, &o->dev_pw_id, 0);
        } else if (!strcmp(name, "--uuid")) {
            // The copy below needs exactly 16 bytes, so it only happens after the size check.
            ok = o->have_uuid = parse_hex(value, &bytes) && bytes.size() == 16;
            if (ok) memcpy(o->uuid, bytes.data(), 16);
        } else if (!strcmp(name, "--mac")) {
            // Six pairs of digits and five separators make 17 characters; the length check refuses
            // text after a complete address.
            ok = strlen(value) == 17 && mac_addr_parse(value, o->mac) == 0;
        } else if (!strcmp(name, "--ssid")) {
            o->ssid = value;
            // This bound, like the one for the key, is what allows make_context and start_run to
            // copy into fixed fields without checking again.
            ok = o->have_ssid = o->ssid.size() <= WSC_SSID_MAX;
        } else if (!strcmp(name, "--key")) {
            o->key = value;
            ok = o->have_key = o->key.size() <= WSC_KEY_MAX;
        } else if (!strcmp(name, "--psk")) {
            ok = parse_hex(value, &o->psk) && o->psk.size() == 32;
        } else if (!strcmp(name, "--locked")) {
            ok = parse_number(value, &o->locked, 10) && o->locked <= 2;
        } else if (!strcmp(name, "--auth")) {
            // Base 16 with or without a prefix: 22 and 0x22 both mean 0x22. --dev-pw-id uses base
            // 0 instead, where 10 is ten and 0x10 is sixteen.
            ok = parse_number(value, &o->auth, 16);
        } else if (!strcmp(name, "--encr")) {
            ok = parse_number(value, &o->encr, 16);
        } else {
            ok = false;
        }
        if (!ok) return false;
    }
    // A PIN and the push button exclude each other; giving neither is accepted.
    return !(o->pbc && !o->pin.empty());
}

Probe* of(void* context) {
    return static_cast<Probe*>(context);
}

// The SSID and the key are counted bytes that may hold spaces or zeros, so both are printed as
// hex. An empty key shows as "-".
int print_cred(void*, const WscCredential* cred) {
    printf("cred ssid=%s auth=0x%04x encr=0x%04x key_idx=%u key=%s mac=" MAC_FMT "\n",
           hex_of(cred->ssid, cred->ssid_len).c_str(), cred->auth_type, cred->encr_type,
           cred->key_idx, hex_of(cred->key, cred->key_len).c_str(), MAC_ARGS(cred->mac_addr));
    return 0;
}

// The event decides which member of data may be read. Cases that print fixed text never touch
// data, and an event without a case prints nothing.
void print_event(void*, WscEvent event, const WscEventData* data) {
    switch (event) {
    case WSC_EV_M2D:
        printf("event m2d dev_password_id=%u config_error=%u config_methods=0x%04x\n",
               data->m2d.dev_password_id, data->m2d.config_error, data->m2d.config_methods);
        break;
    case WSC_EV_FAIL:
        printf("event fail msg=%d config_error=%u indication=%u\n", data->fail.msg,
               data->fail.config_error, data->fail.error_indication);
        break;
    case WSC_EV_SUCCESS:
        printf("event success\n");
        break;
    case WSC_EV_PWD_AUTH_FAIL:
        printf("event pwd-auth-fail enrollee=%d part=%d\n", data->pwd_auth_fail.enrollee,
               data->pwd_auth_fail.part);
        break;
    case WSC_EV_PBC_OVERLAP:
        printf("event pbc-overlap\n");
        break;
    case WSC_EV_PBC_TIMEOUT:
        printf("event pbc-timeout\n");
        break;
    case WSC_EV_PBC_ACTIVE:
        printf("event pbc-active\n");
        break;
    case WSC_EV_PBC_DISABLE:
        printf("event pbc-disable\n");
        break;
    case WSC_EV_AP_PIN_SUCCESS:
        printf("event ap-pin-success\n");
        break;
    }
}

// The registrar's hook for new elements. It takes over both buffers and frees them, so the hex
// text has to be made first. Each call replaces the earlier text, which is why "elements" shows
// only the latest.
int keep_elements(void* context, ByteBuffer* beacon, ByteBuffer* probe_resp) {
    Probe* probe = of(context);
    probe->beacon = hex_of(beacon->data, beacon->used);
    probe->probe_resp = hex_of(probe_resp->data, probe_resp->used);
    bytebuf_free(beacon);
    bytebuf_free(probe_resp);
    return 0;
}

// Prints the UUID in text form, the same kind of word a "pin" line takes, so a driver can answer
// this event with it.
void pin_needed(void*, const uint8_t uuid_e[16], const WscDeviceData*) {
    char uuid[WSC_UUID_TEXT_SIZE];
    uuid_to_text(uuid_e, uuid, sizeof uuid);
    printf("event pin-needed %s\n", uuid);
}

void reg_success(void*, const uint8_t mac[6], const uint8_t*, const uint8_t*, size_t) {
    printf("event reg-success " MAC_FMT "\n", MAC_ARGS(mac));
}

int new_psk(void*, const uint8_t mac[6], const uint8_t*, const uint8_t* psk, size_t length) {
    printf("event new-psk " MAC_FMT " %s\n", MAC_ARGS(mac), hex_of(psk, length).c_str());
    return 0;
}

void enrollee_seen(void*, const uint8_t addr[6], const uint8_t uuid_e[16], const uint8_t*, uint16_t,
                   uint16_t dev_password_id, uint8_t request_type, const char*) {
    char uuid[WSC_UUID_TEXT_SIZE];
    uuid_to_text(uuid_e, uuid, sizeof uuid);
    printf("event enrollee-seen " MAC_FMT " %s id=%u request=%u\n", MAC_ARGS(addr), uuid,
           dev_password_id, request_type);
}

// Fills in the device description. The strings are heap copies stored in dev; a failed strdup
// leaves a null there, and the single check at the end reports it for all five.
bool set_device(WscDeviceData* dev, const Options& o) {
    memcpy(dev->mac_addr, o.mac, 6);
    dev->device_name = strdup(o.registrar ? "wpa-probe registrar" : "wpa-probe enrollee");
    dev->manufacturer = strdup("printsrv");
    dev->model_name = strdup("wpa-probe");
    dev->model_number = strdup("1");
    dev->serial_number = strdup("0");
    static constexpr uint8_t PRINTER_TYPE[8] = {0x00, 0x03, 0x00, 0x50, 0xF2, 0x04, 0x00, 0x01};
    memcpy(dev->pri_dev_type, PRINTER_TYPE, 8);
    dev->os_version = 0x00000001;
    dev->rf_bands = WSC_RF_24GHZ;
    return dev->device_name && dev->manufacturer && dev->model_name && dev->model_number &&
           dev->serial_number;
}

// The context and its registrar from the options.
bool make_context(Probe* probe) {
    const Options& o = probe->options;
    // Stored in the probe at once, so probe_wsc can free the context even when a later step here
    // returns false.
    WscContext* wps = probe->wps = wsc_context_new();
    if (!wps || !set_device(&wps->dev, o)) return false;
    wps->ap = o.ap ? 1 : 0;
    wps->wps_state = o.unconfigured ? WSC_STATE_NOT_CONFIGURED : WSC_STATE_CONFIGURED;
    wps->ap_setup_locked = o.locked;
    // Without --uuid the UUID is made from the MAC address, which is the role's default or the one
    // from --mac.
    if (o.have_uuid)
        memcpy(wps->uuid, o.uuid, 16);
    else if (uuid_from_mac(o.mac, wps->uuid) < 0)
        return false;
    memcpy(wps->ssid, o.ssid.data(), o.ssid.size());
    wps->ssid_len = uint32_t(o.ssid.size());
    wps->config_methods =
        wsc_config_methods_from_text("virtual_display keypad virtual_push_button");
    wps->dev.config_methods = wps->config_methods;
    wps->auth_types = wps->ap_auth_type = uint16_t(o.auth);
    wps->encr_types = wps->encr_types_rsn = wps->encr_types_wpa = wps->ap_encr_type =
        uint16_t(o.encr);
    if (o.have_key) {
        // The extra byte keeps the request above zero for --key "", because malloc(0) may return
        // null and would look like a failure. It is not part of the key: network_key_len counts
        // only the real bytes.
        wps->network_key = static_cast<uint8_t*>(malloc(o.key.size() + 1));
        if (!wps->network_key) return false;
        memcpy(wps->network_key, o.key.data(), o.key.size());
        wps->network_key_len = o.key.size();
    }
    if (!o.psk.empty()) {
        memcpy(wps->psk, o.psk.data(), 32);
        wps->psk_set = 1;
    }
    wps->cred_cb = print_cred;
    wps->event_cb = print_event;
    wps->cb_ctx = probe;
    WscRegistrarConfig config{};
    config.set_ie_cb = keep_elements;
    config.pin_needed_cb = pin_needed;
    config.reg_success_cb = reg_success;
    config.new_psk_cb = new_psk;
    config.enrollee_seen_cb = enrollee_seen;
    config.cb_ctx = probe;
    // Comes after the settings and callbacks are in place, since the registrar is built on this
    // context. It is created for an enrollee too, because handle_line passes it to the button,
    // pin, probe and cancel commands in either role.
    wps->registrar = wsc_registrar_init(wps, &config);
    if (!wps->registrar) return false;
    // Only the registrar role arms its PIN here, with no address and no UUID, so it is not tied to
    // one enrollee. An enrollee's PIN reaches its run through start_run alone.
    if (o.registrar && !o.pin.empty() &&
        wsc_registrar_add_pin(wps->registrar, nullptr, nullptr,
                              reinterpret_cast<const uint8_t*>(o.pin.data()), o.pin.size(), 0) < 0)
        return false;
    // The registrar's push button is pressed once, here; a restart does not press it again.
    if (o.registrar && o.pbc && wsc_registrar_button_pushed(wps->registrar, nullptr) < 0)
        return false;
    return true;
}

// Asks the run for its next message, which also sets the op code. The returned buffer belongs to
// this function, so it is freed once its hex text is printed.
void print_next(Probe* probe) {
    int op_code = 0;
    ByteBuffer* msg = wsc_run_next_msg(probe->run, &op_code);
    if (msg)
        printf("msg %d %s\n", op_code, hex_of(msg->data, msg->used).c_str());
    else
        printf("msg none\n");
    bytebuf_free(msg);
}

// Serves both the first start and "restart". Only the run is replaced: the context and the
// registrar stay, along with whatever earlier lines did to them.
bool start_run(Probe* probe) {
    const Options& o = probe->options;
    WscRunConfig config{};
    config.wps = probe->wps;
    config.registrar = o.registrar;
    // The pointer leads into options.pin, which lives as long as the probe. The device password id
    // is passed on only together with a PIN; without one, --dev-pw-id has no effect.
    if (!o.pin.empty()) {
        config.pin = reinterpret_cast<const uint8_t*>(o.pin.data());
        config.pin_len = o.pin.size();
        config.dev_pw_id = uint16_t(o.dev_pw_id);
    }
    // For an enrollee only, since make_context has already pushed the registrar's button.
    config.pbc = o.pbc && !o.registrar;
    // A station registrar with settings gives them to the access point in M8.
    if (o.registrar && !o.ap && o.have_ssid && o.have_key) {
        // Refilled with the same values at each restart. The lengths are set because neither the
        // SSID nor the key is copied with a terminator.
        WscCredential& s = probe->new_settings;
        memcpy(s.ssid, o.ssid.data(), o.ssid.size());
        s.ssid_len = uint32_t(o.ssid.size());
        s.auth_type = uint16_t(o.auth);
        s.encr_type = uint16_t(o.encr);
        memcpy(s.key, o.key.data(), o.key.size());
        s.key_len = uint32_t(o.key.size());
        config.new_ap_settings = &s;
    }
    // The old run goes before the new one is made, so there is at most one at a time. If creation
    // fails, probe->run is left null.
    wsc_run_free(probe->run);
    probe->run = wsc_run_create(&config);
    if (!probe->run) return false;
    // The enrollee speaks first, so its opening message is printed at once; a registrar waits for
    // input.
    if (!o.registrar) print_next(probe);
    return true;
}

void handle_message(Probe* probe, int op_code, const char* hex) {
    std::vector<uint8_t> bytes;
    if (!parse_hex(hex, &bytes)) {
        printf("error hex\n");
        return;
    }
    // A view of the vector's memory, with size and used both set to the number of bytes. The
    // vector stays the owner, so this buffer must not be freed and is valid only within this call.
    ByteBuffer msg{bytes.size(), bytes.size(), bytes.data(), BYTEBUF_SEPARATE_DATA};
    const int result = wsc_run_process_msg(probe->run, op_code, &msg);
    printf("result %d\n", result);
    // Only a run that wants to go on is asked for a message; any other result is the whole answer.
    if (result == WSC_RESULT_CONTINUE) print_next(probe);
}

// Splits the line in place, so the caller's text is changed. Up to five words are read and later
// ones are ignored. Missing words are null, which the branches test before use; a blank line gets
// no answer.
void handle_line(Probe* probe, char* line) {
    char* position = nullptr;
    const char* word = strtok_r(line, " \t\r", &position);
    if (!word) return;
    const char* first = strtok_r(nullptr, " \t\r", &position);
    const char* second = strtok_r(nullptr, " \t\r", &position);
    const char* third = strtok_r(nullptr, " \t\r", &position);
    const char* fourth = strtok_r(nullptr, " \t\r", &position);
    WscRegistrar* reg = probe->wps->registrar;
    unsigned op_code = 0;
    // A message has exactly two words, so "4 104a" passes op code 4 and two bytes to the run. "4"
    // alone or "4 10 20" matches no branch and ends as "error 4".
    if (parse_number(word, &op_code, 10) && first && !second) {
        handle_message(probe, int(op_code), first);
    } else if (!strcmp(word, "probe") && first && second) {
        uint8_t addr[6];
        std::vector<uint8_t> bytes;
        if (strlen(first) != 17 || mac_addr_parse(first, addr) < 0 || !parse_hex(second, &bytes)) {
            printf("error probe\n");
            return;
        }
        ByteBuffer payload{bytes.size(), bytes.size(), bytes.data(), BYTEBUF_SEPARATE_DATA};
        wsc_registrar_probe_req_rx(reg, addr, &payload, 0);
        printf("probe ok\n");
    } else if (!strcmp(word, "button")) {
        printf("button %d\n", wsc_registrar_button_pushed(reg, nullptr));
    } else if (!strcmp(word, "pin") && first && second && third) {
        uint8_t uuid[16], addr[6];
        unsigned seconds = 0;
        const bool any = !strcmp(first, "any");
        // uuid stays unset for "any", and addr stays unset without a fourth word; the call below
        // passes null in those cases. "pin any 12345670 120" thus names no enrollee and passes 120
        // seconds.
        if ((!any && uuid_from_text(first, uuid) < 0) || !parse_number(third, &seconds, 10) ||
            (fourth && (strlen(fourth) != 17 || mac_addr_parse(fourth, addr) < 0))) {
            printf("error pin\n");
            return;
        }
        printf("pin %d\n", wsc_registrar_add_pin(reg, fourth ? addr : nullptr, any ? nullptr : uuid,
                                                 reinterpret_cast<const uint8_t*>(second),
                                                 strlen(second), int(seconds)));
    } else if (!strcmp(word, "cancel")) {
        printf("cancel %d\n", wsc_registrar_cancel(reg));
    } else if (!strcmp(word, "elements")) {
        printf("beacon %s\nproberesp %s\n", probe->beacon.c_str(), probe->probe_resp.c_str());
    } else if (!strcmp(word, "restart")) {
        // An enrollee's restart is answered by the message start_run prints, so only a registrar
        // needs "restart ok".
        if (!start_run(probe))
            printf("error restart\n");
        else if (probe->options.registrar)
            printf("restart ok\n");
    } else if (!strcmp(word, "quit")) {
        // Only requests the stop: on_input still handles complete lines it has already buffered
        // after this one.
        eloop_request_stop();
    } else {
        printf("error %s\n", word);
    }
}

// A read can end inside a line or bring several, so text is collected in probe->input and handled
// up to each newline. Reading "but" and then "ton\nel" runs "button" and keeps "el". At end of
// input or on an error the socket is dropped and the loop stopped; an unfinished last line is not
// run.
void on_input(int sock, void* context, void*) {
    Probe* probe = of(context);
    char chunk[4096];
    const ssize_t n = read(sock, chunk, sizeof chunk);
    if (n <= 0) {
        eloop_drop_read_sock(sock);
        eloop_request_stop();
        return;
    }
    probe->input.append(chunk, size_t(n));
    size_t end;
    while ((end = probe->input.find('\n')) != std::string::npos) {
        // A separate copy, because strtok_r writes into the line while the buffer keeps the text
        // that follows.
        std::string line = probe->input.substr(0, end);
        probe->input.erase(0, end + 1);
        handle_line(probe, line.data());
    }
    // Checked after the complete lines are gone, so it limits a single unfinished line to 1048576
    // bytes.
    if (probe->input.size() > (1u << 20)) probe->input.clear();
}

void stop(int, void*) {
    eloop_request_stop();
}

} // namespace

// Returns 2 for bad options, 1 when the setup fails and 0 after the loop has run.
int probe_wsc(int argc, char** argv) {
    Probe probe;
    if (!parse_options(argc, argv, &probe.options)) {
        fprintf(stderr, "usage: wpa-probe wsc enrollee|registrar [--pin DIGITS | --pbc] "
                        "[--dev-pw-id N] [--uuid HEX] [--mac MAC] [--ap] [--unconfigured] "
                        "[--locked 0|1|2] [--ssid TEXT] [--key TEXT] [--psk HEX] [--auth HEX] "
                        "[--encr HEX]\n");
        return 2;
    }
    // Output to a pipe is normally fully buffered; line buffering lets a driver read each answer
    // before it sends the next line.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    crypt_lib_start();
    eloop_setup();
    entropy_init(nullptr);
    int status = 0;
    // The order matters: the run needs the context, and input is registered only once both exist.
    // The first failure skips the remaining steps.
    if (!make_context(&probe) || !start_run(&probe) ||
        eloop_add_read_sock(STDIN_FILENO, on_input, &probe, nullptr) < 0 ||
        eloop_add_stop_signals(stop, nullptr) < 0)
        status = 1;
    if (status == 0) eloop_main();
    // Also reached after a failed setup. The run goes before the context it was created on, and
    // the settings are wiped once no run can refer to them.
    wsc_run_free(probe.run);
    wsc_context_free(probe.wps);
    wsc_cred_wipe(&probe.new_settings);
    entropy_shutdown();
    eloop_teardown();
    return status;
}
