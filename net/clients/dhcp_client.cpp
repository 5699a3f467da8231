/*
 * Runs DHCP and BOOTP as one loop that builds requests, waits for replies and puts what they say
 * into effect. dhcp_client_run steps a state machine through dhcp_state_step until it stops, then
 * tries BOOTP if that is enabled. A reply goes through dhcp_options_parse before dhcp_lease_apply,
 * because applying reads the address, mask and router that parsing stored. The requests are all
 * built in the record's one message buffer, and lease_values and param_block carry addresses from
 * one step to the next.
 */
#include "net/clients/dhcp_client.h"

#include "core/addr_text.h"
#include "core/param_block.h"
#include "core/params.h"
#include "core/product_params.h"
#include "core/task.h"
#include "core/unique_fd.h"
#include "net/ip/ip_route.h"
#include "net/ip/ipv4_settings.h"
#include "net/ip/link_local.h"
#include "net/link/net_link.h"
#include "net/socket/net_state.h"

#include <arpa/inet.h>
#include <sys/random.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>
#include <new>

namespace {

// A reply with a zero yiaddr leaves offered as it was, whereas server and relay are cleared at
// every parse.
DhcpLeaseValues lease_values;

// Raw-packet routing keys of the client's task.
constexpr uint32_t PTYPE_BOOTP = 0x4000;
constexpr uint32_t PTYPE_DHCP = 0x100000;
constexpr uint16_t PSOCKET_DHCP = 5207;

// Waits longer than this are cut to it, so tick arithmetic never wraps.
constexpr int64_t LONGEST_WAIT = 0x3FFFFFFF;

// Sent as option 55 of a DHCPREQUEST; a DISCOVER asks for a shorter list of its own.
const uint8_t REQUEST_PARAMETERS[] = {1, 3, 6, 15, 7, 44, 51, 54, 58, 59, 12, 69, 42, 2};

// A transaction id that no one on the network can predict.
void new_xid(DhcpClient* client) {
    uint32_t xid;
    // GRND_NONBLOCK makes the call fail instead of stalling the task while the kernel's random
    // pool is not ready. The id then comes from the tick count mixed into a state kept between
    // calls.
    if (getrandom(&xid, sizeof xid, GRND_NONBLOCK) != ssize_t(sizeof xid)) {
        static uint32_t state = 0x6A09E667u;
        state ^= uint32_t(ticks_now()) * 2654435761u;
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        xid = state;
    }
    memcpy(client->message + DHCP_XID, &xid, 4);
}

// Addresses are held in network byte order, so the bytes go into the message unconverted.
void set_ciaddr(DhcpClient* client, uint32_t address) {
    memcpy(client->message + DHCP_CIADDR, &address, 4);
}

const char* address_text(uint32_t address) {
    uint8_t bytes[4];
    memcpy(bytes, &address, 4);
    return ipv4_text(bytes, Ip4Padding::ZeroPadded);
}

void add_host_name(DhcpOptionWriter& options) {
    // An unset name goes out as a single zero byte. The cap of 254 keeps the length within 255,
    // the most a one-byte option length can hold; "printsrv" gives 9.
    const char* name = param_block.sys_name ? param_block.sys_name : "";
    // The name goes with its terminating zero byte.
    options.add(12, name, int(strnlen(name, 254)) + 1);
}

void add_client_id(DhcpOptionWriter& options, const DhcpClient* client) {
    // The leading 1 is the Ethernet hardware type, followed by the MAC address.
    uint8_t id[7] = {1};
    memcpy(id + 1, client->mac, 6);
    options.add(61, id, 7);
}

// Multiplies in 64 bits, then limits the result to 1..LONGEST_WAIT. The lower bound matters
// because link_wait takes 0 as no limit: a lease of 1 second has a T1 of 0 and must still be
// renewed. A lease too long for the upper bound is renewed early.
int32_t wait_ticks(int64_t seconds) {
    int64_t ticks = seconds * TICKS_PER_SECOND;
    if (ticks > LONGEST_WAIT) ticks = LONGEST_WAIT;
    return ticks < 1 ? 1 : int32_t(ticks);
}

// Waits for a reply; -1 when none came. The reply is the caller's to release.
int wait_reply(DhcpClient* client, DataBlock* reply, int32_t timeout) {
    *reply = DataBlock{};
    // The block was emptied first because dhcp_client_run releases it even after a wait that
    // brought nothing.
    return client->transport->reply_wait(client, reply, timeout);
}

// The address changes only if it came from DHCP, but the state returns to DHCP_INIT either way, so
// the search for a server goes on.
void fallback(DhcpClient* client) {
    dhcp_fallback_zeroconf(client, IP_SET_BY_DHCP);
    client->state = DHCP_INIT;
}

// For an address the device held before, hence without the check for another user that
// step_requesting makes. Parsing has to come first, since applying works on what it stored.
void apply_ack(DhcpClient* client, const DataBlock* reply) {
    dhcp_options_parse(client, reply);
    dhcp_lease_apply(client, IP_SET_BY_DHCP);
    client->state = DHCP_BOUND;
}

void step_rebooting(DhcpClient* client) {
    DataBlock reply;
    // No answer and a refusal both give up the remembered address. A reply of another type leaves
    // the state alone, so the next step waits again without sending a new request.
    if (wait_reply(client, &reply, DHCP_REPLY_TICKS) < 0) {
        fallback(client);
        return;
    }
    uint8_t type = dhcp_msg_type(&reply);
    client->message_type = type;
    if (type == DHCPACK) {
        apply_ack(client, &reply);
    } else if (type == DHCPNAK) {
        fallback(client);
    }
    data_block_release(&reply);
}

void step_selecting(DhcpClient* client) {
    DataBlock reply;
    if (wait_reply(client, &reply, DHCP_REPLY_TICKS) < 0) {
        // Stopping, rather than going back to DHCP_INIT, lets dhcp_client_run check the deadline
        // and try BOOTP before the next DISCOVER.
        client->state = DHCP_STOPPED;
        return;
    }
    uint8_t type = dhcp_msg_type(&reply);
    client->message_type = type;
    if (type == DHCPOFFER) {
        // Stores the address and server identifier that dhcp_request_send then puts into options
        // 50 and 54.
        dhcp_options_parse(client, &reply);
        // From here on only the server of this offer is listened to.
        client->server_filter = lease_values.server;
        dhcp_request_send(client, DhcpSendMode::Broadcast, DhcpAddressChoice::Offered);
        client->state = DHCP_REQUESTING;
    }
    data_block_release(&reply);
}

// Silence or a DHCPNAK leads back to a new DISCOVER. Nothing of the offered address reaches the
// interface until an ACK has come and the address check has passed.
void step_requesting(DhcpClient* client) {
    DataBlock reply;
    if (wait_reply(client, &reply, DHCP_REPLY_TICKS) < 0) {
        client->state = DHCP_INIT;
        return;
    }
    uint8_t type = dhcp_msg_type(&reply);
    client->message_type = type;
    if (type == DHCPACK) {
        dhcp_options_parse(client, &reply);
        // Another host that answers for the address already uses it.
        uint32_t offered = lease_values.offered;
        // The routing key is changed just for the address check and put back whatever its result,
        // before another reply is awaited.
        task_set_psocket(0x40000, 1);
        bool in_use = client->transport->address_in_use(client, offered);
        task_set_psocket(PTYPE_DHCP, PSOCKET_DHCP);
        if (in_use) {
            printf("DHCP: %s is in use, declined\n", address_text(offered));
            dhcp_decline_send(client, offered);
            client->state = DHCP_INIT;
        } else {
            dhcp_lease_apply(client, IP_SET_BY_DHCP);
            client->state = DHCP_BOUND;
        }
    } else if (type == DHCPNAK) {
        client->state = DHCP_INIT;
    }
    data_block_release(&reply);
}

void step_bound(DhcpClient* client) {
    // An infinite lease (0) is kept until the link changes.
    int32_t timeout = client->lease == 0 ? 0 : wait_ticks(client->t1);
    bool link_changed = client->transport->link_wait(client, timeout);
    // A lease may have been held far longer than DHCP_IDLE_TICKS, so the deadline starts anew.
    // With the old one, the first stop after this would end the client.
    client->deadline = tick_add(ticks_now(), DHCP_IDLE_TICKS);
    if (link_changed) {
        client->state = DHCP_INIT;
        return;
    }
    client->start_tick = ticks_now();
    // dhcp_request_send looks at the state to decide on ciaddr; DHCP_BOUND makes it name the
    // leased address.
    dhcp_request_send(client, DhcpSendMode::Unicast, DhcpAddressChoice::Leased);
    client->state = DHCP_RENEWING;
}

void step_renewing(DhcpClient* client) {
    DataBlock reply;
    // Waits from T1 to T2: with a lease of 3600 seconds that is 3150 - 1800 = 1350 seconds.
    if (wait_reply(client, &reply, wait_ticks(int64_t(client->t2) - client->t1)) < 0) {
        // Rebinding: any server may answer now.
        client->server_filter = 0;
        // Must be sent while the state is still DHCP_RENEWING. With DHCP_REBINDING set first,
        // dhcp_request_send would leave ciaddr zero.
        dhcp_request_send(client, DhcpSendMode::Broadcast, DhcpAddressChoice::Leased);
        client->state = DHCP_REBINDING;
        return;
    }
    uint8_t type = dhcp_msg_type(&reply);
    client->message_type = type;
    // Compared before the reply is parsed, while offered still names the leased address. A
    // difference means the device's address was changed in the meantime, and the reply is dropped
    // so that it does not undo that change.
    if (param_block.ip_addr != lease_values.offered) {
        client->state = DHCP_STOPPED;
    } else if (type == DHCPACK) {
        apply_ack(client, &reply);
    } else if (type == DHCPNAK) {
        fallback(client);
    }
    data_block_release(&reply);
}

void step_rebinding(DhcpClient* client) {
    DataBlock reply;
    // Waits out the rest of the lease, 3600 - 3150 = 450 seconds for a lease of an hour. After
    // that the address may no longer be used, so the link-local one replaces it.
    if (wait_reply(client, &reply, wait_ticks(int64_t(client->lease) - client->t2)) < 0) {
        fallback(client);
        return;
    }
    uint8_t type = dhcp_msg_type(&reply);
    client->message_type = type;
    if (type == DHCPACK) {
        apply_ack(client, &reply);
        // The server that answered becomes the one listened to from here on. This follows
        // apply_ack because parsing is what stores its identifier.
        client->server_filter = lease_values.server;
    } else if (type == DHCPNAK) {
        fallback(client);
    } else {
        dhcp_fallback_zeroconf(client, IP_SET_BY_DHCP);
        client->state = DHCP_STOPPED;
    }
    data_block_release(&reply);
}

} // namespace

DhcpLeaseValues& dhcp_lease_values() {
    return lease_values;
}

void dhcp_client_init(DhcpClient* client) {
    *client = DhcpClient{};
    uint8_t* message = client->message;
    message[DHCP_OP] = BOOTREQUEST;
    message[1] = 1; // Ethernet
    message[2] = 6;
    memcpy(client->mac, product.mac, 6);
    // An all-zero MAC in the product description counts as unset, and the interface's own takes
    // its place. The same six bytes serve as chaddr and in the client identifier.
    static const uint8_t none[6] = {};
    if (memcmp(client->mac, none, 6) == 0) memcpy(client->mac, net_own_mac(), 6);
    memcpy(message + DHCP_CHADDR, client->mac, 6);
    DhcpOptionWriter(message).end();
    client->state = DHCP_INIT;
    Tick now = ticks_now();
    client->deadline = tick_add(now, DHCP_IDLE_TICKS);
    client->start_tick = now;
    client->transport = &dhcp_network_transport;
}

int dhcp_discover_send(DhcpClient* client) {
    new_xid(client);
    set_ciaddr(client, 0);
    DhcpOptionWriter options(client->message);
    options.add_byte(53, DHCPDISCOVER);
    // A remembered address enters the message twice: code 50 leads the parameter list, giving 50,
    // 1, 3, 12, 44, and option 50 itself carries the address so the server can grant it again.
    uint32_t leased = param_block.ip_bootp_addr;
    uint8_t parameters[5];
    int count = 0;
    if (leased) parameters[count++] = 50;
    for (uint8_t code : {1, 3, 12, 44})
        parameters[count++] = code;
    options.add(55, parameters, count);
    add_host_name(options);
    if (leased) options.add_address(50, leased);
    add_client_id(options, client);
    options.end();
    return client->transport->raw_send(client, DhcpSendMode::Broadcast);
}

int dhcp_request_send(DhcpClient* client, DhcpSendMode mode, DhcpAddressChoice choice) {
    new_xid(client);
    uint32_t leased = param_block.ip_bootp_addr;
    // With nothing leased yet, a request for the leased address falls back to the last one
    // offered.
    uint32_t requested = choice == DhcpAddressChoice::Offered || leased == 0
                             ? lease_values.offered
                             : leased;
    // Renewal and rebinding name the address in use.
    bool renewing = client->state == DHCP_BOUND || client->state == DHCP_RENEWING;
    set_ciaddr(client, renewing ? leased : 0);
    DhcpOptionWriter options(client->message);
    options.add_byte(53, DHCPREQUEST);
    options.add(55, REQUEST_PARAMETERS, int(sizeof REQUEST_PARAMETERS));
    // Left out while no server is known, as in the first request after a start with a remembered
    // address.
    if (lease_values.server) options.add_address(54, lease_values.server);
    options.add_address(50, requested);
    add_host_name(options);
    add_client_id(options, client);
    options.end();
    if (mode == DhcpSendMode::Unicast)
        return client->transport->udp_send(client, DhcpSendMode::Unicast);
    return client->transport->raw_send(client, DhcpSendMode::Broadcast);
}

int dhcp_decline_send(DhcpClient* client, uint32_t address) {
    new_xid(client);
    set_ciaddr(client, address);
    DhcpOptionWriter options(client->message);
    options.add_byte(53, DHCPDECLINE);
    if (lease_values.server && !ip_is_link_local(param_block.ip_addr))
        options.add_address(54, lease_values.server);
    // Servers find the declined address in option 50.
    options.add_address(50, address);
    options.end();
    return client->transport->raw_send(client, DhcpSendMode::Broadcast);
}

// Sends no options but the end mark. The missing option 53 is what makes this plain BOOTP.
int bootp_request_send(DhcpClient* client) {
    new_xid(client);
    set_ciaddr(client, 0);
    DhcpOptionWriter(client->message).end();
    return client->transport->raw_send(client, DhcpSendMode::Broadcast);
}

// An empty block and a reply without option 53 both give 0. dhcp_client_run therefore checks that
// a reply came at all before it reads 0 as a BOOTP answer.
uint8_t dhcp_msg_type(const DataBlock* reply) {
    if (!reply->data) return 0;
    DhcpOptions options;
    dhcp_options_walk(reply->data, reply->length, &options);
    return options.message_type;
}

// The reply must hold at least the fixed part of a message, because the address fields are read
// without a length check. Values from the previous reply are cleared first so that a missing
// option does not leave an old mask, router or domain behind.
void dhcp_options_parse(DhcpClient* client, const DataBlock* reply) {
    const uint8_t* message = reply->data;
    lease_values.server = 0;
    lease_values.relay = 0;
    client->mask = 0;
    client->router = 0;
    client->t1 = 0;
    client->t2 = 0;
    client->domain[0] = '\0';
    uint32_t address;
    memcpy(&address, message + DHCP_YIADDR, 4);
    if (address) lease_values.offered = address;
    // siaddr serves as the server until option 54, read further down, replaces it.
    memcpy(&address, message + DHCP_SIADDR, 4);
    if (address) lease_values.server = address;
    memcpy(&address, message + DHCP_GIADDR, 4);
    if (address) lease_values.relay = address;

    DhcpOptions options;
    dhcp_options_walk(message, reply->length, &options);
    ParamBlock& block = param_block;
    client->message_type = options.message_type;
    if (options.has_server) lease_values.server = options.server;
    if (options.has_mask) client->mask = options.mask;
    client->router = options.router;
    char text[32];
    // Fills in the zone only while it is 0. The offset comes in seconds and is cut to whole hours:
    // -18000 gives -5, and 19800 gives 5.
    if (options.has_time_offset && block.sntp_tzone == 0) {
        snprintf(text, sizeof text, "%d", options.time_offset / 3600);
        params_set("sntp_tzone", text);
    }
    if (options.dns_count >= 1) params_set("dns_primary", address_text(options.dns[0]));
    if (options.dns_count >= 2) params_set("dns_secondary", address_text(options.dns[1]));
    if (options.has_host_name) {
        memcpy(client->host_name, options.host_name, sizeof client->host_name);
        params_set("sys_name", client->host_name);
    }
    if (options.has_domain) {
        memcpy(client->domain, options.domain, sizeof client->domain);
        params_set("dns_domain", client->domain);
    }
    // A time or mail server that is already configured takes precedence over the one in the reply.
    if (options.ntp && (!block.sntp_server.name || !block.sntp_server.name[0]))
        params_set("sntp_server", address_text(options.ntp));
    if (options.smtp && (!block.nf_smtp_srv.name || !block.nf_smtp_srv.name[0]))
        params_set("nf_smtp_srv", address_text(options.smtp));

    if (options.has_lease) {
        client->lease = options.lease;
        // Defaults of a half and seven eighths of the lease: 3600 gives 1800 and 3150. The product
        // is taken in 64 bits because 32 would overflow for leases above 613566756 seconds.
        client->t1 = options.lease / 2;
        client->t2 = uint32_t(uint64_t(options.lease) * 7 / 8);
    }
    // Timers named by the server replace the defaults and are then limited below.
    if (options.has_t1) client->t1 = options.t1;
    if (options.has_t2) client->t2 = options.t2;
    // The timers keep their order: renewal, then rebinding, then the end of the lease.
    if (client->lease == 0) {
        client->t1 = 0;
        client->t2 = 0;
    } else {
        // T2 is limited first because T1 is measured against the result: a T1 of 3600 with a T2 of
        // 1800 ends as 1800 for both.
        if (client->t2 > client->lease) client->t2 = client->lease;
        if (client->t1 > client->t2) client->t1 = client->t2;
    }
}

void dhcp_lease_apply(DhcpClient* client, int kind) {
    ParamBlock& block = param_block;
    // Read before ip_setaddr, which changes this field; afterwards a change of kind could not be
    // seen.
    int previous_set_by = block.ip_set_by;
    uint32_t offered = lease_values.offered;
    // A renewal that confirms the same address skips this, so the interface is not set again and
    // other tasks get no event. Storing ip_bootp_addr lets the next start ask for the address
    // again.
    if (offered != block.ip_addr) {
        ip_setaddr(offered, 0, kind);
        params_set("ip_bootp_addr", address_text(offered));
        task_broadcast(EV_DHCP_COMMITTED);
    }
    // Zero means the reply named none, and the present setting stays.
    if (client->mask) ip_setmask(client->mask, 0);
    if (client->router) ip_setgate(client->router, 0);
    if (previous_set_by != kind) {
        // ip_setaddr has put the kind into the block already; it is stored all the same.
        char text[16];
        snprintf(text, sizeof text, "%d", kind);
        params_set("ip_set_by", text, PARAMS_FORCE);
    }
    // From now on replies arrive on the UDP socket.
    dhcp_packet_close(client);
}

void dhcp_fallback_zeroconf(DhcpClient* client, int kind) {
    // An address obtained in some other way is left alone, which makes repeated calls after failed
    // attempts harmless to it.
    if (param_block.ip_set_by != kind) return;
    client->mask = 0;
    client->router = 0;
    uint32_t address = 0;
    zeroconf_pick_address(&address);
    ip_setaddr(address, 1, IP_SET_BY_ZEROCONF);
    ip_setmask(htonl(0xFFFF0000u), 0);
    ip_setgate(0, 0);
    UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (fd)
        SetLinkLocal(fd.get(), net_active_interface());
    else
        perror("ZeroConf socket");
    // dhcp_lease_apply closed the packet socket; without a lease, replies have to be read from it
    // again.
    client->transport->packet_open(client);
    client->deadline = tick_add(ticks_now(), DHCP_IDLE_TICKS);
}

void dhcp_state_step(DhcpClient* client) {
    switch (client->state) {
    case DHCP_INIT_REBOOT:
        client->server_filter = 0;
        // Sent before the state changes, here and in the other steps, as dhcp_request_send depends
        // on the state it finds.
        dhcp_request_send(client, DhcpSendMode::Broadcast, DhcpAddressChoice::Leased);
        client->state = DHCP_REBOOTING;
        break;
    case DHCP_REBOOTING:
        step_rebooting(client);
        break;
    case DHCP_INIT:
        client->server_filter = 0;
        dhcp_discover_send(client);
        client->state = DHCP_SELECTING;
        break;
    case DHCP_SELECTING:
        step_selecting(client);
        break;
    case DHCP_REQUESTING:
        step_requesting(client);
        break;
    case DHCP_BOUND:
        step_bound(client);
        break;
    case DHCP_RENEWING:
        step_renewing(client);
        break;
    case DHCP_REBINDING:
        step_rebinding(client);
        break;
    default:
        client->state = DHCP_STOPPED;
        break;
    }
}

void dhcp_client_run(DhcpClient* client) {
    ParamBlock& block = param_block;
    // A remembered address is asked for directly; without one the client starts with a DISCOVER.
    client->state = block.ip_bootp_addr ? DHCP_INIT_REBOOT : DHCP_INIT;
    client->transport->packet_open(client);
    if (block.ip_addr) {
        client->udp_address = block.ip_addr;
        client->transport->udp_open(client);
    }
    for (;;) {
        // Checked between runs, not within one, so a held lease is not cut off by the deadline.
        if (tick_reached(ticks_now(), client->deadline)) return;
        if (block.ip_dhcp) {
            task_set_psocket(PTYPE_DHCP, PSOCKET_DHCP);
            while (client->state != DHCP_STOPPED)
                dhcp_state_step(client);
            client->state = DHCP_INIT;
        }
        // With both switched off the client ends. With DHCP alone the loop goes round to the next
        // DISCOVER. The flags are read afresh on each pass, so a change takes effect once the
        // current run stops.
        if (!block.ip_dhcp && !block.ip_bootp) return;
        if (!block.ip_bootp) continue;
        task_set_psocket(PTYPE_BOOTP, PSOCKET_DHCP);
        client->server_filter = 0;
        bootp_request_send(client);
        DataBlock reply;
        // Type 0 marks a plain BOOTP answer; a reply that carries a DHCP type is dropped and
        // counts as a failed attempt.
        if (wait_reply(client, &reply, DHCP_REPLY_TICKS) >= 0 && dhcp_msg_type(&reply) == 0) {
            // A BOOTP address is kept as it is: it is not renewed.
            dhcp_options_parse(client, &reply);
            dhcp_lease_apply(client, IP_SET_BY_BOOTP);
            data_block_release(&reply);
            return;
        }
        data_block_release(&reply);
        dhcp_fallback_zeroconf(client, IP_SET_BY_BOOTP);
    }
}

void bootp_task(intptr_t, intptr_t) {
    // When memory is short the task just exits. Otherwise the sockets are closed before the record
    // that points to them is freed.
    auto* client = new (std::nothrow) DhcpClient;
    if (client) {
        dhcp_client_init(client);
        dhcp_client_run(client);
        dhcp_sockets_close(client);
        delete client;
    }
    task_exit();
}
