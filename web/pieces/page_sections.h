// Sections of a page that other modules render into a buffer of their own (the task table,
// the DNS cache, the job history ...): rendered into a scratch buffer of the page area's
// size and written into the page as the module wrote them.
#pragma once

#include "web/server/page_writer.h"

#include <cstddef>

// A heap buffer of the page area's size; data is nullptr when memory ran out.
class SectionBuffer {
public:
    SectionBuffer();
    ~SectionBuffer();
    SectionBuffer(const SectionBuffer&) = delete;
    SectionBuffer& operator=(const SectionBuffer&) = delete;

    char* data;
    size_t size;
};

// render(buffer, size) writes the section and returns its length; the section then goes
// into the page. Nothing is written when the scratch buffer cannot be had.
template <typename Render> void page_section(PageWriter& out, Render&& render) {
    SectionBuffer buffer;
    if (!buffer.data) return;
    int length = render(buffer.data, buffer.size);
    if (length > 0) out.format("%.*s", length, buffer.data);
}
