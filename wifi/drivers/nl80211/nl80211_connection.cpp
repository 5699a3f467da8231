// The nl80211 back-end's connection to the kernel: its sockets, the command path with the
// answer collection, the family and its multicast groups, the global record of a supplicant
// run and the small interface queries every part uses.
#include "wifi/drivers/nl80211/nl80211_internal.h"

#include "board/genl_io.h"
#include "wifi/drivers/link_ioctl.h"
#include "wifi/drivers/rtnl_listener.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/os_services.h"

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <new>
#include <netlink/genl/ctrl.h>
#include <netlink/genl/genl.h>
#include <netlink/msg.h>
#include <netlink/netlink.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// Carries commands to the kernel's nl80211 family and brings its events back, over two sockets
// that share one callback set. A command message goes through nl80211_send_and_recv, which waits
// on a private clone of that set until a handler stores the outcome. Events arrive on the second
// socket, where the event loop calls event_receive. global_open needs its order: the command
// socket and family id come first, because looking up a multicast group is itself a command, and
// the event socket is registered with the loop only after its groups are joined.
constexpr int EVENT_RECEIVE_BUFFER = 262144;

Nl80211Global* current_global = nullptr;

// While this is set, nl80211_send_and_recv passes messages to it with transport_ctx and leaves the
// socket alone; null selects the socket again.
Nl80211Transport transport = nullptr;
void* transport_ctx = nullptr;

// The kernel's negative errno replaces the 1 that means "still waiting", which ends the loop in
// nl80211_send_and_recv.
int error_handler(sockaddr_nl*, nlmsgerr* error, void* arg) {
    *static_cast<int*>(arg) = error->error;
    return NL_SKIP;
}

// The end of a multipart answer counts as success, as a dump closes with this message and not with
// an acknowledgement.
int finish_handler(nl_msg*, void* arg) {
    *static_cast<int*>(arg) = 0;
    return NL_SKIP;
}

int ack_handler(nl_msg*, void* arg) {
    *static_cast<int*>(arg) = 0;
    return NL_STOP;
}

// Events are not answers to a request of this socket, so libnl's own sequence check would refuse
// them.
int no_seq_check(nl_msg*, void*) {
    return NL_OK;
}

// A command's wait takes the messages of its own answer and events (sequence 0); the rest
// of an answer whose wait ended before it came is passed over.
int answer_seq_check(nl_msg* msg, void* arg) {
    uint32_t seq = nlmsg_hdr(msg)->nlmsg_seq;
    // While waiting for sequence 7, a late answer numbered 6 is skipped, whereas 7 and 0 pass.
    return seq == 0 || seq == *static_cast<uint32_t*>(arg) ? NL_OK : NL_SKIP;
}

// The payload of a message that carried key bytes, overwritten before the message is freed.
void clear_payload(nl_msg* msg) {
    nlmsghdr* header = nlmsg_hdr(msg);
    os_wipe(nlmsg_data(header), size_t(nlmsg_datalen(header)));
}

void finish_message(nl_msg* msg, KeyBytes key) {
    if (key == KeyBytes::Yes) clear_payload(msg);
    nlmsg_free(msg);
}

// The event socket is readable: every waiting message goes through the shared callbacks.
void event_receive(int, void* ctx, void* sock) {
    auto* global = static_cast<Nl80211Global*>(ctx);
    nl_recvmsgs(static_cast<nl_sock*>(sock), global->cb);
}

// Request and result of a group lookup in one: family_handler reads the name and overwrites id
// only on a match, so the caller's preset id survives when no group fits.
struct FamilyGroup {
    const char* group;
    int id;
};

int family_handler(nl_msg* msg, void* arg) {
    auto* result = static_cast<FamilyGroup*>(arg);
    nlattr* attributes[CTRL_ATTR_MAX + 1];
    genlmsghdr* header = static_cast<genlmsghdr*>(nlmsg_data(nlmsg_hdr(msg)));
    if (nla_parse(attributes, CTRL_ATTR_MAX, genlmsg_attrdata(header, 0),
                  genlmsg_attrlen(header, 0), nullptr) < 0 ||
        !attributes[CTRL_ATTR_MCAST_GROUPS])
        return NL_SKIP;
    nlattr* entry;
    int remaining;
    nla_for_each_nested(entry, attributes[CTRL_ATTR_MCAST_GROUPS], remaining) {
        nlattr* group[CTRL_ATTR_MCAST_GRP_MAX + 1];
        if (nla_parse(group, CTRL_ATTR_MCAST_GRP_MAX, static_cast<nlattr*>(nla_data(entry)),
                      nla_len(entry), nullptr) < 0)
            continue;
        if (!group[CTRL_ATTR_MCAST_GRP_NAME] || !group[CTRL_ATTR_MCAST_GRP_ID]) continue;
        // Compared over the attribute's length, as the controller sends it (with its NUL).
        const char* name = static_cast<const char*>(nla_data(group[CTRL_ATTR_MCAST_GRP_NAME]));
        size_t length = size_t(nla_len(group[CTRL_ATTR_MCAST_GRP_NAME]));
        // The length includes the NUL, so this is a whole-name match: "scan" arrives as 5 bytes,
        // and a search for "scanner" differs at the fifth.
        if (strncmp(name, result->group, length) != 0) continue;
        result->id = int(nla_get_u32(group[CTRL_ATTR_MCAST_GRP_ID]));
        break;
    }
    return NL_SKIP;
}

// Also serves as the cleanup of a global_open that failed halfway, hence the tests on the members.
void global_free(Nl80211Global* global) {
    if (current_global == global) current_global = nullptr;
    if (global->nl_event) {
        // The descriptor has to leave the event loop while the socket still exists; closed first,
        // its number could be reused while the loop still watched it.
        eloop_drop_read_sock(nl_socket_get_fd(global->nl_event));
        nl80211_socket_close(global->nl_event);
    }
    nl80211_socket_close(global->nl);
    if (global->cb) nl_cb_put(global->cb);
    rtnl_listener_close(global->rtnl);
    if (global->ioctl_sock >= 0) close(global->ioctl_sock);
    delete global;
}

// Joins a group of the family on the event socket: 0, or negative when it is not found or
// cannot be joined.
int join_group(Nl80211Global* global, const char* name) {
    if (!global->nl_event) return -ENOTCONN;
    int id = nl80211_family_group(global, name);
    if (id < 0) return id;
    return board::genl_join_group(nl_socket_get_fd(global->nl_event), uint32_t(id)) == 0 ? 0 : -1;
}

} // namespace

Nl80211Global* nl80211_current_global() {
    return current_global;
}

void nl80211_transport_set(Nl80211Transport new_transport, void* ctx) {
    transport = new_transport;
    transport_ctx = ctx;
}

// Returns null on any failure. The socket takes its own reference to cb, so the caller still has
// to release the one it holds.
nl_sock* nl80211_socket_open(nl_cb* cb) {
    uint32_t peer = 0;
    if (!cb || !board::genl_peer_port(&peer)) return nullptr;
    nl_sock* sock = nl_socket_alloc_cb(cb);
    if (!sock) return nullptr;
    // Bounds each single receive, not the whole answer: an answer in several parts may take longer
    // in total.
    timeval answer_wait{NL80211_ANSWER_WAIT_SECONDS, 0};
    if (genl_connect(sock) != 0 || setsockopt(nl_socket_get_fd(sock), SOL_SOCKET, SO_RCVTIMEO,
                                              &answer_wait, sizeof answer_wait) != 0) {
        nl_socket_free(sock);
        return nullptr;
    }
    nl_socket_set_peer_port(sock, peer);
    return sock;
}

void nl80211_socket_close(nl_sock* sock) {
    if (sock) nl_socket_free(sock);
}

// The zero port and sequence are filled in when the message is sent. The caller owns the result
// until it passes it to a send function.
nl_msg* nl80211_cmd_msg(Nl80211Global* global, int flags, uint8_t cmd) {
    nl_msg* msg = nlmsg_alloc();
    if (!msg) return nullptr;
    if (!genlmsg_put(msg, 0, 0, global->nl80211_id, 0, flags, cmd, 0)) {
        nlmsg_free(msg);
        return nullptr;
    }
    return msg;
}

nl_msg* nl80211_ifindex_msg(Nl80211Driver* drv, int ifindex, int flags, uint8_t cmd) {
    nl_msg* msg = nl80211_cmd_msg(drv->global, flags, cmd);
    if (msg && nla_put_u32(msg, NL80211_ATTR_IFINDEX, uint32_t(ifindex)) < 0) {
        nlmsg_free(msg);
        return nullptr;
    }
    return msg;
}

nl_msg* nl80211_drv_msg(Nl80211Driver* drv, int flags, uint8_t cmd) {
    return nl80211_bss_msg(drv->first_bss, flags, cmd);
}

// Addresses the BSS by its 64-bit wdev id where it has one, otherwise by interface index. Null
// means the message could not be built, and the send functions accept that null.
nl_msg* nl80211_bss_msg(Nl80211Bss* bss, int flags, uint8_t cmd) {
    if (!bss->wdev_id_set) return nl80211_ifindex_msg(bss->drv, bss->ifindex, flags, cmd);
    nl_msg* msg = nl80211_cmd_msg(bss->drv->global, flags, cmd);
    if (msg && nla_put_u64(msg, NL80211_ATTR_WDEV, bss->wdev_id) < 0) {
        nlmsg_free(msg);
        return nullptr;
    }
    return msg;
}

// Takes ownership of msg on every path, so callers never free it afterwards. Returns 0 on success
// and a negative value on failure; a null msg gives -ENOMEM, which lets callers pass a builder's
// result unchecked.
int nl80211_send_and_recv(Nl80211Global* global, nl_sock* sock, nl_msg* msg,
                          Nl80211ReplyHandler handler, void* arg, KeyBytes key) {
    if (!msg) return -ENOMEM;
    if (transport) {
        int result = transport(transport_ctx, msg, handler, arg);
        finish_message(msg, key);
        return result;
    }
    // The handlers set below point at locals of this call, so they go into a clone; in the shared
    // set they would outlive the call and affect event reception.
    nl_cb* cb = nl_cb_clone(global->cb);
    if (!cb) {
        finish_message(msg, key);
        return -ENOMEM;
    }
    int result = nl_send_auto(sock, msg);
    if (result >= 0) {
        result = 1;
        // Read only after sending, because nl_send_auto assigns the number. It also requests an
        // acknowledgement, so a command without reply data still ends the wait.
        uint32_t seq = nlmsg_hdr(msg)->nlmsg_seq;
        nl_cb_set(cb, NL_CB_SEQ_CHECK, NL_CB_CUSTOM, answer_seq_check, &seq);
        nl_cb_err(cb, NL_CB_CUSTOM, error_handler, &result);
        nl_cb_set(cb, NL_CB_FINISH, NL_CB_CUSTOM, finish_handler, &result);
        nl_cb_set(cb, NL_CB_ACK, NL_CB_CUSTOM, ack_handler, &result);
        // Without a handler the clone keeps the shared VALID callback, which after global_open is
        // nl80211_process_global_event.
        if (handler) nl_cb_set(cb, NL_CB_VALID, NL_CB_CUSTOM, handler, arg);
        while (result > 0) {
            // A receive that fails ends the wait: the answer cannot come any more, or no part
            // of it came for the socket's receive timeout.
            int received = nl_recvmsgs(sock, cb);
            // The test of result keeps an outcome that a handler stored during the same receive
            // from being overwritten by the receive error.
            if (received < 0 && result > 0) result = received == -NLE_AGAIN ? -ETIMEDOUT : -EIO;
        }
    }
    nl_cb_put(cb);
    finish_message(msg, key);
    return result;
}

int nl80211_send_cmd(Nl80211Driver* drv, nl_msg* msg, Nl80211ReplyHandler handler, void* arg,
                     KeyBytes key) {
    return nl80211_send_and_recv(drv->global, drv->global->nl, msg, handler, arg, key);
}

// Asks the generic netlink controller for the family's groups and returns the id of the named one,
// -ENOENT if it is not listed, or the error of the failed step.
int nl80211_family_group(Nl80211Global* global, const char* group) {
    if (!global->nl) return -ENOTCONN;
    int ctrl_id = genl_ctrl_resolve(global->nl, "nlctrl");
    if (ctrl_id < 0) return -ENOENT;
    nl_msg* msg = nlmsg_alloc();
    if (!msg) return -ENOMEM;
    if (!genlmsg_put(msg, 0, 0, ctrl_id, 0, 0, CTRL_CMD_GETFAMILY, 0) ||
        nla_put_string(msg, CTRL_ATTR_FAMILY_NAME, "nl80211") < 0) {
        nlmsg_free(msg);
        return -ENOBUFS;
    }
    FamilyGroup result{group, -ENOENT};
    int answer = nl80211_send_and_recv(global, global->nl, msg, family_handler, &result);
    return answer == 0 ? result.id : answer;
}

namespace {

// Fills out[0] with the interface type and out[1] with the wiphy index. An absent attribute leaves
// its slot alone, so callers preset both with their "unknown" values.
int ifmode_handler(nl_msg* msg, void* arg) {
    genlmsghdr* header = static_cast<genlmsghdr*>(nlmsg_data(nlmsg_hdr(msg)));
    nlattr* attributes[NL80211_ATTR_MAX + 1];
    nla_parse(attributes, NL80211_ATTR_MAX, genlmsg_attrdata(header, 0), genlmsg_attrlen(header, 0),
              nullptr);
    auto* out = static_cast<int*>(arg);
    if (attributes[NL80211_ATTR_IFTYPE]) out[0] = int(nla_get_u32(attributes[NL80211_ATTR_IFTYPE]));
    if (attributes[NL80211_ATTR_WIPHY]) out[1] = int(nla_get_u32(attributes[NL80211_ATTR_WIPHY]));
    return NL_SKIP;
}

} // namespace

int nl80211_get_ifmode(Nl80211Bss* bss) {
    int out[2] = {NL80211_IFTYPE_UNSPECIFIED, -1};
    if (nl80211_send_cmd(bss->drv, nl80211_bss_msg(bss, 0, NL80211_CMD_GET_INTERFACE),
                         ifmode_handler, out) != 0)
        return NL80211_IFTYPE_UNSPECIFIED;
    return out[0];
}

int nl80211_get_wiphy_index(Nl80211Bss* bss) {
    int out[2] = {NL80211_IFTYPE_UNSPECIFIED, -1};
    if (nl80211_send_cmd(bss->drv, nl80211_bss_msg(bss, 0, NL80211_CMD_GET_INTERFACE),
                         ifmode_handler, out) != 0)
        return -1;
    return out[1];
}

int nl80211_set_iface_up(Nl80211Bss* bss, bool up) {
    Nl80211Driver* drv = bss->drv;
    // A P2P device has no network interface whose flags could be changed, so it is started and
    // stopped by command.
    if (drv->nlmode == NL80211_IFTYPE_P2P_DEVICE)
        return nl80211_send_cmd(
            drv, nl80211_bss_msg(bss, 0,
                                 up ? NL80211_CMD_START_P2P_DEVICE : NL80211_CMD_STOP_P2P_DEVICE));
    return iface_set_up(drv->global->ioctl_sock, bss->ifname, up);
}

Nl80211Bss* nl80211_bss_by_ifindex(Nl80211Driver* drv, int ifindex) {
    for (Nl80211Bss* bss = drv->first_bss; bss; bss = bss->next)
        if (bss->ifindex == ifindex) return bss;
    return nullptr;
}

namespace nl80211_ops {

void* global_open(void* ctx) {
    auto* global = new (std::nothrow) Nl80211Global;
    if (!global) return nullptr;
    global->ctx = ctx;
    global->rtnl = rtnl_listener_open({global, nl80211_new_link, nl80211_del_link});
    // Each step runs only if the one before succeeded, so the single test of nl and nl80211_id
    // below covers them all.
    global->cb = global->rtnl ? nl_cb_alloc(NL_CB_DEFAULT) : nullptr;
    if (global->cb) global->nl = nl80211_socket_open(global->cb);
    if (global->nl) global->nl80211_id = genl_ctrl_resolve(global->nl, "nl80211");
    if (!global->nl || global->nl80211_id < 0) {
        global_free(global);
        return nullptr;
    }
    global->nl_event = nl80211_socket_open(global->cb);
    // "scan" and "mlme" are needed; "regulatory" and "vendor" are joined where they exist.
    if (!global->nl_event || join_group(global, "scan") < 0 || join_group(global, "mlme") < 0) {
        global_free(global);
        return nullptr;
    }
    // The result is ignored on purpose: a kernel without these groups must not make the open fail.
    join_group(global, "regulatory");
    join_group(global, "vendor");
    nl_cb_set(global->cb, NL_CB_SEQ_CHECK, NL_CB_CUSTOM, no_seq_check, nullptr);
    nl_cb_set(global->cb, NL_CB_VALID, NL_CB_CUSTOM, nl80211_process_global_event, global);
    nl_socket_set_buffer_size(global->nl_event, EVENT_RECEIVE_BUFFER, 0);
    // A read with nothing waiting then returns at once and does not hold up the event loop for the
    // receive timeout.
    nl_socket_set_nonblocking(global->nl_event);
    if (eloop_add_read_sock(nl_socket_get_fd(global->nl_event), event_receive, global,
                            global->nl_event) < 0) {
        // Closed and cleared here because the registration failed: global_free would otherwise try
        // to remove a descriptor the loop never took.
        nl80211_socket_close(global->nl_event);
        global->nl_event = nullptr;
        global_free(global);
        return nullptr;
    }
    global->ioctl_sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (global->ioctl_sock < 0) {
        global_free(global);
        return nullptr;
    }
    // Published last, so nl80211_current_global never returns a record that is still being opened.
    current_global = global;
    return global;
}

void global_close(void* priv) {
    if (priv) global_free(static_cast<Nl80211Global*>(priv));
}

} // namespace nl80211_ops

// Rejoining on each open is harmless: a membership or a subscription held already stays.
int nl80211_rejoin_groups(Nl80211Global* global) {
    // A failure does not stop the loop, so the remaining groups are still tried. Unlike in
    // global_open, a missing "regulatory" or "vendor" also yields -1.
    int result = 0;
    for (const char* name : {"scan", "mlme", "regulatory", "vendor"})
        if (join_group(global, name) < 0) result = -1;
    return result;
}
