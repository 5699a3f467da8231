// Files built into the program: the web interface's pictures and the licence texts. Each
// is named by its path in the source tree below web/ ("images/logo1.png").
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

struct EmbeddedFile {
    const char* name;
    const uint8_t* data;
    size_t size;
};

// Every embedded file (the table is generated at build time).
std::span<const EmbeddedFile> embedded_files();

// The file of that name, or nullptr.
const EmbeddedFile* embedded_file(const char* name);
