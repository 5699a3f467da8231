// The generators of the pages that the areas of the web interface build (general, status,
// information and configuration pages, the forms' targets and uploads, the built-in
// pictures and licence texts), by page index.
#pragma once

class WebRequest;

using PageGenerator = int (*)(WebRequest& request);

// The generator of a page index of those areas; nullptr for any other index.
PageGenerator area_page_generator(int index);
