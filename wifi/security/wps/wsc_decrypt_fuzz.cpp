// Fuzz target: the Encrypted Settings cipher and the checks of the decrypted list. The
// input is the attribute's value under a fixed KeyWrapKey.
#include "wifi/helpers/byte_buffer.h"
#include "wifi/security/wps/attr/wsc_attrs.h"
#include "wifi/security/wps/wsc_common.h"
#include "wifi/security/wps/wsc_keys.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WscRun run{};
    memset(run.keywrapkey, 0x22, sizeof run.keywrapkey);
    memset(run.authkey, 0x11, sizeof run.authkey);
    ByteBuffer* plain = wsc_decrypt_settings(&run, data, size);
    if (!plain) return 0;
    // Padding came off within the value.
    if (plain->used + 16 > size || size % 16) abort();
    WscAttrs attrs;
    if (wsc_attrs_parse(plain, &attrs) == 0)
        wsc_check_key_wrap_auth(&run, plain, attrs.key_wrap_auth);
    bytebuf_free_wiped(plain);
    return 0;
}
