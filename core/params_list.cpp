// The text listing of the parameters: the FTP virtual files, mail replies and the service
// page show it, and a parameter file in this form can be loaded back.
#include "core/param_table.h"

#include "core/param_internal.h"
#include "core/params_hooks.h"
#include "core/product_params.h"
#include "core/task.h"
#include "core/text_writer.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

// An unlisted mode gives an empty string rather than null, so write_value can append the result
// unchecked.
const char* param_mode_name(uint8_t mode) {
    switch (mode) {
    case PRINT_MODE_ASCII:
        return "ASCII";
    case PRINT_MODE_POSTSCRIPT:
        return "PostScript";
    case PRINT_MODE_QUILLET:
        return "Quillet";
    case PRINT_MODE_AUTO:
        return "Auto";
    case PRINT_MODE_DATAMAX:
        return "DATAMAX";
    case PRINT_MODE_BRAVILL_Z:
        return "Bravill-Z";
    default:
        return "";
    }
}

namespace {

// The signature with its line breaks written as the two characters "\r" and "\n", the form
// in which params_set accepts it back.
void write_escaped(TextWriter& writer, const char* text) {
    for (const char* character = text; *character; ++character) {
        if (*character == '\r')
            writer.append("\\r");
        else if (*character == '\n')
            writer.append("\\n");
        else
            writer.format("%c", *character);
    }
}

// Any other text on one line, whatever it holds: a control character the store would refuse
// is written as a blank.
void write_one_line(TextWriter& writer, const char* text) {
    // The test runs on an unsigned byte: as a signed char, bytes from 0x80 up would be negative,
    // count as below 0x20 and turn into blanks. This way accented or multi-byte text passes
    // through unchanged.
    for (const char* character = text; *character; ++character) {
        auto byte = static_cast<unsigned char>(*character);
        writer.format("%c", byte < 0x20 || byte == 0x7F ? ' ' : *character);
    }
}

// The row's type alone decides how the bytes behind field are read, so field must point at a value
// of exactly that type, be it in the live block or in a separate record.
void write_value(TextWriter& writer, const ParamDef& row, const void* field) {
    switch (row.type) {
    case ParamType::Text: {
        const char* text = *static_cast<const char* const*>(field);
        if (!text) text = "";
        if (row.flags & PF_SECRET) {
            // A set secret is shown as five stars whatever its length, and an unset one as
            // nothing. For a secret key the store answers five stars with Unchanged, so loading a
            // listing back keeps the secret.
            if (*text) writer.append("*****");
        } else if (!strcmp(row.name, "nf_smtp_sign")) {
            write_escaped(writer, params_mail_signature());
        } else {
            write_one_line(writer, text);
        }
        return;
    }
    case ParamType::PortNumber:
        // Ports are kept from 0 and shown from 1: a stored 0 is listed as 1.
        writer.format("%d", *static_cast<const uint8_t*>(field) + 1);
        return;
    case ParamType::OnOff:
        writer.append(*static_cast<const uint8_t*>(field) ? "on" : "off");
        return;
    case ParamType::U16:
        writer.format("%u", unsigned(*static_cast<const uint16_t*>(field)));
        return;
    case ParamType::Mode:
        writer.append(param_mode_name(*static_cast<const uint8_t*>(field)));
        return;
    case ParamType::HexU32:
        writer.format("%08" PRIx32, *static_cast<const uint32_t*>(field));
        return;
    case ParamType::Ipv4: {
        const uint8_t* bytes = static_cast<const uint8_t*>(field);
        writer.format("%03d.%03d.%03d.%03d", bytes[0], bytes[1], bytes[2], bytes[3]);
        return;
    }
    case ParamType::Mac: {
        const uint8_t* bytes = static_cast<const uint8_t*>(field);
        writer.format("%02x:%02x:%02x:%02x:%02x:%02x", bytes[0], bytes[1], bytes[2], bytes[3],
                      bytes[4], bytes[5]);
        return;
    }
    case ParamType::I32:
        writer.format("%" PRId32, *static_cast<const int32_t*>(field));
        return;
    case ParamType::Section:
    case ParamType::FirstSection:
        // params_list writes section rows itself and moves on, so this text can only come out
        // through param_value_text.
        writer.append("__TBD__");
        return;
    }
}

// How many indices of a group a listing shows.
int listed_count(ParamGroup group) {
    // These two groups have one entry per printer port of the product: with two ports, only
    // indices 0 and 1 are listed. Other groups show their full count.
    if (group == ParamGroup::Pp || group == ParamGroup::Nf) return int(product.printer_ports);
    return param_group_info(group).count;
}

// Only Pp rows depend on the kind of port. With a USB and a parallel port, a PF_PARALLEL row is
// listed for index 1 alone, while a row with neither flag is listed for both.
bool port_listed(const ParamDef& row, int index) {
    if (row.group != ParamGroup::Pp) return true;
    if ((row.flags & PF_PARALLEL) && port_kinds[index] != PORT_KIND_PARALLEL) return false;
    if ((row.flags & PF_SERIAL) && port_kinds[index] != PORT_KIND_SERIAL) return false;
    return true;
}

} // namespace

// Uses the same write_value as the full listing, so a single value reads just as it does there.
// The key must name a row, as key.row is followed unchecked.
int param_value_text(const ParamKey& key, char* buffer, size_t size) {
    TextWriter writer(buffer, size);
    write_value(writer, *key.row, param_field(key, static_cast<const ParamBlock&>(param_block)));
    return int(writer.length());
}

int params_list(char* buffer, size_t size, ParamListing listing, int lp_index,
                const LogicalPrinterParams* lp_record) {
    TextWriter writer(buffer, size);
    // strcmp gives zero only for the EMail task, which gets the CR LF line ends that mail
    // requires; other tasks get a plain LF.
    const char* line_end = strcmp(task_name(task_current()), "EMail") ? "\n" : "\r\n";
    bool extended = listing == ParamListing::Extended;
    for (const ParamDef& row : param_table) {
        // Ordinary takes the rows without PF_HIDDEN_FILE and Extended only those with it, so no
        // row is in both. Section headings pass the same test, and hidden rows are in neither.
        if (param_is_hidden(row) || ((row.flags & PF_HIDDEN_FILE) != 0) != extended) continue;
        if (row.type == ParamType::FirstSection) {
            writer.format("%s%s", row.name, line_end);
            continue;
        }
        if (row.type == ParamType::Section) {
            writer.format("%s%s%s", line_end, row.name, line_end);
            continue;
        }
        if (row.group == ParamGroup::None) {
            // The precision cuts a name after 23 characters but never pads a shorter one.
            writer.format("%.*s = ", 23, row.name);
            write_value(writer, row, param_field(ParamKey{&row, 0}, param_block));
            writer.append(line_end);
            continue;
        }
        const char* prefix = param_group_info(row.group).prefix;
        for (int index = 0; index < listed_count(row.group); ++index) {
            if (!port_listed(row, index)) continue;
            const void* field = param_field(ParamKey{&row, index}, param_block);
            // The caller's record replaces the live values of one logical printer only, the one at
            // the zero-based lp_index; the other printers still come from param_block.
            if (row.group == ParamGroup::Lp && lp_record && index == lp_index)
                field = param_record_field(row, lp_record);
            // Indices count from 0 but names from 1, so index 1 of the group with prefix lp is
            // listed as lp2.
            writer.format("%s%d%.*s = ", prefix, index + 1, 20, row.name);
            write_value(writer, row, field);
            writer.append(line_end);
        }
    }
    return int(writer.length());
}
