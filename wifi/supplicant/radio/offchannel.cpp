// Off-channel Action frames until they land: none pending.
#include "wifi/supplicant/radio/offchannel.h"

void offchannel_deinit(SuppIface*) {}
