/*
 * Finds a tag's last part; the result points into tag.
 */
#include "core/version.h"

#include <cstring>

const char* version_tag_part(const char* tag) {
    const char* dash = tag ? strrchr(tag, '-') : nullptr;
    return dash ? dash + 1 : nullptr;
}
