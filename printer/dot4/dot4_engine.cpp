// The engine's channels: the records, opening, reading, writing under the credit rules, and
// closing.
#include "printer/dot4/dot4_engine.h"

#include "printer/port/port_daemon.h"
#include "printer/port/ports.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr int HANDLE_BASE = 0x10000;
// A handle runs from 65536 to 98303: the base plus eight slots for each of 4096 generations.
constexpr int HANDLE_GENERATIONS = 0x1000;

// For these selectors open_channel takes the payload sizes from the lower port's block limits
// instead of the channel defaults.
bool is_engine_selector(int selector) {
    return selector == DOT4_SELECT_PRINT;
}

} // namespace

Dot4Engine::Dot4Engine(PeripheralIO* target)
    : PeripheralIO(target ? target->unit : 0, target ? target->port_index : 0, "dot4"),
      m_target(target) {
    kind = PORT_OBJECT_DOT4;
    lower = port_dummy();
    m_channels.make_head();
    // The free records form a stack filled in reverse, so the first channel_alloc pops
    // m_records[0].
    for (int n = 0; n < DOT4_CHANNELS; ++n)
        m_free[n] = &m_records[DOT4_CHANNELS - 1 - n];
    m_free_count = DOT4_CHANNELS;
    link_values[0] = dot4_link_values[0];
    link_values[1] = dot4_link_values[1];
}

// channel_free unlinks each record, which is what ends the loop. The owner check is off because
// the channels may belong to other tasks. The cast relies on link being the first member of
// Dot4Channel.
Dot4Engine::~Dot4Engine() {
    while (!m_channels.empty())
        channel_free(reinterpret_cast<Dot4Channel*>(m_channels.next), false);
}

// Packs generation and record index into one number: record 2 with generation 5 gives 65536 + 5 *
// 8 + 2 = 65578.
int Dot4Engine::handle_of(const Dot4Channel* channel) const {
    int index = int(channel - m_records);
    return HANDLE_BASE + int(channel->generation % HANDLE_GENERATIONS) * DOT4_CHANNELS + index;
}

// Reverses handle_of: 65578 - 65536 = 42, so the index is 42 % 8 = 2 and the generation 42 / 8 =
// 5. A number beyond the handle range yields a generation of 4096 or more, which matches no
// record.
Dot4Channel* Dot4Engine::channel_of_handle(int handle) {
    if (handle < HANDLE_BASE) return nullptr;
    int index = (handle - HANDLE_BASE) % DOT4_CHANNELS;
    uint32_t generation = uint32_t((handle - HANDLE_BASE) / DOT4_CHANNELS);
    Dot4Channel* channel = &m_records[index];
    // The first test rejects a record that is free now, the second a handle from an earlier use of
    // the same record.
    if (channel->valid != channel || channel->generation % HANDLE_GENERATIONS != generation)
        return nullptr;
    return channel;
}

// Only the owning task gets its channel. Ownership can change during a wait, so a caller that has
// waited must look the handle up again, as read does.
Dot4Channel* Dot4Engine::live_channel(int handle) {
    Dot4Channel* channel = channel_of_handle(handle);
    if (!channel || channel->dead || channel->owner != task_current()) return nullptr;
    return channel;
}

int Dot4Engine::channels_in_use() const {
    return DOT4_CHANNELS - m_free_count;
}

Dot4Channel* Dot4Engine::channel_alloc(int psid, int ssid, int owner, int state) {
    if (m_free_count == 0) return nullptr;
    Dot4Channel* channel = m_free[--m_free_count];
    // The counter belongs to the engine, not the record, because rebuilding the record below
    // resets all its fields, the generation included.
    uint32_t generation = ++m_generation;
    channel->~Dot4Channel();
    new (channel) Dot4Channel();
    channel->psid = psid;
    channel->ssid = ssid;
    channel->owner = owner;
    channel->state = state;
    if (lower && lower->kind == PORT_OBJECT_SERIAL)
        channel->max_send = channel->max_receive = DOT4_PAYLOAD_SERIAL;
    channel->generation = generation;
    channel->valid = channel;
    list_append(&m_channels, &channel->link);
    return channel;
}

// Sizes the buffer from max_receive, so the payload limits must be final before the call. Each
// buffer added also raises owed, so the printer is granted credit only as buffers are provided for
// its packets.
bool Dot4Engine::channel_add_buffer(Dot4Channel* channel) {
    if (channel->free_count >= DOT4_FREE_BUFFERS) return false;
    DataBlock block;
    if (!data_block_alloc(&block, channel->max_receive + 1)) return false;
    block.size = channel->max_receive + 1;
    channel->free_buffers[channel->free_count++] = block;
    ++channel->owed;
    return true;
}

// Does nothing for null or for a record already freed. With check_owner set it also leaves alone a
// channel that belongs to another task.
void Dot4Engine::channel_free(Dot4Channel* channel, bool check_owner) {
    if (!channel || channel->valid != channel) return;
    if (check_owner && channel->owner != task_current()) return;
    for (int n = 0; n < channel->free_count; ++n)
        data_block_release(&channel->free_buffers[n]);
    channel->free_count = 0;
    while (channel->queue_count > 0) {
        DataBlock& block = channel->queue[channel->queue_read];
        block.data = block.base; // a partly read block frees its whole buffer
        data_block_release(&block);
        channel->queue_read = (channel->queue_read + 1) % DOT4_QUEUE;
        --channel->queue_count;
    }
    // Another task may be waiting on this channel. The cancel event wakes it, and read and
    // credit_wait then return -1.
    if (channel->owner >= 0 && channel->owner != task_current())
        task_post(channel->owner, EV_CANCEL);
    if (channel == m_print) m_print = nullptr;
    if (channel == m_management) m_management = nullptr;
    if (channel == m_web) m_web = nullptr;
    if (channel == m_transaction) m_transaction = nullptr;
    channel->owner = -1;
    channel->dead = 0;
    channel->state = DOT4_IDLE;
    channel->close_requested = 0;
    // From here on channel_of_handle refuses the old handle, and a second channel_free of this
    // record returns at once.
    channel->valid = nullptr;
    channel->link.unlink();
    m_free[m_free_count++] = channel;
}

Dot4Channel* Dot4Engine::find_by_sockets(int psid, int ssid) {
    return find_if([=](const Dot4Channel* c) { return c->psid == psid && c->ssid == ssid; });
}

Dot4Channel* Dot4Engine::find_by_psid(int psid) {
    return find_if([=](const Dot4Channel* c) { return c->psid == psid; });
}

Dot4Channel* Dot4Engine::find_by_state(int state) {
    return find_if([=](const Dot4Channel* c) { return c->state == state; });
}

// Hands out host ids 128 to 254 in rotation, so a closed id is not reused at once: after 254 the
// counter wraps to 0, giving 128. At most eight channels are listed, so a free id turns up within
// nine tries.
int Dot4Engine::next_host_socket() {
    for (int tries = 0; tries < 127; ++tries) {
        m_next_socket = m_next_socket >= 126 ? 0 : m_next_socket + 1;
        int psid = 128 + m_next_socket;
        if (!find_by_psid(psid)) return psid;
    }
    return 0;
}

// Sockets 1 to 127 stand for themselves. The other selectors map to ids found at attach, except
// the fixed 112. A result of 0 means there is no such service, and open_channel then fails.
int Dot4Engine::selector_socket(int selector) const {
    if (selector >= 1 && selector <= 127) return selector;
    switch (selector) {
    case DOT4_SELECT_MANAGEMENT:
        return m_services.management;
    case DOT4_SELECT_PRINT:
        return m_services.print;
    case DOT4_SELECT_ECHO:
        return m_services.echo;
    case DOT4_SELECT_HP_SCAN:
        return m_services.hp_scan;
    case DOT4_SELECT_EPSON_CTRL:
        return m_services.epson_ctrl;
    case DOT4_SELECT_SOCKET_112:
        return 112;
    case DOT4_SELECT_WEB:
        return m_services.web;
    case DOT4_SELECT_SNMP_P2H:
        return m_services.snmp_p2h;
    case DOT4_SELECT_TRAP_P2H:
        return m_services.trap_p2h;
    default:
        return 0;
    }
}

int Dot4Engine::open_channel(int, intptr_t argument) {
    int selector = int(argument);
    discard_stale_replies();
    if (!connected) return -1;
    int self = task_current();
    if (selector == DOT4_SELECT_PRINT && m_print) {
        if (m_print->owner >= 0) return -1;
        m_print->owner = self;
        // close_channel can leave this channel open without an owner. The next job takes it over
        // here without another open command.
        if (family == FAMILY_HP) return handle_of(m_print);
    }
    if (selector == DOT4_SELECT_MANAGEMENT && m_management) {
        if (m_management->owner >= 0) return -1;
        m_management->owner = self;
        return handle_of(m_management);
    }
    Dot4Channel* channel = channel_alloc(next_host_socket(), 0, self, DOT4_IDLE);
    if (!channel) return -1;
    // The sizes are settled here because channel_add_buffer below allocates by max_receive.
    if (is_engine_selector(selector)) {
        channel->max_send = lower->max_write_block();
        // The printer is never invited to send a packet the back-channel ring cannot hold.
        channel->max_receive = std::min(lower->max_read_block(), BackChannelRing::MAX_UNREAD);
    } else if (selector == DOT4_SELECT_ECHO) {
        channel->max_send = channel->max_receive = DOT4_ECHO_PAYLOAD;
    }
    int socket = selector_socket(selector);
    // Nothing has been sent to the printer yet, so freeing the record is all the cleanup needed.
    if (socket <= 0 || !channel_add_buffer(channel)) {
        channel_free(channel, false);
        return -1;
    }
    channel->ssid = socket;
    // This service uses the same id on both sides, so the host id chosen above is replaced before
    // the open command carries it.
    if (selector == DOT4_SELECT_EPSON_CTRL) channel->psid = socket;
    int result = cmd_open_channel(channel);
    if (result != DOT4_OPEN_OK) {
        channel_free(channel, false);
        return result == DOT4_OPEN_BUSY ? DOT4_HANDLE_BUSY : -1;
    }
    // The test is on the socket, not the selector, so a channel opened by the plain socket number
    // also becomes the print channel if there is none yet.
    if (channel->ssid == m_services.print && !m_print) m_print = channel;
    if (channel->ssid == m_services.management && !m_management) m_management = channel;
    return handle_of(channel);
}

// Returns the bytes copied, 0 on timeout, or -1 when the channel is gone or the wait was
// cancelled. One call takes data from one packet at most.
int Dot4Engine::read(int handle, uint8_t* destination, int capacity, int32_t timeout) {
    Inside inside(this);
    Dot4Channel* channel = live_channel(handle);
    if (!channel) return -1;
    while (channel->queue_count == 0) {
        channel->state = DOT4_IDLE;
        uint32_t fired = task_wait(EV_SOCKET_READABLE | EV_CANCEL, timeout);
        channel->state = DOT4_IDLE;
        if (fired & EV_CANCEL) return -1;
        // The engine may have stopped or the printer closed the channel meanwhile.
        if (live_channel(handle) != channel) return -1;
        // The queue is looked at together with the timeout, so data that arrived just as the time
        // ran out is still returned.
        if (channel->queue_count == 0 && (fired & EV_TIMEOUT)) return 0;
    }
    DataBlock& block = channel->queue[channel->queue_read];
    int count = std::min(capacity, int(block.length));
    if (count > 0) memcpy(destination, block.data, size_t(count));
    // A partly read packet stays at the head of the queue. With 100 bytes and a capacity of 60,
    // the first call returns 60 and leaves 40 for the next.
    block.data += count;
    block.length -= count;
    if (block.length <= 0) {
        // The pointer goes back to the start, so the buffer offers its full size to the next
        // packet.
        block.data = block.base;
        block.length = 0;
        if (channel->free_count < DOT4_FREE_BUFFERS)
            channel->free_buffers[channel->free_count++] = block;
        else
            data_block_release(&block);
        channel->queue_read = (channel->queue_read + 1) % DOT4_QUEUE;
        --channel->queue_count;
        // Only a fully consumed packet earns the printer a new credit. send_packet passes it on in
        // the header of a later packet.
        ++channel->owed;
    }
    return count;
}

bool Dot4Engine::lower_write(DataBlock* block) {
    return lower->write(m_lower_handle, block, m_lower_timeout) == 1;
}

// Returns -1 on cancel or an offline engine, otherwise the current credit, which may still be 0,
// so callers loop. One call asks the printer. If that brings nothing, the following calls wait for
// a message instead of asking again.
int Dot4Engine::credit_wait(Dot4Channel* channel) {
    if (channel->credit_wait) {
        channel->state = DOT4_WAIT_CREDIT;
        uint32_t fired = task_wait(EV_MESSAGE | EV_CANCEL, DOT4_CREDIT_WAIT);
        channel->state = DOT4_IDLE;
        if (fired & EV_CANCEL) return -1;
        // After a silent wait the flag is dropped, so the next call sends a fresh request.
        if (fired & EV_TIMEOUT) channel->credit_wait = 0;
        return channel->credit;
    }
    if (!cmd_credit_request(channel, DOT4_CREDIT_ASKED)) {
        Task* self = task_entry(task_current());
        // The cancel is only looked at here, not consumed. Any other failed request gives 0, and
        // the caller may try again.
        if (!connected || (self && (self->pending & EV_CANCEL))) return -1;
        return 0;
    }
    if (channel->credit < 1) channel->credit_wait = 1;
    return channel->credit;
}

Dot4Engine::Sent Dot4Engine::send_packet(Dot4Channel* channel, DataBlock* block, int32_t offset,
                                         int32_t length, bool last) {
    Dot4Header header;
    header.psid = uint8_t(channel->psid);
    header.ssid = uint8_t(channel->ssid);
    header.length = uint16_t(length + DOT4_HEADER);
    // The header has one byte for credit: with 300 owed, 255 go out now and 45 stay for a later
    // packet.
    int32_t owed = std::min(channel->owed, 255);
    header.credit = uint8_t(owed);
    // The final test on ssid keeps a missing service, whose id is 0, from matching a channel with
    // socket 0.
    header.control =
        family == FAMILY_EPSON && channel->ssid == m_services.epson_ctrl && channel->ssid ? 1 : 0;
    uint8_t* chunk = block->data + offset;

    // A packet leaves in one lower write: in the headroom of a frame-ring block, or copied
    // whole into a stage; only when no stage is free do header and payload leave apart.
    bool headroom =
        last && (block->flags & DB_FRAME_RING) && block->base && chunk - block->base >= DOT4_HEADER;
    DataBlock* stage = nullptr;
    if (!headroom && length + DOT4_HEADER <= DOT4_STAGE_BYTES) stage = dot4_stage_take();
    Dot4Packet* packet = nullptr;
    if (!headroom && !stage)
        while (!(packet = dot4_packet_take()))
            task_yield();
    // Stage or packet is taken before the lock, so a task that yields until a packet is free does
    // not hold up the link.
    sem_take(&m_command_lock, 0);
    // Subtracting instead of clearing keeps any credit that becomes owed while the write is under
    // way.
    channel->owed -= owed;
    Sent sent = Sent::Whole;
    if (headroom) {
        dot4_header_put(chunk - DOT4_HEADER, header);
        // The header goes in front of a copy of the descriptor, so the caller's block still has
        // its own data and length if the write fails.
        DataBlock whole = *block;
        whole.data = chunk - DOT4_HEADER;
        whole.length = length + DOT4_HEADER;
        sent = lower_write(&whole) ? Sent::Whole : Sent::Failed;
    } else if (stage) {
        dot4_header_put(stage->data, header);
        memcpy(stage->data + DOT4_HEADER, chunk, size_t(length));
        stage->length = length + DOT4_HEADER;
        if (!lower_write(stage)) {
            dot4_stage_release(stage);
            sent = Sent::Failed;
        } else if (last) {
            data_block_release(block); // copied: the block is done with
        }
    } else {
        dot4_header_put(packet->bytes, header);
        m_write_guard = 1;
        bool written = lower_write(packet->as_block(DOT4_HEADER));
        if (!written) dot4_packet_release(packet);
        if (written) {
            // Only the block's last packet passes its ownership on: the lower port
            // releases it after the bytes before it have left.
            DataBlock piece = last ? *block : DataBlock{chunk, length, length, chunk, 0};
            piece.data = chunk;
            piece.length = length;
            written = lower_write(&piece);
        }
        m_write_guard = 0;
        sent = written ? Sent::Referencing : Sent::Failed;
    }
    release_turn();
    if (sent == Sent::Failed) {
        // The printer never received this grant, so it is owed again, and no send credit is spent.
        channel->owed += owed;
        return sent;
    }
    --channel->credit;
    return sent;
}

// Splits the block into packets of at most max_send bytes, one credit each: 4000 bytes at 1500
// leave as 1500, 1500 and 1000. Returns 1 once the last packet is handed over, otherwise 0.
int Dot4Engine::write(int handle, DataBlock* block, int32_t timeout) {
    Inside inside(this);
    Dot4Channel* channel = live_channel(handle);
    // Data for a channel that is gone must not count as printed: the job ends aborted.
    if (!channel || !connected) return 0;
    // An empty block goes straight to the lower port, without a header or credit.
    if (block->length <= 0) return lower->write(m_lower_handle, block, m_lower_timeout);
    int32_t offset = 0;
    // Time spent waiting for credit adds up over the whole block, not per packet. A timeout of 0
    // or less sets no limit.
    int32_t waited = 0;
    bool referenced = false; // the lower port holds packets that point into the block
    while (offset < block->length) {
        bool failed = !connected || channel->valid != channel || channel->dead;
        int32_t length = std::min(block->length - offset, channel->max_send);
        while (!failed && channel->credit <= 0) {
            Tick before = ticks_now();
            int result = credit_wait(channel);
            // Unsigned subtraction gives the right interval even when the tick counter wraps
            // between the two readings.
            waited += int32_t(uint32_t(ticks_now()) - uint32_t(before));
            failed = result < 0 || (timeout > 0 && waited >= timeout) || !connected ||
                     channel->valid != channel || channel->dead;
        }
        if (!failed) {
            bool last = offset + length >= block->length;
            Sent sent = send_packet(channel, block, offset, length, last);
            failed = sent == Sent::Failed;
            referenced = referenced || sent == Sent::Referencing;
            // The block has been given away or released by now, so its length must not be read
            // again by the loop condition.
            if (!failed && last) return 1;
        }
        if (failed) {
            if (!referenced) return 0;
            // Packets of this block are with the lower port, which may still read them: it
            // gets the block to release once they have left.
            DataBlock rest = *block;
            rest.length = 0;
            // Once the lower port has accepted the block, the caller's descriptor is emptied so
            // that the buffer is not released twice.
            if (lower->write(m_lower_handle, &rest, m_lower_timeout) == 1) *block = DataBlock{};
            return 0;
        }
        offset += length;
    }
    return 1;
}

void Dot4Engine::close_channel(int handle) {
    Dot4Channel* channel = live_channel(handle);
    if (!connected || !channel) return;
    if (channel == m_print) {
        cmd_credit(channel, 0);
        if (family == FAMILY_HP && lower->kind != PORT_OBJECT_USB) {
            // The channel stays open on the link, and open_channel gives it to the next job.
            channel->owner = -1;
            return;
        }
    }
    // The management channel is likewise only given up by its owner, never closed here.
    if (channel == m_management) {
        channel->owner = -1;
        return;
    }
    cmd_close_channel(channel);
    if (channel == m_print) m_print = nullptr;
    // The close exchange may wait, and the record may change hands meanwhile. The owner check then
    // leaves the new owner's channel alone.
    channel_free(channel, true);
}

// Answers 1 only for writing, with the lower port ready and credit on the print channel. Credit in
// hand is enough for any caller, while the owner may also ask for more.
int Dot4Engine::ready_check(int mode, intptr_t argument) {
    Inside inside(this);
    if (!(mode & HANDLE_WRITE) || !connected || !lower->ready_check(mode, argument) || !m_print)
        return 0;
    if (m_print->credit > 0) return 1;
    // Asking for credit waits: only the task that owns the channel may.
    if (task_current() < 0 || m_print->owner != task_current()) return 0;
    return credit_wait(m_print) > 0 ? 1 : 0;
}
