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
