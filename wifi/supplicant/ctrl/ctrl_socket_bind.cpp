// Creating the control sockets: directories, groups, permissions and stale socket files.
#include "wifi/supplicant/ctrl/ctrl_internal.h"

#include "board/board_path.h"
#include "core/unique_fd.h"
#include "wifi/helpers/eloop.h"
#include "wifi/supplicant/ctrl/ctrl_peers.h"
#include "wifi/supplicant/supp_context.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <string>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// One byte of sun_path is held back for the terminating zero of a file path. The same limit fits
// an abstract name, whose spare byte is the zero in front.
constexpr size_t PATH_LIMIT = sizeof(sockaddr_un::sun_path) - 1; // 107
constexpr char DIR_PREFIX[] = "DIR=";
constexpr char GROUP_PART[] = " GROUP=";
constexpr char ABSTRACT_PREFIX[] = "@abstract:";

// The group id of a name, or of a whole decimal number when no such group exists. -1 when
// neither.
int group_id(const char* text, gid_t* gid) {
    group entry{};
    group* found = nullptr;
    char buffer[1024];
    // getgrnam_r also returns 0 when there is no such group and then leaves found null, so both
    // are tested. A group whose name is made of digits wins over the number.
    if (getgrnam_r(text, &entry, buffer, sizeof buffer, &found) == 0 && found) {
        *gid = found->gr_gid;
        return 0;
    }
    // strtoul would take nothing from an empty text and leave end at the terminator, which would
    // pass the check below as group 0.
    if (*text == '\0') return -1;
    char* end = nullptr;
    errno = 0;
    unsigned long value = strtoul(text, &end, 10);
    // "100x" is refused because end stops at the x. The minus sign is tested separately since
    // strtoul accepts it and wraps the value, and errno, zeroed beforehand, reports a number too
    // large for unsigned long.
    if (*end != '\0' || errno || text[0] == '-' || value > 0xffffffffUL) return -1;
    *gid = gid_t(value);
    return 0;
}

// The copy is not bounded here, so callers must first check the path against PATH_LIMIT. The
// zeroed structure supplies the terminator.
sockaddr_un file_address(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, path.data(), path.size());
    return address;
}

// InUse is kept apart from Failed so that ctrl_iface_bind knows when the file belongs to another
// process and must not be unlinked.
enum class BindResult { Bound, Failed, InUse };

// Binds to a socket file. When the path is taken and another process answers on it, the file
// is left alone (InUse); a stale file is removed and the bind tried again.
BindResult bind_file(int fd, const std::string& path) {
    sockaddr_un address = file_address(path);
    auto* raw = reinterpret_cast<sockaddr*>(&address);
    if (bind(fd, raw, sizeof address) == 0) return BindResult::Bound;
    UniqueFd probe(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    // Connecting a datagram socket to a file succeeds only while some socket is bound to it, so a
    // file left by a process that has ended is refused here and goes on to the unlink.
    if (probe && connect(probe.get(), raw, sizeof address) == 0) return BindResult::InUse;
    if (unlink(path.c_str()) != 0) return BindResult::Failed;
    return bind(fd, raw, sizeof address) == 0 ? BindResult::Bound : BindResult::Failed;
}

// chown to the group (owner unchanged) and chmod; 0 or -1.
int set_group_and_mode(const char* path, const char* group, mode_t mode) {
    // Without a group only the mode is set. With one, the group is changed first, so the group
    // bits of the mode are granted to the new group and not to the old one.
    if (group) {
        gid_t gid;
        if (group_id(group, &gid) < 0 || chown(path, uid_t(-1), gid) != 0) return -1;
    }
    return chmod(path, mode) == 0 ? 0 : -1;
}

// Non-blocking, with the sender's credentials on every request (a client's process says in
// which network namespace its socket is looked at: ctrl_peers.h), and with a send buffer
// large enough for what readers may be behind beside what clients that do not read may
// hold: forced past the system's limit where the daemon may, else as large as it lets it be.
int prepare(int fd) {
    int flags = fcntl(fd, F_GETFL);
    int on = 1;
    int buffer = CTRL_SEND_BUFFER;
    if (setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &buffer, sizeof buffer) != 0)
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    // Non-blocking mode and credentials are required, and failing to set either fails the bind;
    // the buffer size above does not count. The old flags are kept by adding O_NONBLOCK to them.
    return flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0 ||
                   setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0
               ? -1
               : 0;
}

} // namespace

// "DIR=/var/wifi GROUP=net" gives "/var/wifi" and "net", and configured_group is then ignored even
// if the GROUP part is absent. Any other setting is the directory as a whole, paired with
// configured_group. The caller frees both strings; on -1 both are null.
int ctrl_setting_split(const char* setting, const char* configured_group, char** directory,
                       char** group) {
    *directory = nullptr;
    *group = nullptr;
    if (strncmp(setting, DIR_PREFIX, strlen(DIR_PREFIX)) == 0) {
        const char* start = setting + strlen(DIR_PREFIX);
        const char* group_part = strstr(start, GROUP_PART);
        *directory = group_part ? strndup(start, size_t(group_part - start)) : strdup(start);
        if (group_part) *group = strdup(group_part + strlen(GROUP_PART));
        // A null group is normal when the setting names none, so it counts as a failed allocation
        // only if there was a group to copy.
        if (!*directory || (group_part && !*group)) {
            free(*directory);
            free(*group);
            *directory = *group = nullptr;
            return -1;
        }
        return 0;
    }
    *directory = strdup(setting);
    if (configured_group) *group = strdup(configured_group);
    if (!*directory || (configured_group && !*group)) {
        free(*directory);
        free(*group);
        *directory = *group = nullptr;
        return -1;
    }
    return 0;
}

// Each break leaves result at -1 and reaches the shared cleanup at the end. The socket's fields
// change only after the last step that can fail, so a failed bind leaves them as they were.
int ctrl_iface_bind(CtrlSocket* socket) {
    SuppIface* iface = socket->iface;
    const SuppConfig* conf = iface->conf;
    char* setting_directory = nullptr;
    char* group = nullptr;
    if (ctrl_setting_split(conf->ctrl_interface, conf->ctrl_interface_group, &setting_directory,
                           &group) < 0)
        return -1;
    std::string directory = board::path(setting_directory);
    free(setting_directory);
    std::string path = directory + "/" + iface->ifname;
    bool in_use = false;
    UniqueFd fd;
    int result = -1;
    do {
        // A directory that already exists is accepted, and a given group then sets its group and
        // mode anew. Only the last level is created, so the parent has to exist.
        if (mkdir(directory.c_str(), 0770) != 0 && errno != EEXIST) break;
        if (group && set_group_and_mode(directory.c_str(), group, 0750) < 0) break;
        // This has to come before bind_file, whose address copy is unbounded. The 1 is the slash:
        // "/var/wifi" and "wlan0" make 9 + 5 + 1 = 15.
        if (directory.size() + strlen(iface->ifname) + 1 > PATH_LIMIT) break;
        fd.reset(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        if (!fd) break;
        BindResult bound = bind_file(fd.get(), path);
        in_use = bound == BindResult::InUse;
        if (bound != BindResult::Bound) break;
        if (set_group_and_mode(path.c_str(), group, 0770) < 0) break;
        if (prepare(fd.get()) < 0) break;
        char* kept_path = strdup(path.c_str());
        char* kept_directory = strdup(directory.c_str());
        if (!kept_path || !kept_directory ||
            eloop_add_read_sock(fd.get(), ctrl_iface_receive, iface, socket) < 0) {
            free(kept_path);
            free(kept_directory);
            break;
        }
        // ctrl_socket_renew leaves the earlier strings in place, so they are released here when
        // the new ones take over.
        free(socket->path);
        free(socket->directory);
        socket->path = kept_path;
        socket->directory = kept_directory;
        socket->fd = fd.release();
        event_msg_set_sink(ctrl_event_sink);
        result = 0;
    } while (false);
    free(group);
    // fd is set only from the socket call onwards, so an earlier failure removes nothing. Later
    // ones take the socket file away again, unless another process answers on it.
    if (result < 0 && fd && !in_use) unlink(path.c_str());
    return result;
}

int ctrl_global_bind(CtrlSocket* socket) {
    SuppGlobal* global = socket->global;
    const char* setting = global->ctrl_path;
    UniqueFd fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd) return -1;
    char* kept_path = nullptr;
    if (strncmp(setting, ABSTRACT_PREFIX, strlen(ABSTRACT_PREFIX)) == 0) {
        const char* name = setting + strlen(ABSTRACT_PREFIX);
        size_t length = strlen(name);
        // 107 bytes of name and the leading zero fill the 108 bytes of sun_path exactly.
        if (length > PATH_LIMIT) return -1;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The first byte of sun_path stays zero, which marks the name as abstract. Such a name has
        // no terminator, so its end is given by the address length: a name of 3 bytes is bound
        // with the offset of sun_path plus 4.
        memcpy(address.sun_path + 1, name, length);
        if (bind(fd.get(), reinterpret_cast<sockaddr*>(&address),
                 socklen_t(offsetof(sockaddr_un, sun_path) + 1 + length)) != 0)
            return -1;
    } else {
        std::string path = board::path(setting);
        if (path.size() > PATH_LIMIT) return -1;
        // The file is not unlinked on this return, since it may be another process's socket. The
        // failures after it do unlink, as the file is then this socket's own.
        if (bind_file(fd.get(), path) != BindResult::Bound) return -1;
        if (global->ctrl_group) {
            if (set_group_and_mode(path.c_str(), global->ctrl_group, 0770) < 0) {
                unlink(path.c_str());
                return -1;
            }
        } else {
            chmod(path.c_str(), 0700);
        }
        kept_path = strdup(path.c_str());
        if (!kept_path) {
            unlink(path.c_str());
            return -1;
        }
    }
    if (prepare(fd.get()) < 0 ||
        eloop_add_read_sock(fd.get(), ctrl_global_receive, global, socket) < 0) {
        // kept_path is null for an abstract name, which has no file to remove.
        if (kept_path) unlink(kept_path);
        free(kept_path);
        return -1;
    }
    free(socket->path);
    socket->path = kept_path;
    socket->fd = fd.release();
    return 0;
}

// The descriptor leaves the event loop before it is closed, because its number can be given out
// again at once. fd is set to -1 so that a failed bind does not leave the closed number behind.
// The result is that of the bind, 0 or -1.
int ctrl_socket_renew(CtrlSocket* socket) {
    if (socket->fd >= 0) {
        eloop_drop_read_sock(socket->fd);
        close(socket->fd);
        socket->fd = -1;
    }
    ctrl_peers_clear(socket);
    return socket->iface ? ctrl_iface_bind(socket) : ctrl_global_bind(socket);
}
