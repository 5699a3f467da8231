// The PJL client of a printer port. The status parser itself comes later; what exists now
// marks a port as speaking PJL, which the job framing uses to wrap every job in a PJL job.
#pragma once

#include "printer/port/peripheral_io.h"

class PJL_Parser final : public PortHelper {
public:
    explicit PJL_Parser(PeripheralIO* port) : m_port(port) {}
    Kind kind() const override { return Kind::Pjl; }

    // 0 when the parser answered the query, -1 to let the port answer it.
    int query(int code, PortQuery& argument);
    // The printer's serial number as read by PJL; "" until read.
    const char* serial() const { return m_serial; }
    PeripheralIO* port() const { return m_port; }

private:
    PeripheralIO* m_port;
    char m_serial[32] = {};
};

// Attaches a PJL parser to the port (one at most; it also becomes one of its helpers).
// Returns the parser.
PJL_Parser* pjl_parser_attach(PeripheralIO* port);
