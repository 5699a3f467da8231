// Off-channel Action frames until they land: none pending.
#include "wifi/supplicant/radio/offchannel.h"

void offchannel_deinit(SuppIface*) {}

void offchan_tx_status(SuppIface*, unsigned int, const uint8_t*, const uint8_t*, size_t,
                       OffchanTxResult) {}

const uint8_t* offchan_tx_pending_dst(SuppIface*) {
    return nullptr;
}

void offchan_roc_started(SuppIface*, unsigned int, unsigned int) {}

void offchan_roc_ended(SuppIface*, unsigned int) {}
