// Fuzz support: the configuration of a printer's engine on the social channels, with device
// address 02:00:00:00:00:0a, as the fuzz targets of frame reception start from.
#pragma once

#include "wifi/p2p/p2p_engine_record.h"

#include <cstring>

inline P2pEngineConfig p2pfuzz_printer_config() {
    static char name[] = "printer";
    P2pEngineConfig cfg{};
    memcpy(cfg.country, "XX\x04", 3);
    cfg.reg_class = 81;
    cfg.channel = 6;
    cfg.op_reg_class = 81;
    cfg.op_channel = 1;
    cfg.channels.reg_classes = 1;
    cfg.channels.reg_class[0] = {81, {1, 6, 11}, 3};
    const uint8_t own[6] = {0x02, 0, 0, 0, 0, 0x0a};
    memcpy(cfg.dev_addr, own, 6);
    cfg.dev_name = name;
    cfg.config_methods = 0x1188;
    cfg.max_peers = 10;
    cfg.passphrase_len = 8;
    return cfg;
}
