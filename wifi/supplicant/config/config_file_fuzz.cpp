// Fuzz target: the configuration file reader, on a file of outside text read into a new
// configuration and into one that already holds a network.
#include "board/board_path.h"
#include "wifi/supplicant/config/supp_config.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string root;

void finish() {
    unlink((root + "/tmp/fuzz.conf").c_str());
    rmdir((root + "/tmp").c_str());
    rmdir(root.c_str());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/pswconfXXXXXX";
    if (!mkdtemp(pattern)) abort();
    root = pattern;
    setenv("PRINTSRV_ROOT", pattern, 1);
    mkdir((root + "/tmp").c_str(), 0755);
    atexit(finish);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* file = fopen(board::path("/tmp/fuzz.conf").c_str(), "w");
    if (!file) abort();
    fwrite(data, 1, size, file);
    fclose(file);
    supp_config_free(supp_config_read("/tmp/fuzz.conf", nullptr));
    SuppConfig* config = supp_config_new_empty(nullptr, nullptr);
    NetworkBlock* kept = supp_config_network_add(config);
    supp_config_read("/tmp/fuzz.conf", config);
    // What was read before stays, and every id is unique.
    if (supp_config_network_by_id(config, kept->id) != kept) abort();
    for (NetworkBlock* a = config->ssid; a; a = a->next)
        for (NetworkBlock* b = a->next; b; b = b->next)
            if (a->id == b->id) abort();
    supp_config_free(config);
    return 0;
}
