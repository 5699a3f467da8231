// TBCP, the Tagged Binary Communications Protocol of PostScript printers: for a job with
// the TBCP flag the printer is switched into TBCP at the start, every control byte of the
// job's data is quoted, a decoder on the port removes the quoting from what the printer
// sends back and reports its end-of-job marks, and the printer is switched back at the end.
#pragma once

#include "core/data_block.h"
#include "printer/port/peripheral_io.h"

#include <cstdint>

// The universal exit language sequence, ESC "%-12345X".
constexpr char UEL[] = "\033%-12345X";
constexpr int UEL_LENGTH = 9;

// Decoder state of one physical port; it persists across jobs.
struct TbcpState {
    enum Mode : uint8_t { PLAIN = 0, UEL_SEEN = 1, TBCP = 2 };
    uint8_t mode = PLAIN;
    uint8_t uel_match = 0; // bytes of the UEL matched so far
    uint8_t quote_pending = 0;
};

// The per-port decoder state (index = port index).
extern TbcpState tbcp_states[8];

// Resets every port's decoder state (start-up, tests).
void tbcp_reset();

// A heap copy of the block's data with every quoted byte (0x01 0x03 0x04 0x05 0x11 0x13
// 0x14 0x1B 0x1C) sent as 0x01 and the byte OR 0x40. The copy is a plain heap block (flag
// 0x20 only), the caller's block is untouched; a copy whose allocation failed has no data.
DataBlock tbcp_quote(const DataBlock& block);

// Removes the quoting from data a TBCP printer sends and posts EV_TBCP_END to the owner of
// the port for each end-of-job mark.
class TbcpDecoder final : public PortHelper {
public:
    explicit TbcpDecoder(int port_index) : m_port_index(port_index) {}
    Kind kind() const override { return Kind::Tbcp; }
    void process_received(DataBlock* block) override;
    int port_index() const { return m_port_index; }

private:
    int m_port_index;
};

// At the claim of a TBCP job on port n: the decoder state enters UEL mode, one decoder is
// attached to the active port and the printer is switched into TBCP on the open channel.
// Without the TBCP flag nothing happens. Returns 1.
int port_filters_attach(int n);

// At the end of a TBCP job: switches the printer back and removes the job's decoder.
int port_filters_detach(int n);
