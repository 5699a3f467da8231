// The driver's private elements in the access point's frames: kinds, and the merge.
#include "board/simair/private_elements.h"

#include <algorithm>
#include <vector>

namespace air {

namespace {

constexpr uint8_t ELEMENT_VENDOR = 221;
constexpr uint8_t ELEMENT_EXTENSION = 255;
constexpr size_t VENDOR_KIND_LENGTH = 4; // OUI and type

// Holds offsets, not bytes, so it is of use only together with the list it was parsed from.
struct Element {
    size_t at;
    size_t length; // with its header
    Bytes kind;
};

// Walks the id and length headers and stops at the first element whose header or body runs past
// the end, so the offsets returned lie inside the list.
std::vector<Element> elements(const Bytes& list) {
    std::vector<Element> found;
    for (size_t at = 0; at + 2 <= list.size() && at + 2 + list[at + 1] <= list.size();
         at += 2 + list[at + 1]) {
        const uint8_t id = list[at];
        const size_t body = list[at + 1];
        // Counts the id plus the body bytes that tell kinds apart. A vendor element dd 06 00 50 f2
        // 04 10 01 gets 5 and the kind dd 00 00 50 f2 04; a plain element gets 1 and the kind id,
        // 00. The min keeps a short body from being read past its end.
        size_t kind_length = 1;
        if (id == ELEMENT_VENDOR) kind_length += std::min(body, VENDOR_KIND_LENGTH);
        if (id == ELEMENT_EXTENSION) kind_length += std::min<size_t>(body, 1);
        Bytes kind(list.begin() + long(at), list.begin() + long(at + 2));
        // Otherwise two elements of one kind but of different lengths would not compare equal, and
        // both would end up in the frame.
        kind[1] = 0; // the length is no part of the kind
        kind.insert(kind.end(), list.begin() + long(at + 2),
                    list.begin() + long(at + 1 + kind_length));
        found.push_back(Element{at, 2 + body, kind});
    }
    return found;
}

// Copies every match in extra's order, so an element split over several of the same kind stays
// together.
void append_kind(Bytes& out, const Bytes& extra, const std::vector<Element>& extra_elements,
                 const Bytes& kind) {
    for (const Element& element : extra_elements)
        if (element.kind == kind)
            out.insert(out.end(), extra.begin() + long(element.at),
                       extra.begin() + long(element.at + element.length));
}

bool has_kind(const std::vector<Element>& list, const Bytes& kind) {
    return std::any_of(list.begin(), list.end(),
                       [&](const Element& element) { return element.kind == kind; });
}

} // namespace

Bytes with_private_elements(const Bytes& own, const Bytes& extra) {
    const std::vector<Element> own_elements = elements(own);
    const std::vector<Element> extra_elements = elements(extra);
    std::vector<Bytes> placed;
    Bytes out;
    for (const Element& element : own_elements) {
        // Elements that extra does not touch keep their bytes and their order.
        if (!has_kind(extra_elements, element.kind)) {
            out.insert(out.end(), own.begin() + long(element.at),
                       own.begin() + long(element.at + element.length));
            continue;
        }
        // All of extra's elements of this kind went in at the first own one, so later own ones are
        // dropped: WPS, ERP, WPS with one new WPS gives new WPS, ERP.
        if (std::find(placed.begin(), placed.end(), element.kind) != placed.end()) continue;
        append_kind(out, extra, extra_elements, element.kind);
        placed.push_back(element.kind);
    }
    // Kinds that own lacks have not been placed yet; they follow in extra's order, repeats
    // included.
    for (const Element& element : extra_elements)
        if (!has_kind(own_elements, element.kind))
            out.insert(out.end(), extra.begin() + long(element.at),
                       extra.begin() + long(element.at + element.length));
    return out;
}

Bytes with_private_elements(const Bytes& own, const std::map<int, Bytes>& by_frame, int frame) {
    // A frame type without an entry returns own as it is, a broken tail included, since nothing is
    // parsed then.
    auto extra = by_frame.find(frame);
    return extra == by_frame.end() ? own : with_private_elements(own, extra->second);
}

} // namespace air
