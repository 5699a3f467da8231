/*
 * Linear search by exact, case-sensitive name; a null name gives nullptr.
 */
#include "web/images/embedded_files.h"

#include <cstring>

const EmbeddedFile* embedded_file(const char* name) {
    for (const EmbeddedFile& file : embedded_files())
        if (name && strcmp(file.name, name) == 0) return &file;
    return nullptr;
}
