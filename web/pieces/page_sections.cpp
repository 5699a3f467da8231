/*
 * Takes the scratch buffer from the heap, starts it as empty text and frees it with the object.
 */
#include "web/pieces/page_sections.h"

#include "web/server/web_request.h"

#include <cstdlib>

SectionBuffer::SectionBuffer()
    : data(static_cast<char*>(malloc(WEB_PAGE_SIZE))), size(data ? WEB_PAGE_SIZE : 0) {
    if (data) data[0] = '\0';
}

SectionBuffer::~SectionBuffer() {
    free(data);
}
