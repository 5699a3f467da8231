// What the status and service pages show of the device's state beyond the parameters and
// the product description: the link, the clock, the Wi-Fi side, the interface's IPv6
// addresses and the Bonjour names. Learning some of it may wait (the supplicant's reply,
// the site-survey list), so it is gathered first and the pages are then written from it
// without waiting.
#pragma once

#include "printer/port/ports.h"

#include <netinet/in.h>

constexpr int PAGE_IPV6_ADDRESSES = 16;
constexpr int PAGE_FACT_NAME_SIZE = 129; // names and SSIDs from outside are cut to this size

// The Wi-Fi section's values, from the supplicant's STATUS reply.
struct WifiFacts {
    char wpa_state[32] = "";
    char ssid[PAGE_FACT_NAME_SIZE] = "";
    char bssid[32] = "";
    bool associated = false; // a level and its noise below are known
    int level = 0;
    int noise = 0;
    char usb_ids[32] = ""; // the adapter's "vendor / product"
};

struct PageFacts {
    char link[128] = ""; // the link status text
    char date[64] = "";  // local time, empty while the clock was never set
    int wifi_state = 0;  // a WifiState
    WifiFacts wifi;      // only when wifi_state is not 0
    int ipv6_count = 0;  // only while the parameter ipv6 is on
    char ipv6[PAGE_IPV6_ADDRESSES][INET6_ADDRSTRLEN] = {};
    bool bonjour_names = false; // the responder runs and has a name for a port
    char bonjour[PORT_SLOTS][PAGE_FACT_NAME_SIZE] = {};
    const char* version_tag = ""; // the build's project version tag
};

// Fills the facts; may wait for the Wi-Fi side.
void page_facts_gather(PageFacts* facts);

// The Wi-Fi values alone; may wait.
void wifi_facts_gather(WifiFacts* wifi);
