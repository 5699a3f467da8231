/*
 * Keeps the site survey as a linked list of heap entries with a count, plus the time of the last
 * scan. A new entry is filled from the supplicant's reply before the list is locked, so the lock
 * is held just for linking it in. The list owns its entries: a pointer from it is good only while
 * the lock is held, and wifi_list_views hands out copies for use afterwards. The scan time is
 * separate from the list and is read and set without the lock.
 */
#include "net/wifi/wifi_survey.h"

#include "core/task.h"
#include "core/text_codecs.h"
#include "net/socket/unix_socket.h"
#include "net/wifi/wifi_ctrl.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

namespace {

constexpr int32_t LOCK_RETRY_TICKS = 25;
// Bytes taken from the element, before escaping; written as \xNN they can grow to four times as
// many characters.
constexpr size_t SSID_FROM_ELEMENT_MAX = 64;

pthread_mutex_t list_lock = PTHREAD_MUTEX_INITIALIZER;
WifiStation* list_head = nullptr;
int list_count = 0;
// A flag of its own, because 0 is a possible tick and cannot stand for "no scan yet".
bool scanned = false;
Tick last_scan = 0;

// A number of a reply line: decimal, or hexadecimal (with or without "0x").
long number(std::string_view text, int base) {
    // The view has no terminator and strtol needs one, so up to 31 characters are copied. Text
    // without a number gives 0, and anything after the digits is ignored.
    char digits[32];
    size_t length = text.size() < sizeof digits - 1 ? text.size() : sizeof digits - 1;
    memcpy(digits, text.data(), length);
    digits[length] = '\0';
    return strtol(digits, nullptr, base);
}

// The elements of an "ie" value; false (and none) for an odd or malformed text.
bool elements_from_hex(std::string_view text, std::vector<uint8_t>* out) {
    // Cleared first, so a second "ie" line replaces the elements of the first, even when it is
    // malformed.
    out->clear();
    if (text.size() % 2) return false;
    out->reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        int high = hex_digit(text[i]);
        int low = hex_digit(text[i + 1]);
        if (high < 0 || low < 0) {
            out->clear();
            return false;
        }
        // The first digit is the high half: "ab" gives 10 << 4 | 11, which is 0xab.
        out->push_back(uint8_t(high << 4 | low));
    }
    return true;
}

// Stores one line of the reply. The two flags live as long as the reply and carry what earlier
// lines have settled; a key not named here is ignored.
void take_line(std::string_view key, std::string_view value, WifiStation* entry, bool* have_bssid,
               bool* have_ssid) {
    if (key == "bssid") {
        // The first bssid stays. Other keys such as id take the last value given, so "id=1" then
        // "id=2" leaves 2.
        if (!*have_bssid) entry->bssid.assign(value);
        *have_bssid = true;
    } else if (key == "id") {
        entry->id = int(number(value, 10));
    } else if (key == "freq") {
        entry->freq = int(number(value, 10));
        entry->channel = wifi_freq_to_channel(entry->freq);
    } else if (key == "capabilities") {
        entry->capabilities = uint16_t(number(value, 16));
    } else if (key == "noise") {
        entry->noise = int(number(value, 10));
    } else if (key == "level") {
        entry->level = int(number(value, 10));
    } else if (key == "flags") {
        entry->flags.assign(value);
    } else if (key == "ssid") {
        // Cleared because the append below adds to what is there, which may be a name taken from
        // an earlier "ie" line.
        entry->ssid.clear();
        wifi_printable_append(entry->ssid, reinterpret_cast<const uint8_t*>(value.data()),
                              value.size());
        *have_ssid = true;
    } else if (key == "ie") {
        // The elements are stored in either case; a name already given by an "ssid" line only
        // stops the search for one in them.
        if (!elements_from_hex(value, &entry->elements) || *have_ssid) return;
        bool first = true;
        wifi_elements_walk(entry->elements, [&](uint8_t id, const uint8_t* body, size_t length) {
            // Only the very first element may give the name. An SSID element further on is
            // ignored, and an empty one leaves the name as it was.
            if (first && id == ELEMENT_SSID && length > 0) {
                entry->ssid.clear();
                wifi_printable_append(entry->ssid, body,
                                      length < SSID_FROM_ELEMENT_MAX ? length
                                                                     : SSID_FROM_ELEMENT_MAX);
            }
            first = false;
        });
    }
}

} // namespace

int wifi_freq_to_channel(int freq) {
    // Channel 1 is 2412, hence the base 2407: 2437 gives 30 / 5 = 6. A frequency off the 5 MHz
    // grid, such as 2413, falls through to 0.
    if (freq >= 2412 && freq <= 2472 && (freq - 2412) % 5 == 0) return (freq - 2407) / 5;
    // Off the 5 MHz grid of the others, so it needs its own case.
    if (freq == 2484) return 14;
    for (int listed : {4915, 4920, 4925, 4935, 4940, 4945, 4960, 4980})
        if (freq == listed) return (freq - 4000) / 5;
    for (int listed : {5035, 5040, 5045, 5055, 5060, 5080, 5340, 5480, 5825, 5845, 5865})
        if (freq == listed) return (freq - 5000) / 5;
    // The 5 GHz blocks with a channel every 10 MHz.
    constexpr struct {
        int first;
        int last;
    } blocks[] = {{5160, 5320}, {5500, 5640}, {5660, 5720}, {5745, 5805}};
    // 5180 lies 20 above 5160 and gives channel 36; 5165 is off the 10 MHz grid and gives 0.
    for (const auto& block : blocks)
        if (freq >= block.first && freq <= block.last && (freq - block.first) % 10 == 0)
            return (freq - 5000) / 5;
    return 0;
}

void wifi_printable_append(std::string& out, const uint8_t* bytes, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        // A backslash is printable and passes unchanged, so the text is for showing and cannot be
        // turned back into the bytes without doubt.
        if (bytes[i] >= 32 && bytes[i] <= 126) {
            out.push_back(char(bytes[i]));
        } else {
            // Four characters, as in "\x7f", and the terminator.
            char escaped[5];
            snprintf(escaped, sizeof escaped, "\\x%02x", bytes[i]);
            out.append(escaped);
        }
    }
}

bool wifi_bss_parse(const char* reply, size_t length, WifiStation* entry) {
    if (!reply || length == 0) return false;
    std::string_view rest(reply, length);
    bool have_bssid = false;
    bool have_ssid = false;
    while (!rest.empty()) {
        size_t end = rest.find('\n');
        // Without a newline the end is npos, and substr then takes all that is left.
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        // Split at the first "=", so a value may contain more of them, as a network name can.
        size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        take_line(line.substr(0, equals), line.substr(equals + 1), entry, &have_bssid, &have_ssid);
    }
    // True for any non-empty reply, even one without a known key; the entry then keeps its
    // defaults.
    return true;
}

int addWifiStation(const char* bssid, int length) {
    auto* entry = new (std::nothrow) WifiStation;
    if (!entry) return 1;
    char command[64];
    int command_length = snprintf(command, sizeof command, "BSS %.*s", length, bssid);
    // snprintf returns the length the full text would have had, so it is cut back to what the
    // buffer holds.
    if (command_length >= int(sizeof command)) command_length = int(sizeof command) - 1;
    // Asked before the lock is taken, because the answer may take time and a holder of the lock
    // must not wait.
    DataBlock reply = ctrl_query(command, command_length);
    bool parsed = reply.data && wifi_bss_parse(reinterpret_cast<const char*>(reply.data),
                                               size_t(reply.length), entry);
    data_block_release(&reply);
    // The order matters: the lock is not tried for a reply that failed, so this exit never leaves
    // it held. The entry is not in the list yet and is deleted here.
    if (!parsed || !wifi_list_lock("addWifiStation", true)) {
        delete entry;
        return 1;
    }
    // Walks the links rather than the entries, so an empty list needs no case of its own and the
    // new entry goes last.
    WifiStation** tail = &list_head;
    while (*tail)
        tail = &(*tail)->next;
    *tail = entry;
    ++list_count;
    wifi_list_unlock("addWifiStation");
    return 1;
}

int rmWifiStation(const char* bssid, int length) {
    if (!list_head || !wifi_list_lock("rmWifiStation", true)) return 0;
    std::string_view wanted(bssid, size_t(length));
    int removed = 0;
    for (WifiStation** link = &list_head; *link; link = &(*link)->next) {
        // The whole text must match: "02:00:00:00:00:0" does not remove "02:00:00:00:00:02".
        if ((*link)->bssid != wanted) continue;
        WifiStation* entry = *link;
        *link = entry->next;
        // Deleted only after the link has been led past it, so the list never points to freed
        // memory.
        delete entry;
        --list_count;
        removed = 1;
        break;
    }
    wifi_list_unlock("rmWifiStation");
    return removed;
}

int wifi_list_lock(const char*, bool wait) {
    for (;;) {
        // Tried and never waited for, so a busy lock cannot block the thread; the task sleeps
        // between the tries instead.
        if (pthread_mutex_trylock(&list_lock) == 0) return 1;
        if (!wait || task_current() < 0) return 0;
        task_wait(0, LOCK_RETRY_TICKS);
    }
}

void wifi_list_unlock(const char*) {
    pthread_mutex_unlock(&list_lock);
}

const WifiStation* wifi_list_first() {
    return list_head;
}

int wifi_list_count() {
    return list_count;
}

// The strings are copied, so the result stays good after the unlock. It is empty both for an empty
// list and when the lock could not be had.
std::vector<WifiStationView> wifi_list_views(const char* owner) {
    std::vector<WifiStationView> views;
    if (!wifi_list_lock(owner, true)) return views;
    for (const WifiStation* entry = list_head; entry; entry = entry->next)
        views.push_back(
            {entry->ssid, entry->flags, entry->level, entry->noise, entry->channel, entry->freq});
    wifi_list_unlock(owner);
    return views;
}

int wifi_scan_request() {
    NetSocket* socket = ctrl_interface()[0] ? control_socket_open(ctrl_interface()) : nullptr;
    bool reached = socket != nullptr;
    // A scan the supplicant refused (FAIL-BUSY while a group waits to start) does not run:
    // the pages must not show one running.
    bool refused = reached && ctrl_command_answered(socket, "SCAN") == -1;
    control_socket_close(socket);
    // Also recorded when the socket could not be opened, so that the statistics block does not try
    // again on each call but after its 1500 ticks.
    if (!refused) wifi_scan_done(ticks_now());
    return reached ? 1 : 0;
}

bool wifi_last_scan(Tick* when) {
    // Left untouched before the first scan, so callers set their own starting value.
    if (scanned) *when = last_scan;
    return scanned;
}

void wifi_scan_done(Tick when) {
    last_scan = when;
    scanned = true;
}

// Takes no lock, so no task may be using the list at this time.
void wifi_survey_reset() {
    while (list_head) {
        WifiStation* entry = list_head;
        list_head = entry->next;
        delete entry;
    }
    list_count = 0;
    scanned = false;
}
