// Radio works until they land: none is ever queued.
#include "wifi/supplicant/scan/radio_work.h"

void radio_work_remove_all(SuppIface*, const char*, int) {}

void radio_work_finish(RadioWork*) {}

void radio_work_run_next(void*, void*) {}
