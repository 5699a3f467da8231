/*
 * Collects the device state the text pages show into plain structures, so that writing a page
 * needs no further queries. page_facts_gather() clears the result, then fills link, date, Wi-Fi,
 * IPv6 and Bonjour values in turn, leaving defaults where a part is absent. The Wi-Fi values are
 * parsed from a single supplicant reply, which is released once they are copied out.
 */
#include "printer/pages/page_facts.h"

#include "core/node.h"
#include "core/param_block.h"
#include "core/params.h"
#include "core/product_params.h"
#include "core/text_writer.h"
#include "core/ticks.h"
#include "net/clients/time_clock.h"
#include "net/ip/ipv6_config.h"
#include "net/ip/net_init.h"
#include "net/link/mii.h"
#include "net/socket/net_state.h"
#include "net/wifi/wifi_status.h"
#include "printer/port/printer_hooks.h"

#include <arpa/inet.h>
#include <cstring>
#include <sys/socket.h>

namespace {

// The supplicant's states from association on: the access point's signal is then known.
bool associated_state(const char* state) {
    for (const char* name : {"ASSOCIATED", "4WAY_HANDSHAKE", "GROUP_HANDSHAKE", "COMPLETED"})
        if (strcmp(state, name) == 0) return true;
    return false;
}

void copy_cut(char* target, size_t size, const char* text) {
    TextWriter out(target, size);
    out.append(text ? text : "");
}

void ipv6_addresses(PageFacts* facts) {
    // The head links to itself, so an empty list ends the loop at once.
    Node list(&list, &list);
    if_address_list(&list, net_active_interface());
    for (Node* node = list.next; node != &list; node = node->next) {
        const auto* entry = reinterpret_cast<const IfAddress*>(node);
        // Entries beyond the sixteenth are skipped, which keeps ipv6_count a valid index below.
        if (entry->family != AF_INET6 || facts->ipv6_count >= PAGE_IPV6_ADDRESSES) continue;
        inet_ntop(AF_INET6, entry->address, facts->ipv6[facts->ipv6_count], sizeof facts->ipv6[0]);
        ++facts->ipv6_count;
    }
    if_address_list_free(&list);
}

} // namespace

void wifi_facts_gather(WifiFacts* wifi) {
    *wifi = WifiFacts{};
    DataBlock reply;
    wifi_status_query(&reply);
    const char* text = reinterpret_cast<const char*>(reply.data);
    // Without a reply the length is 0, so there is nothing to parse.
    int length = reply.data ? reply.length : 0;
    wifi_status_wpa_state(text, length, wifi->wpa_state, sizeof wifi->wpa_state);
    wifi_status_ssid(text, length, wifi->ssid, sizeof wifi->ssid);
    wifi_reply_value("bssid=", text, length, wifi->bssid, sizeof wifi->bssid);
    if (associated_state(wifi->wpa_state))
        wifi->associated = wvlan_get_level(text, length, &wifi->level, &wifi->noise) != 0;
    // Comes after the last use of text, which points into the reply.
    if (reply.data) data_block_release(&reply);
    wifi_usb_ids_text(wifi->usb_ids, sizeof wifi->usb_ids);
}

void page_facts_gather(PageFacts* facts) {
    *facts = PageFacts{};
    net_interface(facts->link, sizeof facts->link, 0);
    time_format(facts->date, sizeof facts->date, ticks_now(), "%FT%T%z %Z");
    facts->wifi_state = wifi_state();
    // Without Wi-Fi hardware the query, which may wait, is skipped.
    if (facts->wifi_state != WIFI_STATE_NONE) wifi_facts_gather(&facts->wifi);
    if (param_block.ipv6) ipv6_addresses(facts);
    for (int n = 0; n < port_count(); ++n) {
        const char* name = printer_bonjour_name(n);
        // A port without a name leaves its entry empty; the index stays the port number, so gaps
        // are possible.
        if (!name) continue;
        copy_cut(facts->bonjour[n], sizeof facts->bonjour[n], name);
        facts->bonjour_names = true;
    }
    facts->version_tag = SOFTWARE_VERSION_TAG;
}
