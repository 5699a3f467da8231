// Off-channel Action frames until they land: none pending.
#include "wifi/supplicant/offchannel.h"

void offchannel_deinit(SuppIface*) {}
