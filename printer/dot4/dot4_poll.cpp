// The receive poll: once per main-loop pass the engine answers the printer's close
// requests, grants owed credit, and takes at most one whole packet from the lower port's
// back-channel ring: data for a channel, a reply for the task waiting on it, or a command
// of the printer, which it answers at once.
#include "printer/dot4/dot4_engine.h"

#include "printer/pjl/pjl_parser.h"
#include "printer/port/port_daemon.h"
#include "printer/port/ports.h"

#include <algorithm>
#include <cstdio>

namespace {

// The shortest printer command the engine takes, by code (payload bytes).
int command_minimum(uint8_t code) {
    // The minimum covers each byte the handlers read without a check of their own: an open request
    // reads 16-bit values at payload + 3 and payload + 5, so it needs bytes 0 to 6, which makes 7.
    switch (code) {
    case DOT4_OPEN_CHANNEL:
        return 7;
    case DOT4_CLOSE_CHANNEL:
    case DOT4_CREDIT_REQUEST:
        return 3;
    case DOT4_CREDIT:
        return 5;
    default:
        return 1;
    }
}

// Takes the code with bit 7 already removed. Codes 0 to 5 and 7 to 0x0A pass; 6 and everything
// above 0x0A, the Error code 0x7F included, do not.
bool known_reply(uint8_t command) {
    return command <= DOT4_CREDIT_REQUEST + 1 || (command >= 7 && command <= DOT4_GET_SERVICE_NAME);
}

} // namespace

void Dot4Engine::poll() {
    lower->poll();
    // The difference is taken unsigned and then read as signed, so it stays right when the tick
    // count wraps: from 0xFFFFFFF0 to 0x10 it is 32 ticks.
    if (m_grant_pending &&
        int32_t(uint32_t(ticks_now()) - uint32_t(m_grant_time)) > command_timeout) {
        set_link_error(DOT4_ERROR_GRANT_LOST);
        m_grant_pending = 0;
        // poll_grants took the command turn for this grant. As no reply came to give it back in
        // poll_reply, it is given back here.
        release_turn();
        return;
    }
    if (m_write_guard || !connected || lower == port_dummy()) return;
    int handle = lower->open_channel(HANDLE_READ | HANDLE_WRITE, 0);
    if (handle <= 0) return;
    // poll_data and poll_transaction read through this handle, which is good only until the close
    // at the end of the pass.
    m_pass_handle = handle;
    // A close answered or a grant sent uses up the pass; incoming bytes then wait in the ring for
    // the next one.
    if (!poll_closes() && !poll_grants()) {
        // m_header holds a header whose payload has not fully arrived, and length 0 means none is
        // held. The header is thus read once, and the payload may take several passes to come in.
        if (m_header.length == 0 && lower->rx_ring.unread() >= DOT4_HEADER) {
            uint8_t bytes[DOT4_HEADER];
            lower->read(handle, bytes, DOT4_HEADER);
            m_header = dot4_header_get(bytes);
            // A length that no packet can have, or one the ring could never hold, would stall
            // the poll for good.
            int minimum = m_header.psid == 0 ? DOT4_HEADER + 1 : DOT4_HEADER;
            // Packets with psid 0 carry commands and replies and need at least the code byte, so 7
            // to 70 bytes are taken. A data packet may be 6 bytes long, a bare header that brings
            // credit.
            int maximum = m_header.psid == 0 ? DOT4_TRANSACTION_MAX
                                             : DOT4_HEADER + BackChannelRing::MAX_UNREAD;
            if (m_header.length < minimum || m_header.length > maximum) {
                set_link_error(DOT4_ERROR_MALFORMED);
                m_header = Dot4Header{};
            }
        }
        // This is -6 when no header is held, hence the test of the length before it is compared
        // with the ring.
        int rest = m_header.length - DOT4_HEADER;
        if (m_header.length != 0 && lower->rx_ring.unread() >= rest) {
            Dot4Header header = m_header;
            // Cleared before the packet is handled, so the next pass reads a new header even when
            // the handler gives up early.
            m_header = Dot4Header{};
            if (header.psid != 0)
                poll_data(header, rest);
            else
                poll_transaction(header, rest);
        }
    }
    lower->close_channel(handle);
    m_pass_handle = -1;
    // An error noted during the pass ends the connection only here, after the lower port has been
    // closed.
    if (m_link_error) connected = 0;
}

bool Dot4Engine::poll_closes() {
    for (Node* node = m_channels.next; node != &m_channels; node = node->next) {
        auto* channel = reinterpret_cast<Dot4Channel*>(node);
        // A channel that still waits for a reply or for credit keeps its request until it is idle
        // again.
        if (!channel->close_requested || channel->state != DOT4_IDLE) continue;
        // The owner reads what is queued first, when it is waiting for it.
        if (!channel->dead && channel->queue_count > 0 &&
            task_waits_for(channel->owner, EV_SOCKET_READABLE)) {
            task_post(channel->owner, EV_SOCKET_READABLE);
            continue;
        }
        reply_close_channel(0, channel->psid, channel->ssid);
        channel_free(channel, false);
        // The walk cannot go on, since node belongs to the channel just freed.
        return true;
    }
    return false;
}

bool Dot4Engine::poll_grants() {
    for (Node* node = m_channels.next; node != &m_channels; node = node->next) {
        auto* channel = reinterpret_cast<Dot4Channel*>(node);
        if (channel->psid == 0 || !channel->grant_due || channel->owed <= 0) continue;
        // Another command is under way. No other channel could send either, so the walk ends.
        if (m_command_lock.count != 0) return false;
        // After a successful send the count stays up until a reply arrives or poll gives the grant
        // up.
        ++m_command_lock.count;
        if (!send_credit(channel->psid, channel->ssid, channel->owed)) {
            --m_command_lock.count; // the pool is empty: the next pass tries again
            return false;
        }
        m_grant_pending = 1;
        m_grant_time = ticks_now();
        // Cleared only after the send succeeded, so a failed attempt loses no credit.
        channel->grant_due = 0;
        channel->owed = 0;
        return true;
    }
    return false;
}

void Dot4Engine::poll_data(const Dot4Header& header, int rest) {
    Dot4Channel* channel = find_by_sockets(header.psid, header.ssid);
    if (!channel) {
        set_link_error(DOT4_ERROR_NO_CHANNEL);
        send_error(DOT4_ERROR_NO_CHANNEL, header.psid, header.ssid);
        // The payload was not read, and its bytes would be taken for the next header.
        if (rest > 0) set_link_error(DOT4_ERROR_MALFORMED);
        return;
    }
    channel->credit += header.credit;
    // A task that ran out of credit is waiting in this state; it is made idle and woken to go on
    // sending.
    if (channel->credit > 0 && channel->state == DOT4_WAIT_CREDIT) {
        channel->state = DOT4_IDLE;
        task_post(channel->owner, EV_MESSAGE);
    }
    if (rest == 0) return; // a packet that only grants credit
    if (channel->free_count == 0) {
        channel->grant_due = 1;
        set_link_error(DOT4_ERROR_NO_BUFFER);
        send_error(DOT4_ERROR_NO_BUFFER, header.psid, header.ssid);
        set_link_error(DOT4_ERROR_MALFORMED);
        return;
    }
    // The descriptor moves by value: it leaves the free list here and goes either into the
    // channel's queue or back to the free list, so each buffer is in one place at a time.
    DataBlock buffer = channel->free_buffers[--channel->free_count];
    if (channel->free_count == 0) channel->grant_due = 1;
    // One byte is held back for the zero that print data gets below: a buffer of 512 bytes takes
    // at most 511 of payload.
    int count = std::min(rest, int(buffer.size) - 1);
    lower->read(m_pass_handle, buffer.data, count);
    buffer.length = count;
    if (channel == m_print) {
        buffer.data[count] = '\0';
        deliver_print_data(channel, &buffer, count);
        // The data has been passed on, so the buffer is free again at once and the printer is owed
        // one more credit for it.
        buffer.length = 0;
        channel->free_buffers[channel->free_count++] = buffer;
        ++channel->owed;
    } else if (channel->owner >= 0) {
        // The buffer now belongs to the queue, so no credit is owed for it yet. queue_write runs
        // in a circle of DOT4_QUEUE entries.
        channel->queue[channel->queue_write] = buffer;
        channel->queue_write = (channel->queue_write + 1) % DOT4_QUEUE;
        ++channel->queue_count;
        task_post(channel->owner, EV_SOCKET_READABLE);
    } else {
        // Nobody owns the channel: the data is dropped, but the buffer and its credit are still
        // given back.
        buffer.length = 0;
        channel->free_buffers[channel->free_count++] = buffer;
        ++channel->owed;
    }
    // What did not fit is still in the ring: a rest of 600 with a 512-byte buffer leaves 89 bytes
    // that would be read as a header.
    if (rest > count) set_link_error(DOT4_ERROR_MALFORMED);
}

void Dot4Engine::deliver_print_data(Dot4Channel* channel, DataBlock* buffer, int count) {
    if (channel->owner < 0) {
        // No job holds the printer: what it says is for the PJL parser.
        if (!pjl_parser) return;
        // The view borrows the channel's buffer, which poll_data puts back on the free list
        // afterwards, so the bytes are good only during the call.
        DataBlock view{buffer->data, count, count, buffer->data, 0};
        pjl_parser->process_received(&view);
        data_block_release(&view);
        return;
    }
    rx_ring.put(buffer->data, count);
    publish_received(channel->owner);
}

void Dot4Engine::poll_transaction(const Dot4Header& header, int rest) {
    uint8_t payload[DOT4_TRANSACTION_MAX];
    // poll admits lengths of 7 to 70 here, so rest is 1 to 64: payload[0] exists and the whole
    // payload fits.
    int count = std::min(rest, DOT4_TRANSACTION_MAX - DOT4_HEADER);
    if (lower->read(m_pass_handle, payload, count) != count) {
        set_link_error(DOT4_ERROR_MALFORMED);
        return;
    }
    uint8_t code = payload[0];
    // Only commands are held to a minimum. A reply may be short; byte_at tells its reader which
    // bytes are absent.
    if (!(code & DOT4_REPLY) && count < command_minimum(code)) {
        set_link_error(DOT4_ERROR_MALFORMED);
        return;
    }
    Dot4Channel* channel = find_channel(header, payload, count);
    // An open request may create its channel, and a credit reply without one must still reach
    // poll_reply to end a pending grant. For the other codes channel is not null from here on, and
    // the cases below rely on that.
    if (!channel && code != DOT4_OPEN_CHANNEL && code != (DOT4_CREDIT | DOT4_REPLY)) {
        set_link_error(DOT4_ERROR_NO_CHANNEL);
        send_error(DOT4_ERROR_NO_CHANNEL, header.psid, header.ssid);
        return;
    }
    if (code & DOT4_REPLY) {
        poll_reply(channel, header, payload, count);
        return;
    }
    switch (code) {
    case DOT4_INIT:
        reply_init();
        break;
    case DOT4_OPEN_CHANNEL:
        poll_open_request(channel, payload, count);
        break;
    case DOT4_CLOSE_CHANNEL:
        poll_close_request(channel, payload, count);
        break;
    case DOT4_CREDIT:
        channel->credit += dot4_get16(payload + 3);
        if (channel->state == DOT4_WAIT_CREDIT) {
            channel->state = DOT4_IDLE;
            task_post(channel->owner, EV_MESSAGE);
        }
        task_post(channel->owner, EV_PORT_DATA);
        reply_credit(payload[1], payload[2]);
        break;
    case DOT4_CREDIT_REQUEST:
        // The reply hands over all owed credit. When there was none, grant_due makes poll_grants
        // send it as soon as a buffer comes free.
        reply_credit_request(payload[1], payload[2], channel->owed);
        if (channel->owed == 0) channel->grant_due = 1;
        channel->owed = 0;
        break;
    case DOT4_EXIT:
        // The reply goes out before connected falls, as poll does no more packet work after that.
        reply_exit();
        connected = 0;
        lower->dot4_active = 1;
        task_post(port_daemon_task_id(), EV_TIMEOUT);
        break;
    case DOT4_ERROR:
        set_link_error(error_code(header, payload, count));
        break;
    default:
        fprintf(stderr, "%s: unsupported peripheral request:%d rest:%d\n", "poll", code, rest);
        break;
    }
}

void Dot4Engine::poll_reply(Dot4Channel* channel, const Dot4Header& header, const uint8_t* payload,
                            int length) {
    uint8_t command = payload[0] & 0x7F;
    Dot4Packet* packet = dot4_packet_take();
    if (packet) {
        // The full length is kept although the copy is cut: of a 70-byte packet 48 payload bytes
        // are stored and the last 16 dropped.
        packet->length = header.length;
        dot4_header_put(packet->bytes, header);
        std::copy_n(payload, std::min(length, DOT4_REPLY_KEPT), packet->bytes + DOT4_HEADER);
    } else {
        set_link_error(DOT4_ERROR_POOL_EMPTY);
    }
    if (!known_reply(command)) {
        dot4_packet_release(packet);
        set_link_error(DOT4_ERROR_BAD_REPLY);
        return;
    }
    // While a task waits for a reply, the channel's state is the code of the command it sent. The
    // message hands the record over to that task, which has to release it; in the other case it is
    // released here.
    if (packet && channel && channel->state == command && channel->owner >= 0) {
        msg_send(channel->owner, 3, reinterpret_cast<intptr_t>(packet));
        channel->state = DOT4_IDLE;
    } else {
        dot4_packet_release(packet);
    }
    // A grant is sent only when no other command is under way, so a reply that arrives while one
    // is pending is taken as its answer. This also runs when the pool was empty, or the turn would
    // stay taken.
    if (m_grant_pending) {
        m_grant_pending = 0;
        release_turn();
    }
}

void Dot4Engine::poll_open_request(Dot4Channel* channel, const uint8_t* payload, int) {
    int psid = payload[1];
    int ssid = payload[2];
    if (psid == 0 || ssid == 0) {
        reply_open_channel(9, psid, ssid, nullptr);
        return;
    }
    // The printer states whole packet sizes, while the channel counts payload: 1024 gives 1018. A
    // size below 6 turns negative and is refused below.
    int send_size = dot4_get16(payload + 3) - DOT4_HEADER;
    int receive_size = dot4_get16(payload + 5) - DOT4_HEADER;
    // Remembered so that a refusal frees only a channel made here, not one that a task is already
    // waiting on.
    bool allocated_here = !channel;
    if (!channel) channel = channel_alloc(psid, ssid, -1, DOT4_WAIT_PEER_OPEN);
    // Packet sizes without room for a payload are refused: no write could ever end.
    if (!channel || channel->state != DOT4_WAIT_PEER_OPEN || send_size < 1 || receive_size < 1) {
        if (channel && allocated_here) {
            channel_free(channel, false);
            channel = nullptr;
        }
        reply_open_channel(4, psid, ssid, channel);
        return;
    }
    // Only socket 7 gets a task made for it. Any other socket needs a channel whose owner already
    // waits for the printer to open it, or the request is refused with 9.
    if (channel->owner < 0 && psid == 7)
        channel->owner =
            task_create(dot4_echo_task, 2048, reinterpret_cast<intptr_t>(this), 0, "dot4echo");
    if (channel->owner < 0) {
        channel_free(channel, false);
        reply_open_channel(9, psid, ssid, nullptr);
        return;
    }
    channel->psid = psid;
    channel->ssid = ssid;
    // The sizes can only shrink: with max_send at 1000, an offer of 1018 leaves 1000 and one of
    // 506 gives 506.
    channel->max_send = std::min(channel->max_send, send_size);
    channel->max_receive = std::min(channel->max_receive, receive_size);
    msg_send(channel->owner, 4, handle_of(channel));
    channel->state = DOT4_IDLE;
    reply_open_channel(0, psid, ssid, channel);
}

void Dot4Engine::poll_close_request(Dot4Channel* channel, const uint8_t* payload, int) {
    int psid = payload[1];
    int ssid = payload[2];
    if (psid == 0 || ssid == 0) {
        reply_close_channel(3, psid, ssid);
        return;
    }
    // Closes at once when nothing is left to read or nobody is there to read it. Otherwise the
    // request is only noted, and poll_closes answers it in a later pass.
    if (channel->state == DOT4_IDLE && (channel->queue_count == 0 || channel->owner < 0)) {
        reply_close_channel(0, channel->psid, channel->ssid);
        channel_free(channel, false);
        return;
    }
    channel->close_requested = 1;
}
