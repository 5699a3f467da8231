// Fuzz target: the EPSON status reader's reply finder over any bytes, in both modes: a reply
// it finds lies within the bytes given.
#include "printer/port/epson_status.h"

#include <initializer_list>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int length = size > size_t(EPSON_COLLECT_SIZE) ? EPSON_COLLECT_SIZE : int(size);
    for (int mode : {EPSON_MODE_BDC, EPSON_MODE_EJL}) {
        int start = -1;
        int end = -1;
        if (epson_reply_find(mode, data, length, &start, &end) &&
            (start < 0 || end <= start || end > length))
            __builtin_trap();
    }
    return 0;
}
