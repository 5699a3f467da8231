// The GAS query client until it lands: an empty record.
#include "wifi/supplicant/radio/gas_query.h"

#include <new>

struct GasQueryClient {
    SuppIface* iface;
};

GasQueryClient* gas_query_init(SuppIface* iface) {
    return new (std::nothrow) GasQueryClient{iface};
}

void gas_query_deinit(GasQueryClient* gas) {
    delete gas;
}

int gas_client_rx(GasQueryClient*, const uint8_t*, const uint8_t*, const uint8_t*, uint8_t,
                  const uint8_t*, size_t, int) {
    return -1;
}
