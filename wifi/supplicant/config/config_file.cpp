// Reading a configuration file: top-level settings, "network={...}", "cred={...}" and
// "blob-base64-<name>={...}" blocks.
//
// A line that does not fit its buffer is an error of its block (or of the file at the top
// level), unless it is a comment: storing it cut would silently change a pass phrase or an
// SSID. Networks and credentials of a further file continue after the configuration's
// highest ids. The file must be a regular file; it is opened without following a final
// link and without blocking, so that a FIFO named there cannot stall the supplicant.
#include "wifi/supplicant/config/supp_config.h"

#include "board/board_path.h"
#include "core/unique_fd.h"
#include "wifi/helpers/os_services.h"
#include "wifi/helpers/text/base64.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>

namespace {

constexpr size_t TOP_LINE_SIZE = 512;
constexpr size_t NETWORK_LINE_SIZE = 2000;
constexpr size_t CRED_LINE_SIZE = 256;

// One line of the file as config_line_next gives it.
enum class LineResult { Line, Overlong, End };

struct ConfigReader {
    FILE* file;
    int line_number;
};

// The next line that is not empty and not a comment, into buffer (size bytes), with the
// comment and the surrounding white space removed. Overlong when the line did not fit (its
// rest is read and dropped; a comment never counts as overlong).
LineResult config_line_next(ConfigReader* reader, char* buffer, size_t size) {
    for (;;) {
        if (!fgets(buffer, int(size), reader->file)) return LineResult::End;
        reader->line_number++;
        bool overlong = false;
        if (!strchr(buffer, '\n')) {
            int next = fgetc(reader->file);
            if (next != EOF && next != '\n') {
                overlong = true;
                while (next != EOF && next != '\n')
                    next = fgetc(reader->file);
            }
        }
        char* start = buffer;
        while (*start == ' ' || *start == '\t' || *start == '\r')
            ++start;
        if (*start == '#') continue; // a comment, also one that did not fit
        if (overlong) return LineResult::Overlong;
        if (*start == '\n' || *start == '\0') continue;
        // A '#' ends the line, searched for from the last of two or more double quotes.
        const char* search = start;
        const char* first_quote = strchr(start, '"');
        const char* last_quote = strrchr(start, '"');
        if (first_quote && last_quote != first_quote) search = last_quote;
        if (char* comment = strchr(const_cast<char*>(search), '#')) *comment = '\0';
        size_t length = strlen(start);
        while (length > 0 && strchr("\n \t\r", start[length - 1]))
            start[--length] = '\0';
        if (length == 0) continue;
        memmove(buffer, start, length + 1);
        return LineResult::Line;
    }
}

int highest_network_id(const SuppConfig* config) {
    int id = -1;
    for (const NetworkBlock* network = config->ssid; network; network = network->next)
        if (network->id > id) id = network->id;
    return id;
}

int highest_cred_id(const SuppConfig* config) {
    int id = -1;
    for (const SuppCredential* cred = config->cred; cred; cred = cred->next)
        if (cred->id > id) id = cred->id;
    return id;
}

// Splits "name=value" in place; false without "=".
bool split_setting(char* line, char** value) {
    char* equals = strchr(line, '=');
    if (!equals) return false;
    *equals = '\0';
    *value = equals + 1;
    return true;
}

// Hands each line of a block up to its "}" to take (which returns false for a bad line).
// The count of errors: bad lines, lines that did not fit and a missing "}".
template <typename Take> int read_block(ConfigReader* reader, char* line, size_t size, Take take) {
    int errors = 0;
    for (;;) {
        LineResult result = config_line_next(reader, line, size);
        if (result == LineResult::End) return errors + 1;
        if (result == LineResult::Overlong) {
            ++errors;
        } else if (strcmp(line, "}") == 0) {
            return errors;
        } else if (!take(line)) {
            ++errors;
        }
    }
}

// A network block: 0 when it was added to the configuration, -1 when it had errors.
int read_network(ConfigReader* reader, SuppConfig* config, int id) {
    auto* network = new (std::nothrow) NetworkBlock();
    if (!network) return -1;
    network->id = id;
    network->parent_cred_id = -1;
    supp_config_network_defaults(network);
    char* line = static_cast<char*>(malloc(NETWORK_LINE_SIZE));
    if (!line) {
        supp_network_free(network);
        return -1;
    }
    int errors = read_block(reader, line, NETWORK_LINE_SIZE, [&](char* setting) {
        char* value = nullptr;
        return split_setting(setting, &value) && (value[0] != '"' || strchr(value + 1, '"')) &&
               supp_config_network_set(network, setting, value, reader->line_number) >= 0;
    });
    os_free_wiped(line, NETWORK_LINE_SIZE);
    if (network->passphrase) {
        if (network->psk_set) ++errors;
        supp_config_derive_psk(network);
    }
    if (network->group_cipher.has(WpaCipher::Ccmp) &&
        !network->pairwise_cipher.any(WpaCipher::Ccmp | WpaCipher::None))
        network->group_cipher = network->group_cipher.without(WpaCipher::Ccmp);
    if (errors) {
        supp_network_free(network);
        return -1;
    }
    NetworkBlock** tail = &config->ssid;
    while (*tail)
        tail = &(*tail)->next;
    *tail = network;
    return supp_config_priority_rebuild(config);
}

// A credential block: 0 when it was added, -1 when a line failed.
int read_cred(ConfigReader* reader, SuppConfig* config, int id) {
    auto* cred = new (std::nothrow) SuppCredential();
    if (!cred) return -1;
    cred->id = id;
    cred->sim_num = 1;
    char line[CRED_LINE_SIZE];
    int errors = read_block(reader, line, sizeof line, [&](char* setting) {
        char* value = nullptr;
        return split_setting(setting, &value) &&
               cred_set(cred, setting, value, reader->line_number) == 0;
    });
    os_wipe(line, sizeof line);
    if (errors) {
        cred_free(cred);
        return -1;
    }
    SuppCredential** tail = &config->cred;
    while (*tail)
        tail = &(*tail)->next;
    *tail = cred;
    return 0;
}

// A Base64 blob: 0 when it was added, -1 otherwise.
int read_blob(ConfigReader* reader, SuppConfig* config, const char* name) {
    std::string encoded;
    char line[CRED_LINE_SIZE];
    int errors = read_block(reader, line, sizeof line, [&](char* text) {
        encoded += text;
        return true;
    });
    os_wipe(line, sizeof line);
    size_t length = 0;
    uint8_t* data = errors ? nullptr : b64_decode(encoded.data(), encoded.size(), &length);
    os_wipe(encoded.data(), encoded.size());
    if (!data) return -1;
    auto* blob = new (std::nothrow) ConfigBlob();
    char* blob_name = strdup(name);
    if (!blob || !blob_name) {
        delete blob;
        free(blob_name);
        os_free_wiped(data, length);
        return -1;
    }
    blob->name = blob_name;
    blob->data = data;
    blob->len = length;
    blob_add(config, blob);
    return 0;
}

// Opens a regular file for reading, without following a final link and without blocking.
FILE* open_regular(const char* path) {
    UniqueFd fd(open(board::path(path).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return nullptr;
    struct stat status {};
    if (fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return nullptr;
    FILE* file = fdopen(fd.get(), "r");
    if (file) fd.release();
    return file;
}

} // namespace

SuppConfig* supp_config_read(const char* path, SuppConfig* config) {
    if (!path) return nullptr;
    bool created = false;
    if (!config) {
        config = supp_config_new_empty(nullptr, nullptr);
        if (!config) return nullptr;
        created = true;
    }
    FILE* file = open_regular(path);
    if (!file) {
        if (created) supp_config_free(config);
        return nullptr;
    }
    ConfigReader reader{file, 0};
    int errors = 0;
    int network_id = highest_network_id(config) + 1;
    int cred_id = highest_cred_id(config) + 1;
    char line[TOP_LINE_SIZE];
    for (;;) {
        LineResult result = config_line_next(&reader, line, sizeof line);
        if (result == LineResult::End) break;
        if (result == LineResult::Overlong) {
            ++errors;
            continue;
        }
        constexpr char BLOB_PREFIX[] = "blob-base64-";
        size_t length = strlen(line);
        if (strcmp(line, "network={") == 0) {
            if (read_network(&reader, config, network_id++) < 0) ++errors;
        } else if (strcmp(line, "cred={") == 0) {
            if (read_cred(&reader, config, cred_id++) < 0) ++errors;
        } else if (strncmp(line, BLOB_PREFIX, strlen(BLOB_PREFIX)) == 0 && length > 2 &&
                   strcmp(line + length - 2, "={") == 0) {
            line[length - 2] = '\0';
            if (read_blob(&reader, config, line + strlen(BLOB_PREFIX)) < 0) ++errors;
        } else if (supp_config_global_set(config, line, reader.line_number) < 0) {
            ++errors;
        }
    }
    os_wipe(line, sizeof line);
    fclose(file);
    if (errors) {
        if (created) supp_config_free(config);
        return nullptr;
    }
    return config;
}
