/*
 * Carries a setting from its text form into the stored partition and, for rows flagged PF_NOW, on
 * into param_block. The partition is read as a log in which a name's last record wins, so a change
 * appends a record instead of editing one. A value is parsed into a scratch value, compared with
 * what is stored or in effect, appended, and only then applied, so a failed append leaves the
 * block as it was. At start-up the same records are replayed into the block in stored order.
 */
#include "core/params.h"

#include "core/param_internal.h"
#include "core/param_partition.h"
#include "core/product_params.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int SIGNATURE_MAX = 512;

// "\n" and "\r" (either case) become line breaks; everything else stays.
void unescape_signature(const char* text, char* out, size_t size) {
    // One byte is kept back for the terminator, so longer text is cut. A lone backslash at the end
    // of the text is copied as it is.
    size_t length = 0;
    for (; *text && length + 1 < size; ++text) {
        if (text[0] == '\\' && (text[1] == 'n' || text[1] == 'N')) {
            out[length++] = '\n';
            ++text;
        } else if (text[0] == '\\' && (text[1] == 'r' || text[1] == 'R')) {
            out[length++] = '\r';
            ++text;
        } else {
            out[length++] = *text;
        }
    }
    out[length] = '\0';
}

// Two signatures are the same when they differ at most by a CR before an LF.
bool same_signature(const char* a, const char* b) {
    for (;;) {
        // Skipping the CR on either side makes "a\r\nb" equal "a\nb"; a CR with no LF after it
        // still counts as a difference.
        if (a[0] == '\r' && a[1] == '\n') ++a;
        if (b[0] == '\r' && b[1] == '\n') ++b;
        if (*a != *b) return false;
        if (!*a) return true;
        ++a;
        ++b;
    }
}

// The value of the name's last stored record, or nullptr.
const char* last_stored_value(const ParamPartition& partition, const char* name) {
    const char* last = nullptr;
    PartitionRecord record;
    for (size_t offset = 0; partition_record_at(partition.view(), partition.end(), offset, &record);
         offset += record.size)
        if (!strcmp(record.name, name)) last = record.value;
    return last;
}

} // namespace

void params_defaults_reset() {
    memset(edition_flags, 0, sizeof edition_flags);
    edition_flags[3] = 1;
    memset(port_kinds, 0, sizeof port_kinds);
    param_defaults_apply();
}

void params_load(const uint8_t* records, size_t size) {
    PartitionRecord record;
    for (size_t offset = 0; partition_record_at(records, size, offset, &record);
         offset += record.size) {
        // Later records overwrite earlier ones of the same name. The result of param_parse is
        // ignored so that one bad value doesn't stop the rest from loading.
        ParamKey key = param_lookup(record.name);
        if (key) param_parse(key, record.value);
    }
}

int params_set(const char* name, const char* value, ParamsForce force) {
    switch (params_store(name, value, force)) {
    case ParamsOutcome::Stored:
        return PARAMS_STORED;
    case ParamsOutcome::Failed:
        return PARAMS_FAILED;
    default:
        return PARAMS_REFUSED;
    }
}

ParamsOutcome params_store(const char* name, const char* value, ParamsForce force) {
    ParamKey key = param_lookup(name);
    if (!key) return ParamsOutcome::Unknown;
    // Opened before the value is looked at, so a partition that can't be opened gives Failed even
    // for a value that would be refused.
    ParamPartition partition;
    if (partition.open() < 0) return ParamsOutcome::Failed;

    ParamValue scratch;
    if (!value) return ParamsOutcome::Refused;
    // A form shows a stored secret as "*****" and sends it back unchanged.
    if ((key.row->flags & PF_SECRET) && !strcmp(value, "*****")) return ParamsOutcome::Unchanged;
    if (param_value_parse(*key.row, value, &scratch) < 0) return ParamsOutcome::Refused;

    // The last record counts by its value, not by how it was written: a listing stored
    // back ("192.000.002.010" for a stored "192.0.2.10") changes nothing.
    const char* last = last_stored_value(partition, name);
    ParamValue last_value;
    // A last record that no longer parses counts as changed, so a valid value can replace it.
    // Force matters only when the name has no record: setting the current value again is then
    // stored with force and Unchanged without it.
    bool changed = last ? param_value_parse(*key.row, last, &last_value) < 0 ||
                              !param_values_same(*key.row, last_value, scratch)
                        : force == PARAMS_FORCE || !param_value_equal(key, scratch);
    if (!changed) return ParamsOutcome::Unchanged;

    const char* stored = value;
    static char signature[SIGNATURE_MAX];
    if (!strcmp(name, "nf_smtp_sign")) {
        unescape_signature(value, signature, sizeof signature);
        // The comparison above used the text before its escapes were replaced, so the signature is
        // compared again in its final form. A match reports Stored without appending a record.
        if (same_signature(signature, params_mail_signature())) return ParamsOutcome::Stored;
        stored = signature;
    }

    size_t name_length = strlen(name);
    size_t value_length = strlen(stored);
    size_t size = name_length + 1 + value_length + 1;
    // For "dns" set to "1", size is 3+1+1+1 = 6 and need is 7: with 7 bytes free the partition is
    // compacted first, with 8 the record is appended directly.
    size_t need = size + 1; // one free byte always remains
    if (need >= PARTITION_SIZE - partition.end()) {
        partition.compact();
        if (need >= PARTITION_SIZE - partition.end()) {
            printf("FATAL ERROR ParamPartition (free:%d need:%d) exceedet!!\n",
                   int(PARTITION_SIZE - partition.end()), int(need));
            return ParamsOutcome::Failed;
        }
    }

    static uint8_t record[PARTITION_SIZE];
    memcpy(record, name, name_length + 1);
    memcpy(record + name_length + 1, stored, value_length + 1);
    if (partition.append(record, size) < 0) return ParamsOutcome::Failed;

    if (key.row->flags & PF_NOW) {
        param_parse(key, stored);
        // The hook gets the pointer read back from the block after param_parse, not the caller's
        // buffer.
        if (key.row->type == ParamType::Text && params_hooks().mib_bind_string)
            params_hooks().mib_bind_string(
                name, *static_cast<const char* const*>(param_field(key, param_block)));
    }
    if (!strcmp(name, "ip_addr") && params_hooks().mib_ipaddr_index_update)
        params_hooks().mib_ipaddr_index_update();
    return ParamsOutcome::Stored;
}
