/*
 * Quotes the data of a TBCP job on its way out and decodes what the printer sends back.
 * port_filters_attach prepares the port's state, installs a decoder and writes the switch-on
 * sequence; process_received then replaces each received block by its decoded form;
 * port_filters_detach writes the switch-off sequence and removes the decoder. Both need the print
 * channel open, since they write through its handle. The parse state lives in tbcp_states, not in
 * the decoder, so a sequence may be split over blocks.
 */
#include "printer/port/tbcp.h"

#include "printer/port/ports.h"

#include <cstdlib>
#include <cstring>
#include <new>

TbcpState tbcp_states[8];

namespace {

constexpr uint8_t QUOTE = 0x01;
constexpr uint8_t END_OF_JOB = 0x04;
constexpr uint8_t ESC = 0x1B;

// The protocol switches: UEL, 0x01 and "M" enters TBCP; the UEL alone leaves it.
constexpr uint8_t TBCP_ON[] = {0x1B, '%', '-', '1', '2', '3', '4', '5', 'X', 0x01, 'M'};
constexpr uint8_t TBCP_OFF[] = {0x1B, '%', '-', '1', '2', '3', '4', '5', 'X'};

// None of these bytes has bit 0x40 set, which is why OR 0x40 can be undone by clearing it: 0x1B
// becomes 0x5B and back.
bool quoted(uint8_t byte) {
    switch (byte) {
    case 0x01:
    case 0x03:
    case 0x04:
    case 0x05:
    case 0x11:
    case 0x13:
    case 0x14:
    case 0x1B:
    case 0x1C:
        return true;
    default:
        return false;
    }
}

// Writes one of the switch sequences on the print channel. The bytes are static: whoever
// releases the descriptor finds no ownership flag and frees nothing.
void write_switch(int n, const uint8_t* bytes, int length) {
    DataBlock block{const_cast<uint8_t*>(bytes), length, length, const_cast<uint8_t*>(bytes), 0};
    port_active(n)->write(channel_handles[n], &block, 0);
}

void remove_decoders(PeripheralIO* port, int n) {
    // Searches afresh after each removal, because removing a helper changes the list the inner
    // loop walks. A refused removal ends the loop, which would otherwise find the same decoder
    // forever.
    for (;;) {
        PortHelper* found = nullptr;
        for (const auto& helper : port->helpers())
            if (helper->kind() == PortHelper::Kind::Tbcp &&
                static_cast<TbcpDecoder*>(helper.get())->port_index() == n)
                found = helper.get();
        if (!found || !port->helper_remove(found)) return;
    }
}

// The decoder's output: at most the input and a held UEL prefix, so twice the input plus a
// margin always suffices; it still grows rather than overrun.
class Output {
public:
    explicit Output(size_t capacity)
        : m_data(static_cast<uint8_t*>(malloc(capacity))), m_capacity(capacity) {}
    ~Output() { free(m_data); }
    bool ok() const { return m_data != nullptr; }
    void put(uint8_t byte) {
        if (!m_data) return;
        if (m_length == m_capacity) {
            auto* grown = static_cast<uint8_t*>(realloc(m_data, m_capacity * 2));
            if (!grown) {
                free(m_data);
                // Later calls of put now do nothing and ok() turns false, so a run of output needs
                // only one check at its end.
                m_data = nullptr;
                return;
            }
            m_data = grown;
            m_capacity *= 2;
        }
        m_data[m_length++] = byte;
    }
    // Hands the buffer to the block as a heap block.
    void give(DataBlock* block) {
        block->data = block->base = m_data;
        block->length = int32_t(m_length);
        block->size = int32_t(m_capacity);
        block->flags = DB_HEAP;
        // The block owns the buffer from here on; the destructor must not free it as well.
        m_data = nullptr;
    }

private:
    uint8_t* m_data;
    size_t m_capacity;
    size_t m_length = 0;
};

} // namespace

void tbcp_reset() {
    for (TbcpState& state : tbcp_states)
        state = TbcpState{};
}

DataBlock tbcp_quote(const DataBlock& block) {
    DataBlock copy;
    int32_t length = block.length > 0 ? block.length : 0;
    // Room for the worst case, every byte quoted: three 0x04 become six bytes. A negative length
    // counts as empty.
    if (!data_block_alloc(&copy, length * 2)) return DataBlock{};
    for (int32_t i = 0; i < length; ++i) {
        uint8_t byte = block.data[i];
        if (quoted(byte)) {
            copy.data[copy.length++] = QUOTE;
            copy.data[copy.length++] = byte | 0x40;
        } else {
            copy.data[copy.length++] = byte;
        }
    }
    return copy;
}

void TbcpDecoder::process_received(DataBlock* block) {
    if (!block->data || block->length <= 0 || m_port_index < 0 || m_port_index >= 8) return;
    // At most eight UEL bytes can be held from earlier blocks: a one-byte block that breaks such a
    // match puts out 9 bytes, and 18 are reserved.
    Output output(size_t(block->length) * 2 + 16);
    if (!output.ok()) return;
    TbcpState& state = tbcp_states[m_port_index];
    for (int32_t i = 0; i < block->length; ++i) {
        uint8_t byte = block->data[i];
        if (byte == ESC) {
            state.uel_match = 1;
        } else if (state.uel_match > 0) {
            if (byte == uint8_t(UEL[state.uel_match])) {
                if (++state.uel_match == UEL_LENGTH) {
                    state.uel_match = 0;
                    state.mode = TbcpState::UEL_SEEN;
                }
            } else {
                // The held bytes were data after all. They equal the start of the UEL, so the
                // count alone is enough to put them out again.
                for (int k = 0; k < state.uel_match; ++k)
                    output.put(uint8_t(UEL[k]));
                output.put(byte);
                state.uel_match = 0;
            }
        } else if (byte == QUOTE) {
            // Only noted: the next byte decides what it meant, and that byte may come in a later
            // block.
            state.quote_pending = 1;
        } else if (byte == END_OF_JOB) {
            task_post(port_states[m_port_index].owner_task, EV_TBCP_END);
        } else if (state.mode == TbcpState::UEL_SEEN) {
            if (byte == 'M') {
                state.mode = TbcpState::TBCP;
            } else {
                state.mode = TbcpState::PLAIN;
                // The held 0x01 was no part of a switch, so it goes out as data: UEL, 0x01, Q
                // gives 0x01, Q.
                if (state.quote_pending) output.put(QUOTE);
                output.put(byte);
            }
            state.quote_pending = 0;
        } else {
            // Undoes the quoting: 0x01 0x44 arrives and 0x04 goes out.
            output.put(state.quote_pending ? uint8_t(byte & 0xBF) : byte);
            state.quote_pending = 0;
        }
    }
    if (!output.ok()) return;
    // The old buffer is released only now that the input has been read and the output is complete;
    // give then overwrites the descriptor that release needs.
    data_block_release(block);
    output.give(block);
}

int port_filters_attach(int n) {
    if (n < 0 || n >= PORT_SLOTS || !(port_states[n].flags & PORT_FLAG_TBCP)) return 1;
    tbcp_states[n].mode = TbcpState::UEL_SEEN;
    PeripheralIO* port = port_active(n);
    // One decoder per port: a second one would decode what the first already decoded.
    remove_decoders(port, n);
    // Attached before the switch goes out, so that whatever the printer answers already passes
    // through the decoder.
    auto* decoder = new (std::nothrow) TbcpDecoder(n);
    if (decoder) port->helper_add(std::unique_ptr<PortHelper>(decoder));
    write_switch(n, TBCP_ON, int(sizeof TBCP_ON));
    return 1;
}

int port_filters_detach(int n) {
    if (n < 0 || n >= PORT_SLOTS || !(port_states[n].flags & PORT_FLAG_TBCP)) return 1;
    write_switch(n, TBCP_OFF, int(sizeof TBCP_OFF));
    remove_decoders(port_active(n), n);
    return 1;
}
