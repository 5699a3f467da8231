// Interface bring-up and the link monitor: the task "net_init_task" brings the network
// interface up, chooses between the wired port and Wi-Fi, binds the raw frame layer's
// packet socket and runs the IPv4/IPv6 start-up; the task "NetPlugger" then watches link
// changes through rtnetlink for the rest of the run. Also the status LED and the shutdown
// step that takes the interface down.
#pragma once

#include "core/ticks.h"

#include <linux/netlink.h>

#include <cstdint>

// Creates the task "net_init_task", which runs the bring-up once and ends. Called by the
// port start-up, outside any task.
void net_init_task();

// The bring-up itself (the task's body).
void net_init_body(intptr_t, intptr_t);

// Shutdown: deletes the static IPv6 address and route, takes the interface down, clears the
// interface-up flag and closes the packet socket.
void net_stop();

// 0 no Wi-Fi hardware, 1 Wi-Fi is the active interface, 2 Wi-Fi present with the wired
// interface active (a WifiState).
int wifi_state();

// The USB Wi-Fi adapter's vendor and product ids (4 characters each, "" when unknown).
const char* wifi_adapter_vendor();
const char* wifi_adapter_product();

// The tick of the last link change (0: none yet).
Tick net_last_link_change();

// The status LED: the pattern for a usable address (0x33) or none (0x333). Nothing without
// the GPIO device.
void led_update(int link, int address);

// 1 when ip_addr is set and not link-local: what the LED and the link events call a usable
// address.
int net_address_usable();

// Creates the link monitor "NetPlugger" unless one runs.
void netplugger_start();

// The link monitor's per-message callback: link events broadcast EV_LINK.
int msg_handler(const sockaddr_nl* sender, const nlmsghdr* message);

// SIOCGIFINDEX: the interface's index, or -1 after "ioctl(SIOCGIFINDEX): %m".
int if_index(int fd, const char* interface);
