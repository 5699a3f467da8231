/*
 * Passes mounts and unmounts to the kernel, or reports success at once when a board root is set.
 */
#include "board/board_mount.h"

#include "board/board_path.h"

#include <sys/mount.h>

namespace board {

int mount_filesystem(const char* source, const char* target, const char* type) {
    if (!root().empty()) return 0;
    return mount(source, target, type, 0, nullptr);
}

int unmount_filesystem(const char* target) {
    if (!root().empty()) return 0;
    return umount(target);
}

} // namespace board
