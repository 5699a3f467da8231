/*
 * Puts the device's IPsec set-up in place at start and flushes it at shutdown. ipsec_start decides
 * from the settings whether the task ipsecd runs; the task makes and loads the policy file first
 * and prepares the racoon files after it. Both start functions remove the old file or link before
 * they make a new one, either as a link to the upload or through the writers of ipsec_conf.
 */
#include "net/ipsec/ipsec.h"

#include "board/board_path.h"
#include "core/param_block.h"
#include "core/params.h"
#include "core/shutdown.h"
#include "core/task.h"
#include "core/unique_fd.h"
#include "net/ipsec/ipsec_conf.h"
#include "net/ipsec/setkey.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

constexpr int IPSECD_STACK = 512;
constexpr int32_t ADDRESS_WAIT_TICKS = 500;
constexpr int COMMAND_LINE_SIZE = 128;

// Empty until start_racoon has got past its files; an early return there leaves the earlier
// content standing.
char racoon_command[COMMAND_LINE_SIZE] = "";

struct FileCloser {
    void operator()(FILE* file) const { fclose(file); }
};
using FilePointer = std::unique_ptr<FILE, FileCloser>;

// Creates (or truncates) a file with the mode from the start.
FilePointer file_create(const char* device_path, mode_t mode) {
    std::string path = board::path(device_path);
    UniqueFd fd(open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
    if (!fd) return nullptr;
    // The mode given to open is reduced by the umask and ignored for a file that exists already,
    // so the exact bits are set here.
    fchmod(fd.get(), mode);
    FILE* file = fdopen(fd.get(), "w+");
    // From here the stream owns the descriptor, and keeping it in fd as well would close it twice.
    // When fdopen fails, fd still closes it.
    if (file) fd.release();
    return FilePointer(file);
}

// The uploaded file linked in place of the generated one; false after the message.
bool link_uploaded(const char* caller, const char* target, const char* link) {
    std::string link_path = board::path(link);
    std::string target_path = board::path(target);
    // symlink fails when the link name exists, so callers unlink it first.
    if (symlink(target_path.c_str(), link_path.c_str()) == 0) return true;
    fprintf(stderr, "%s() symlink(\"%s\",\"%s\"): %m\n", caller, target, link);
    return false;
}

bool any_ipsec_rule() {
    for (int rule = 0; rule < IPSEC_RULE_COUNT; ++rule) {
        const IpsecRuleParams& params = param_block.ipsec_rule[rule];
        if (params.enabled && params.action == ACTION_IPSEC) return true;
    }
    return false;
}

} // namespace

void ipsec_start() {
    if (!param_block.ipsec) return;
    if (!is_warm_start() && param_block.ipsec_testmode) {
        params_set("ipsec", "off");
        return;
    }
    task_create(ipsecd, IPSECD_STACK, 0, 0, "ipsecd");
}

void ipsecd(intptr_t, intptr_t) {
    // The generated policies contain param_block.ip_addr, so the wait has to come before
    // start_setkey writes them.
    if (param_block.ip_dhcp || param_block.ip_bootp) task_wait(0, ADDRESS_WAIT_TICKS);
    start_setkey();
    if (param_block.ipsec_config == 0) {
        if (any_ipsec_rule()) start_racoon();
    } else if (access(board::path(IPSEC_UPLOADED_RACOON).c_str(), F_OK) == 0) {
        start_racoon();
    }
    task_exit();
}

int start_setkey() {
    // Needed for both branches: symlink refuses an existing name, and opening an old link with
    // O_TRUNC would empty the uploaded file behind it.
    unlink(board::path(IPSEC_SETKEY_CONF).c_str());
    if (param_block.ipsec_config == 1) {
        if (!link_uploaded("start_setkey", IPSEC_UPLOADED_SETKEY, IPSEC_SETKEY_CONF)) return -1;
    } else {
        FilePointer file = file_create(IPSEC_SETKEY_CONF, 0644);
        if (!file) {
            fprintf(stderr, "%s() fopen(\"%s\"): %m\n", "start_setkey", IPSEC_SETKEY_CONF);
            return -1;
        }
        // The stream is closed at the end of this block, so the whole text is on file before
        // setkey_run reads it.
        ipsec_setkey_conf_write(file.get(), IPSEC_SETKEY_CONF);
    }
    return setkey_run("start_setkey", "-f", IPSEC_SETKEY_CONF);
}

int start_racoon() {
    unlink(board::path(IPSEC_RACOON_CONF).c_str());
    unlink(board::path(IPSEC_PSK_FILE).c_str());
    if (param_block.ipsec_config == 1) {
        if (!link_uploaded("start_racoon", IPSEC_UPLOADED_RACOON, IPSEC_RACOON_CONF)) return -1;
    } else {
        FilePointer racoon = file_create(IPSEC_RACOON_CONF, 0644);
        if (!racoon) {
            fprintf(stderr, "%s() fopen(\"%s\"): %m\n", "start_racoon", IPSEC_RACOON_CONF);
            return -1;
        }
        // The keys' file is the owner's alone before anything is written to it.
        FilePointer psk = file_create(IPSEC_PSK_FILE, 0600);
        if (!psk) {
            fprintf(stderr, "%s() fopen(\"%s\"): %m\n", "start_racoon", IPSEC_PSK_FILE);
            return -1;
        }
        ipsec_racoon_conf_write(racoon.get(), psk.get(), IPSEC_RACOON_CONF);
    }
    unlink(board::path(IPSEC_RACOON_LOG).c_str());
    // Takes 52 characters with the present paths, within the 128 of the buffer; longer ones would
    // be cut off by snprintf.
    snprintf(racoon_command, sizeof racoon_command, "racoon -F -f %s -l %s", IPSEC_RACOON_CONF,
             IPSEC_RACOON_LOG);
    printf("racoon command line: <%s>\n", racoon_command);
    return 0;
}

const char* racoon_command_line() {
    return racoon_command;
}

void stop_racoon() {
    // No IKE daemon thread is ever started, so there is none to stop.
    stop_setkey();
}

void stop_setkey() {
    setkey_run("stop_setkey", "-F", "-FP");
}
