/*
 * Turns the command line into the global startup_options and reads dotted IPv4 text into bytes.
 * Settings that are not given keep their defaults, while an unknown letter or a missing argument
 * ends the process with the usage text. Text settings are kept as pointers into argv, so argv must
 * stay unchanged as long as they are read.
 */
#include "core/options.h"

#include <cstdlib>
#include <unistd.h>

StartupOptions startup_options;

namespace {

[[noreturn]] void usage_exit(const char* program) {
    fprintf(stderr,
            "usage: %s \n\t\t [-d debug_flags]\n\t\t [-i interface] default:%s\n\t\t [-w "
            "wlan_interface] default:%s\n\t\t [-W force wlan interfaces as primary\n\t\t [-o "
            "logfile]\n\t\t [-I <ip-addr>]\n\t\t [-p <http-port, default:%d>]\n\t\t [-P "
            "<https-port, default:%d>]\n\t\t [-x i386 free global paramater]\n\t\t [-y i386 "
            "free global paramater]\n\t\t [-s i386 print SPage]\n\t\t [-S i386 print long "
            "SPage]\n",
            program, startup_options.wired_interface, startup_options.wifi_interface,
            startup_options.http_port, startup_options.https_port);
    exit(255);
}

} // namespace

void options_parse(int argc, char** argv) {
    int letter;
    // With opterr at 0 getopt prints no message of its own; a bad option comes back as '?' and
    // lands in the default case.
    opterr = 0;
    while ((letter = getopt(argc, argv, "d:i:w:I:ho:p:P:x:y:sSW")) != -1) {
        switch (letter) {
        case 'd':
            break;
        case 'i':
            startup_options.wired_interface = optarg;
            break;
        case 'w':
            startup_options.wifi_interface = optarg;
            break;
        case 'I':
            startup_options.startup_address = optarg;
            break;
        case 'o':
            // When the file cannot be opened, log_file keeps its earlier value.
            if (FILE* file = fopen(optarg, "w"))
                startup_options.log_file = file;
            break;
        case 'p':
            startup_options.http_port = atoi(optarg);
            break;
        case 'P':
            startup_options.https_port = atoi(optarg);
            break;
        default:
            usage_exit(argv[0]);
        }
    }
}

bool startup_address_parse(const char* text, unsigned char address[4]) {
    int numbers[4];
    if (!text || sscanf(text, "%d.%d.%d.%d", &numbers[0], &numbers[1], &numbers[2],
                        &numbers[3]) != 4)
        return false;
    // Reached only after four numbers were read, so address stays untouched on failure.
    for (int i = 0; i < 4; ++i)
        address[i] = static_cast<unsigned char>(numbers[i] & 0xFF);
    return true;
}
