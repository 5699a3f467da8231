// The running software's version as the pages show it: the parts of the version word and of
// the project version tag (SOFTWARE_RELEASE and SOFTWARE_VERSION_TAG, core/product_params.h),
// and the date of the build.
#pragma once

#include "core/product_params.h"

#include <cstdint>

// The build date as the project records it.
constexpr const char* SOFTWARE_BUILD_DATE = "Wed, 10 Feb 2021 11:02:07 +0100";

// The version part of a tag: what follows its last '-'; nullptr when it has none.
const char* version_tag_part(const char* tag);

// The version part of the project's own tag ("10_4.179").
inline const char* project_version() {
    return version_tag_part(SOFTWARE_VERSION_TAG);
}

// The three parts of a version word: major.minor.build.
inline int version_major(uint32_t word) {
    return int(word >> 24);
}
inline int version_minor(uint32_t word) {
    return int((word >> 16) & 0xFF);
}
inline int version_build(uint32_t word) {
    return int(word & 0xFFFF);
}
