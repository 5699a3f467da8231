// The WPS lines of a BSS report: what a received WPS payload says about its registrar
// (state, lock, selection, password id, methods, device type and name), one "key=value" line
// each, as the BSS command prints them.
#pragma once

#include <cstddef>
#include <cstdint>

struct ByteBuffer;

// Writes the lines of the attributes present into [start, end): "wps_state=",
// "wps_ap_setup_locked=1", "wps_selected_registrar=1", "wps_device_password_id=",
// "wps_selected_registrar_config_methods=", "wps_primary_device_type=", "wps_device_name="
// (control bytes as "_", so a name can never add a line) and "wps_config_methods=". A line
// that does not fit ends the text; it stays terminated when there is room. The bytes
// written; 0 for an unparsable payload.
size_t wsc_attrs_to_text(const ByteBuffer* payload, char* start, char* end);

// The same for the WPS elements of a BSS's element list: 0 when it has none.
size_t wsc_bss_attr_text(const uint8_t* ies, size_t ies_len, char* start, char* end);
