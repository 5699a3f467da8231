// Fuzzes the search for Basic credentials in the bytes of a request received so far: any
// bytes, searched into a small and a large buffer; what is found is a NUL-terminated word
// without blanks or line ends that fits.
#include "net/http/basic_auth.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the input's size, so that a read past its end is caught.
    std::unique_ptr<char[]> bytes(new char[size ? size : 1]);
    if (size) memcpy(bytes.get(), data, size);
    for (size_t capacity : {size_t(1), size_t(9), size_t(256)}) {
        std::unique_ptr<char[]> out(new char[capacity]);
        int found = basic_credentials_find(bytes.get(), size, out.get(), capacity);
        size_t length = strnlen(out.get(), capacity);
        if (length == capacity) abort();
        if (!found && length != 0) abort();
        if (found && length == 0) abort();
        for (size_t i = 0; i < length; ++i)
            if (strchr(" \t\r\n", out[i])) abort();
    }
    return 0;
}
