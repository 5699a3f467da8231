// The access list's kernel rules, written with libiptc into the legacy "filter" table.
#include "net/ip/ipno.h"

#include <cstdio>
#include <libiptc/libiptc.h>
#include <linux/netfilter/x_tables.h>
#include <netinet/in.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr const char* TABLE = "filter";
constexpr const char* CHAIN = "INPUT";

struct HandleFree {
    void operator()(xtc_handle* handle) const { iptc_free(handle); }
};
using Handle = std::unique_ptr<xtc_handle, HandleFree>;

// Rules come from calloc, so they must go back through free and not delete.
struct RuleFree {
    void operator()(ipt_entry* entry) const { free(entry); }
};
using Rule = std::unique_ptr<ipt_entry, RuleFree>;

// One standard IPv4 rule: source address under mask, protocol (0 = any), target "ACCEPT" or
// "DROP".
Rule make_rule(uint32_t source, uint32_t mask, uint16_t protocol, const char* target) {
    // A rule is one block: the ipt_entry, then the standard target directly after it, as there are
    // no matches in between. Both sizes are rounded with XT_ALIGN, and the two offsets must agree
    // with that layout.
    size_t target_size = XT_ALIGN(sizeof(xt_standard_target));
    size_t size = XT_ALIGN(sizeof(ipt_entry)) + target_size;
    // The zeroed fields matter: an empty interface name and zero flags place no further condition
    // on the packet.
    Rule entry(static_cast<ipt_entry*>(calloc(1, size)));
    if (!entry) return entry;
    entry->ip.src.s_addr = source;
    entry->ip.smsk.s_addr = mask;
    entry->ip.proto = protocol;
    entry->target_offset = uint16_t(XT_ALIGN(sizeof(ipt_entry)));
    entry->next_offset = uint16_t(size);
    auto* standard = reinterpret_cast<xt_standard_target*>(entry->elems);
    standard->target.u.user.target_size = uint16_t(target_size);
    // The target is given by name, and libiptc turns ACCEPT or DROP into the verdict when the rule
    // is appended.
    snprintf(standard->target.u.user.name, sizeof standard->target.u.user.name, "%s", target);
    return entry;
}

Handle open_table() {
    return Handle(iptc_init(TABLE));
}

} // namespace

int ipno_rules_flush() {
    Handle handle = open_table();
    if (!handle) return 0;
    // Works on the handle's own copy of the table; the kernel's chain changes at the commit.
    iptc_flush_entries(CHAIN, handle.get());
    iptc_commit(handle.get());
    return 1;
}

int ipno_rules_install() {
    Handle handle = open_table();
    if (!handle) return 0;
    int appended = 0;
    for (int n = 0; n < IPNO_ENTRIES; ++n) {
        const IpnoEntry& entry = ipno_entry(n);
        // An entry that matches nobody gets no rule: its address and mask would accept more
        // than it names.
        if (entry.text[0] == '\0' || entry.text[0] == '*' || !entry.valid) continue;
        Rule rule = make_rule(entry.address, entry.mask, 0, "ACCEPT");
        if (rule && iptc_append_entry(CHAIN, rule.get(), handle.get())) ++appended;
    }
    // With no ACCEPT rule the DROP rule is left out too, so a list of nothing but unresolved names
    // does not shut off all TCP in the kernel.
    if (appended == 0) return 0;
    if (!iptc_commit(handle.get())) return 0;
    // Rules are tried from the top, so DROP has to come last. Committing the ACCEPT rules first
    // means listed senders are never cut off in between.
    return ipno_rule_drop();
}

int ipno_rule_drop() {
    // A fresh handle, so that its copy of the table includes the ACCEPT rules just committed.
    Handle handle = open_table();
    if (!handle) return 0;
    Rule rule = make_rule(0, 0, IPPROTO_TCP, "DROP");
    if (!rule || !iptc_append_entry(CHAIN, rule.get(), handle.get())) return 0;
    return iptc_commit(handle.get()) ? 1 : 0;
}
