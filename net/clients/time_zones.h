// The fixed table of local time zones that the device offers: 37 groups of 188 zones, each
// zone with its POSIX TZ value and the display name that the setting time_zone holds.
#pragma once

// One row. A group row has only its label (offset begins with "UTC"); a zone row has its
// group's offset text, the standard name, and optionally the daylight name, the rule and
// the region. The table ends with a row whose offset is null.
struct TimeZoneRow {
    const char* offset;
    const char* standard;
    const char* daylight;
    const char* rule;
    const char* region;
};

// The rows in table order, each group row first; the web page lists them this way.
const TimeZoneRow* time_zone_rows();

// The zone's display name ("CET/CEST (EU)", "JST") in a static buffer that tz_value shares.
const char* tz_display_name(const TimeZoneRow& row);

// The zone's POSIX TZ value ("CET-1CEST,M3.5.0,M10.5.0", "JST-9") in the same buffer.
const char* tz_value(const TimeZoneRow& row);

// The first zone row whose display name equals the text; group rows never match. nullptr
// when none does.
const TimeZoneRow* time_zone_find(const char* display_name);
