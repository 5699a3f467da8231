// The task "Enpc": takes the queued frames, answers each with a whole frame of its own, and
// carries out a restart or factory reset once the reply has gone.
#include "services/enpc/enpc.h"

#include "core/big_endian.h"
#include "core/param_block.h"
#include "core/shutdown.h"
#include "core/task.h"
#include "core/ticks.h"
#include "net/guard/password_guard.h"
#include "net/guard/reply_limit.h"
#include "net/link/frame_ring.h"
#include "net/link/frame_tx.h"
#include "net/link/inet_sum.h"
#include "net/ip/ip_receive.h"
#include "printer/port/ports.h"

#include <cstddef>
#include <cstring>
#include <netinet/in.h>

namespace {

constexpr int IP_HEADER = 20;
constexpr int UDP_HEADER = 8;
constexpr int ETHERTYPE_IPV4 = 0x0800;
constexpr int SEND_WAIT_TICKS = 100;

// The reply packet after the Ethernet header: IPv4 (no options), UDP, ENPC.
uint8_t packet[IP_HEADER + UDP_HEADER + ENPC_REPLY_MAX];

FrameBuffer* buffer_of(const DataBlock& block) {
    return reinterpret_cast<FrameBuffer*>(block.data - offsetof(FrameBuffer, frame));
}

// Waits (yielding) until the task's transmit record is free: false when it stays busy.
FrameTx* free_record() {
    Task* task = task_entry(task_current());
    auto* record = task ? static_cast<FrameTx*>(task->frame_tx) : nullptr;
    if (!record) return nullptr;
    Tick deadline = tick_add(ticks_now(), SEND_WAIT_TICKS);
    while (record->busy) {
        if (tick_reached(ticks_now(), deadline)) return nullptr;
        task_wait(EV_FRAME_SENT, 1);
    }
    frame_tx_reset(record);
    return record;
}

// Answers one queued frame; what must follow the reply.
EnpcAction answer(FrameBuffer* buffer) {
    const uint8_t* ip = buffer->ip_header;
    const uint8_t* udp = buffer->udp_header;
    const uint8_t* payload = udp + UDP_HEADER;
    int available = int(buffer->frame + buffer->length - payload);
    int udp_data = int(udp[4] << 8 | udp[5]) - UDP_HEADER;
    int length = udp_data < available ? udp_data : available;
    EnpcPeer peer{};
    memcpy(&peer.address, ip + 12, 4);
    memcpy(peer.mac, buffer->frame + 6, 6);
    FrameTx* record = free_record();
    if (!record || length < 0) return EnpcAction::None;
    uint8_t* reply = packet + IP_HEADER + UDP_HEADER;
    EnpcAction action = EnpcAction::None;
    int reply_length = enpc_request_handle(payload, length, peer, reply, &action);
    if (reply_length == 0) return EnpcAction::None;
    // The request was taken; its reply only while the requester's address has its share.
    if (!reply_allowed_ipv4(peer.address)) return action;

    // The request's IPv4 header without its options, addresses swapped.
    uint8_t* header = packet;
    memcpy(header, ip, IP_HEADER);
    header[0] = 0x45;
    int total = IP_HEADER + UDP_HEADER + reply_length;
    put16(header + 2, uint32_t(total));
    put16(header + 4, uint32_t(ticks_now()) & 0xFFFF);
    header[8] = 64;
    header[9] = IPPROTO_UDP;
    memcpy(header + 16, ip + 12, 4);
    memcpy(header + 12, &param_block.ip_addr, 4);
    header[10] = header[11] = 0;
    put16(header + 10, uint32_t(~inet_fold(inet_sum(header, IP_HEADER)) & 0xFFFF));
    uint8_t* reply_udp = packet + IP_HEADER;
    put16(reply_udp, ENPC_UDP_PORT);
    memcpy(reply_udp + 2, udp, 2);
    put16(reply_udp + 4, uint32_t(UDP_HEADER + reply_length));
    reply_udp[6] = reply_udp[7] = 0;
    frame_tx_push(record, packet, total);
    frame_tx_send(record, buffer->frame + 6, ETHERTYPE_IPV4);
    return action;
}

} // namespace

int enpc_packet_deliver(FrameBuffer* buffer, const uint8_t* payload, int length) {
    int task = task_find_psocket(ENPC_PACKET_TYPE, ENPC_PACKET_KEY);
    if (task < 0) return 1;
    if (enpc_password_request(payload, length)) {
        sockaddr_in sender{};
        sender.sin_family = AF_INET;
        memcpy(&sender.sin_addr, buffer->ip_header + 12, 4);
        if (guard_holds(guard_source(reinterpret_cast<const sockaddr*>(&sender)))) return 1;
    }
    DataBlock block;
    block.data = buffer->frame;
    block.length = buffer->length;
    block.size = buffer->length;
    block.flags = DB_FRAME_RING;
    return task_queue_put(task, &block) ? 0 : 1;
}

void enpc_task(intptr_t, intptr_t) {
    // The service table's socket only holds the port: requests come through the frame hook.
    task_set_psocket(ENPC_PACKET_TYPE, ENPC_PACKET_KEY);
    enpc_lock_reset();
    for (;;) {
        task_wait(EV_QUEUE, 0);
        // An EPSON printer that is attached: a port keeps its device ID a while after.
        int port = epson_port_find();
        bool printer = port >= 0 && port_connected(port);
        DataBlock block;
        while (task_queue_get(&block)) {
            EnpcAction action = printer ? answer(buffer_of(block)) : EnpcAction::None;
            data_block_release(&block);
            // The reply leaves before the device goes down.
            if (action != EnpcAction::None) free_record();
            if (action == EnpcAction::Restart) settings_save_restart(SETTINGS_RESTART, 0);
            if (action == EnpcAction::FactoryReset) settings_save_restart(SETTINGS_FACTORY_RESET, 0);
        }
    }
}
