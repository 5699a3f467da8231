// The wireless-extension ioctl seam: the kernel on the device, "not supported" on the
// simulated board, a test's scripted back-end when one is installed.
#include "board/wext_io.h"

#include "board/board_path.h"

#include <cerrno>
#include <sys/ioctl.h>

namespace board {

namespace {

WextIoHook test_hook = nullptr;
void* test_context = nullptr;

} // namespace

int wext_ioctl(int sock, unsigned long request, iwreq* record) {
    if (test_hook) return test_hook(test_context, request, record);
    if (!root().empty()) return -EOPNOTSUPP;
    return ioctl(sock, request, record) < 0 ? -errno : 0;
}

void wext_io_set(WextIoHook hook, void* ctx) {
    test_hook = hook;
    test_context = hook ? ctx : nullptr;
}

} // namespace board
