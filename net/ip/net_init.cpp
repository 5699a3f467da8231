/*
 * Brings the network up once, follows link changes afterwards and takes the interface down at
 * shutdown. net_init_body opens a raw packet socket, picks the wired port or Wi-Fi, binds the
 * socket to that interface, gives its descriptor, index and MAC address to the link layer, and
 * only then runs the address start-up, frame reception and the monitor task. The choice stays in
 * state_wifi, which steers the LED, the reaction to link messages and the supplicant's start. The
 * connection manager may free the packet socket first, so its destructor clears the shared pointer
 * and net_stop copes without it.
 */
#include "net/ip/net_init.h"

#include "board/board_device.h"
#include "board/board_path.h"
#include "core/gpio.h"
#include "core/options.h"
#include "core/param_block.h"
#include "core/params.h"
#include "core/product_params.h"
#include "core/shutdown.h"
#include "core/task.h"
#include "core/unique_fd.h"
#include "net/ip/frame_dispatch.h"
#include "net/ip/ip_receive.h"
#include "net/ip/ipv4_settings.h"
#include "net/ip/ipv6_config.h"
#include "net/ip/link_local.h"
#include "net/ip/net_start.h"
#include "net/link/frame_ring.h"
#include "net/link/frame_tx.h"
#include "net/link/mii.h"
#include "net/link/net_link.h"
#include "net/socket/conn_manager.h"
#include "net/socket/if_ioctl.h"
#include "net/socket/net_state.h"
#include "net/socket/netlink_socket.h"
#include "net/socket/sock_io.h"
#include "net/tls/tls.h"

#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr int BRING_UP_FLAGS = IFF_UP | IFF_BROADCAST | IFF_RUNNING | IFF_MULTICAST; // 0x1043
constexpr int WIFI_EXTRA_FLAGS = IFF_BROADCAST | IFF_MULTICAST;                       // 0x1002
constexpr int32_t FLAG_POLL_TICKS = 100;
constexpr int32_t RUNNING_WAIT_TICKS = 1500;
constexpr int32_t SETTLE_TICKS = 400;
constexpr int WIRED_REALTIME_LINK_BIT = 10;

// The packet socket; it tells the link when the connection manager frees it at shutdown.
struct PacketSocket final : NetSocket {
    ~PacketSocket() override;
};

PacketSocket* packet_socket = nullptr;
// Stays true when the connection manager frees the socket, so net_stop still takes the interface
// down; net_stop clears it.
bool packet_socket_opened = false;
int state_wifi = WIFI_STATE_NONE;
Tick last_link_change = 0;
bool plugger_running = false;
char adapter_vendor[5];
char adapter_product[5];

// A socket deleted because sock_create failed was never stored in packet_socket, so the comparison
// keeps it from clearing the link layer's descriptor.
PacketSocket::~PacketSocket() {
    if (packet_socket == this) {
        packet_socket = nullptr;
        net_link_forget_fd();
    }
}

void frame_socket_readable(int fd, int, void*) {
    frame_receive(fd, net_ifindex());
}

[[noreturn]] void bring_up_failed(const char* step) {
    perror(step);
    task_exit();
}

// fgets takes at most four characters, so "12ab\n" gives "12ab" and the newline stays unread;
// after a shorter line the newline is cut off. A missing or empty file leaves an empty string.
void read_id(const char* path, char out[5]) {
    memset(out, 0, 5);
    FILE* file = fopen(board::path(path).c_str(), "r");
    if (!file) return;
    if (!fgets(out, 5, file)) out[0] = '\0';
    fclose(file);
    for (int n = 0; n < 4; ++n)
        if (out[n] == '\n') out[n] = '\0';
}

void read_adapter_ids() {
    uint32_t project = product.hw_project;
    const char* device = nullptr;
    if (project == 297 || project == 298 || project == 302)
        device = "/sys/devices/platform/d0058000.usb_dr/usb2/2-1";
    else if (project == 304)
        device = "/sys/devices/platform/d005e000.usb/usb1/1-1";
    if (!device) return;
    char path[128];
    snprintf(path, sizeof path, "%s/idProduct", device);
    read_id(path, adapter_product);
    snprintf(path, sizeof path, "%s/idVendor", device);
    read_id(path, adapter_vendor);
}

// Chooses the active interface: Wi-Fi when its interface exists and the wired PHY shows no
// link at start-up.
const char* choose_interface(int fd) {
    const char* wired = startup_options.wired_interface;
    const char* wifi = startup_options.wifi_interface;
    int wifi_flags = 0;
    // Failing to read the flags counts as having no Wi-Fi interface, and the PHY is not consulted.
    if (if_get_flags(fd, wifi, &wifi_flags) < 0) {
        state_wifi = WIFI_STATE_NONE;
        return wired;
    }
    int link = (mii_read(17) >> WIRED_REALTIME_LINK_BIT) & 1;
    printf("WLAN Interface detected, link %x\n", link);
    read_adapter_ids();
    if (link) {
        state_wifi = WIFI_STATE_WIRED;
        return wired;
    }
    state_wifi = WIFI_STATE_ACTIVE;
    // The flags read above are kept and IFF_UP is not among the added ones, so the interface stays
    // up or down as it was.
    if_set_flags(fd, wifi, wifi_flags | WIFI_EXTRA_FLAGS);
    return wifi;
}

// Checks before the first wait, so a flag already set costs no ticks. A failed read counts as not
// set and is tried again. A limit of 0 or less waits without end; with 1500 there are 15 checks,
// and the caller is not told whether the flag came.
void wait_for_flag(int fd, const char* interface, int flag, int32_t limit) {
    for (int32_t waited = 0; limit <= 0 || waited < limit; waited += FLAG_POLL_TICKS) {
        int flags = 0;
        if (if_get_flags(fd, interface, &flags) == 0 && (flags & flag)) return;
        task_wait(0, FLAG_POLL_TICKS);
    }
}

void start_frame_receive(PacketSocket* socket) {
    sock_set_nonblock(socket);
    socket->callback = frame_socket_readable;
    manager_link(socket);
    set_readfds(&conn_manager, socket->fd);
}

void netplugger_body(intptr_t, intptr_t) {
    // netplugger_start checks the flag too, but it is set only once the body runs, so two starts
    // in a row could create two tasks; the later one ends here.
    if (plugger_running) task_exit();
    plugger_running = true;
    auto* socket = new (std::nothrow) NetlinkSocket;
    if (!socket || !netlink_socket_init(socket, msg_handler) ||
        !sock_create(socket, AF_NETLINK, SOCK_RAW, NETLINK_ROUTE) ||
        !netlink_bind(socket, RTMGRP_LINK)) {
        fprintf(stderr, "NetPlugger: no netlink socket\n");
        delete socket;
        plugger_running = false;
        task_exit();
    }
    manager_link(socket);
    // Bring-up set the LED before net_start ran; this shows the address applied since.
    led_update(mii_link_ok(1), net_address_usable());
    while (netlink_receive(socket) != IO_ERROR) {
    }
    plugger_running = false;
    // The manager must drop its reference before the socket is destroyed and freed.
    manager_unlink(socket);
    netlink_socket_destroy(socket);
    delete socket;
    task_exit();
}

} // namespace

void net_init_task() {
    task_create(net_init_body, 1024, 0, 0, "net_init_task");
}

void net_init_body(intptr_t, intptr_t) {
    // 1. The TLS library, the rings and the frame handler.
    tls_init();
    frame_ring_init();
    frame_tx_ring_reset();
    frame_set_handler(frame_dispatch);

    // 2. The packet socket and the wired interface's flags.
    auto* socket = new (std::nothrow) PacketSocket;
    if (!socket || !sock_create(socket, AF_PACKET, SOCK_RAW, htons(ETH_P_ALL))) {
        delete socket;
        bring_up_failed("socket");
    }
    packet_socket = socket;
    packet_socket_opened = true;
    int fd = socket->fd;
    frame_socket_ignore_outgoing(fd);
    frame_socket_checksum_status(fd);
    const char* wired = startup_options.wired_interface;
    int flags = 0;
    if (if_get_flags(fd, wired, &flags) < 0 || if_set_flags(fd, wired, flags | BRING_UP_FLAGS) < 0)
        bring_up_failed("SetFlags");
    // Waits without limit, even where Wi-Fi is chosen afterwards: that choice depends on the wired
    // PHY's link.
    wait_for_flag(fd, wired, IFF_UP, 0);

    // 3. and 4. Let the PHY settle, then start from a clean PHY record.
    task_wait(0, SETTLE_TICKS);
    mii_phy_reset(wired);

    // 5. and 6. Wired or Wi-Fi.
    const char* active = choose_interface(fd);
    net_set_active_interface(active);
    snprintf(socket->interface, IFNAMSIZ, "%s", active);
    printf("Active Interface %s\n", active);
    // The address lives on the medium alone: one left on the other interface by an earlier
    // run (a restart keeps the kernel's state), or applied there before this choice, would
    // give that interface a route for the same subnet that may come first.
    if (state_wifi != WIFI_STATE_NONE)
        ip_withdraw(state_wifi == WIFI_STATE_ACTIVE ? wired : startup_options.wifi_interface);
    params_wifi_visibility(WifiState(state_wifi));

    // 7. Bind the packet socket to the active interface.
    int index = if_index(fd, active);
    // Before the bind a packet socket for ETH_P_ALL takes frames from every interface, and
    // frame_socket_readable would report them all under one index. A failed if_index (-1) ends
    // bring-up without trying the bind.
    sockaddr_ll link{};
    link.sll_family = AF_PACKET;
    link.sll_protocol = htons(ETH_P_ALL);
    link.sll_ifindex = index;
    if (index < 0 || bind(fd, reinterpret_cast<sockaddr*>(&link), sizeof link) < 0)
        bring_up_failed("bind");

    // 8. The supplicant, for Wi-Fi or 802.1X on the wired port.
    if (auto supplicant_start = net_start_hooks().supplicant_start) {
        // With a Wi-Fi interface present the supplicant starts on it even when the wired port is
        // active; the state tells it which. 802.1X on the wired port is considered only without
        // Wi-Fi, from eap_auth_type 3 upwards.
        if (state_wifi != WIFI_STATE_NONE)
            supplicant_start(startup_options.wifi_interface, state_wifi);
        else if (param_block.eap_auth_type > 2)
            supplicant_start(wired, 0);
    }

    // 9. The own MAC address.
    ifreq request{};
    snprintf(request.ifr_name, IFNAMSIZ, "%s", active);
    if (ioctl(fd, SIOCGIFHWADDR, &request) < 0) bring_up_failed("ioctl");
    // Must precede net_start, which derives a link-local candidate from net_own_mac when ip_addr
    // is 0.
    net_link_set(fd, index, reinterpret_cast<const uint8_t*>(request.ifr_hwaddr.sa_data));

    // 10. The IPv4 receive hook and the LED.
    ip_receive_enable(true);
    led_update(mii_link_ok(1), net_address_usable());

    // 11. Give the link time to come up, without making it a condition.
    wait_for_flag(fd, active, IFF_RUNNING, RUNNING_WAIT_TICKS);

    // 12. and 13. IPv6 and IPv4 start-up.
    if (param_block.ipv6) ipv6_setup();
    net_start();

    // 14. The services may open, frames flow, and the link monitor starts.
    net_set_interface_up(true);
    start_frame_receive(socket);
    netplugger_start();
    task_exit();
}

void net_stop() {
    ipv6_address(0);
    ipv6_route(0);
    // A second call, or one before bring-up had its socket, ends here after the IPv6 calls.
    if (!packet_socket_opened) return;
    // The connection manager may have closed the packet socket already.
    UniqueFd own;
    int fd = packet_socket ? packet_socket->fd : -1;
    if (fd < 0) {
        // The flag ioctls need only some socket, so a datagram one stands in; own closes it on
        // return.
        own.reset(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        fd = own.get();
    }
    const char* interface = net_active_interface();
    ifreq request{};
    snprintf(request.ifr_name, IFNAMSIZ, "%s", interface);
    if (ioctl(fd, SIOCGIFFLAGS, &request) < 0) {
        perror("NetStopGetFlags");
    } else {
        request.ifr_flags = short(request.ifr_flags & ~IFF_UP);
        if (ioctl(fd, SIOCSIFFLAGS, &request) < 0) perror("NetStopSetFlags");
        net_set_interface_up(false);
    }
    delete packet_socket; // unlinks, closes and forgets the descriptor
    packet_socket_opened = false;
}

int wifi_state() {
    return state_wifi;
}

const char* wifi_adapter_vendor() {
    return adapter_vendor;
}

const char* wifi_adapter_product() {
    return adapter_product;
}

Tick net_last_link_change() {
    return last_link_change;
}

int net_address_usable() {
    uint32_t address = param_block.ip_addr;
    return address != 0 && !ip_is_link_local(address) ? 1 : 0;
}

void led_update(int, int address) {
    if (gpio_fd() < 0) return;
    uint32_t project = product.hw_project;
    int off_mask = 1;
    int status_mask = 1;
    // On these projects the mask is 2 while Wi-Fi is not active, 4 when it is active with
    // wifi_mode 1, and 1 otherwise. The first request covers 7 = 1 + 2 + 4, so a bit chosen by an
    // earlier call is switched off before the new one is set.
    if (project == 297 || project == 302 || project == 303 || project == 304) {
        off_mask = 7;
        if (state_wifi != WIFI_STATE_ACTIVE)
            status_mask = 2;
        else if (param_block.wifi_mode == 1)
            status_mask = 4;
    }
    board::GpioRequest off{off_mask, 0, 1, 0, 0};
    gpio_request(board::GPIO_WRITE, &off);
    board::GpioRequest pattern{status_mask, address ? 0x33 : 0x333, 0xFFFF, 1, 100};
    gpio_request(board::GPIO_WRITE, &pattern);
}

void netplugger_start() {
    if (!plugger_running) task_create(netplugger_body, 512, 0, 0, "NetPlugger");
}

int msg_handler(const sockaddr_nl*, const nlmsghdr* message) {
    // Taken as a link event without looking at type, length or interface, so a bare header is
    // enough.
    if (message->nlmsg_seq == 1) {
        task_broadcast(EV_LINK);
        last_link_change = ticks_now();
        return 0;
    }
    if (message->nlmsg_type != RTM_NEWLINK) return 0;
    // The ifinfomsg must fit behind the header before it is read: 16 + 16 = 32 bytes at least.
    if (message->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) return 0;
    auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(message));
    char name[IF_NAMESIZE] = {};
    if (!if_indextoname(unsigned(info->ifi_index), name))
        snprintf(name, sizeof name, "%d", info->ifi_index);
    bool running = info->ifi_flags & IFF_RUNNING;
    bool up = info->ifi_flags & IFF_UP;
    printf("msg_handler: RTM_NEWLINK: Link %s %s %s\n", running ? "RUNNING" : "NOT-RUNNING", name,
           up ? "Up" : "Down");
    const char* wifi = startup_options.wifi_interface;
    bool is_wifi = strncmp(name, wifi, strlen(wifi)) == 0;
    if (!is_wifi) {
        // With Wi-Fi active, changes on other interfaces are only printed. Otherwise the new
        // last_link_change also makes a "ZConf" that is announcing probe its address again, since
        // it compares this tick around its announcements.
        if (state_wifi != WIFI_STATE_ACTIVE) {
            task_broadcast(EV_LINK);
            last_link_change = ticks_now();
            led_update(running, net_address_usable());
        }
    } else if (state_wifi == WIFI_STATE_ACTIVE && !running && !up) {
        // Needs both flags gone: an interface that is still up but has lost RUNNING causes no
        // restart.
        printf("msg_handler: RESTARTING : %s\n", name);
        shutdown_request(SHUTDOWN_RESTART);
    }
    return 0;
}

int if_index(int fd, const char* interface) {
    ifreq request{};
    snprintf(request.ifr_name, IFNAMSIZ, "%s", interface);
    if (ioctl(fd, SIOCGIFINDEX, &request) < 0) {
        fprintf(stderr, "ioctl(SIOCGIFINDEX): %m\n");
        return -1;
    }
    return request.ifr_ifindex;
}
