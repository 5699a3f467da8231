#include "printer/pjl/pjl_parser.h"

#include <memory>
#include <new>

int PJL_Parser::query(int, PortQuery&) {
    return -1;
}

PJL_Parser* pjl_parser_attach(PeripheralIO* port) {
    if (port->pjl_parser) return port->pjl_parser;
    auto* result = new (std::nothrow) PJL_Parser(port);
    if (!result) port_alloc_failed();
    port->helper_add(std::unique_ptr<PortHelper>(result));
    port->pjl_parser = result;
    return result;
}
