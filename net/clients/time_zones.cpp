#include "net/clients/time_zones.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Group rows carry only their label; the zones of a group follow it.
constexpr TimeZoneRow ROWS[] = {
    {"UTC-11:00", nullptr, nullptr, nullptr, nullptr},
    {"11", "NUT", nullptr, nullptr, nullptr},
    {"11", "SST", nullptr, nullptr, nullptr},
    {"11", "WST", nullptr, nullptr, nullptr},
    {"UTC-10:00", nullptr, nullptr, nullptr, nullptr},
    {"10", "CKT", nullptr, nullptr, nullptr},
    {"10", "HAST", "HADT", "M3.2.0,M11.1.0", "US"},
    {"10", "HST", nullptr, nullptr, nullptr},
    {"10", "TAHT", nullptr, nullptr, nullptr},
    {"10", "TKT", nullptr, nullptr, nullptr},
    {"UTC-9:00", nullptr, nullptr, nullptr, nullptr},
    {"9", "AKST", "AKDT", "M3.2.0,M11.1.0", "US"},
    {"9", "GAMT", nullptr, nullptr, nullptr},
    {"UTC-9:30", nullptr, nullptr, nullptr, nullptr},
    {"9:30", "MART", nullptr, nullptr, nullptr},
    {"UTC-8:00", nullptr, nullptr, nullptr, nullptr},
    {"8", "PST", nullptr, nullptr, nullptr},
    {"8", "PST", "PDT", "M4.1.0,M10.5.0", "Canada"},
    {"8", "PST", "PDT", "M4.1.0,M10.5.0", "Mexico"},
    {"8", "PST", "PDT", "M3.2.0,M11.1.0", "US"},
    {"UTC-7:00", nullptr, nullptr, nullptr, nullptr},
    {"7", "MST", "MDT", "M4.1.0,M10.5.0", "Canada"},
    {"7", "MST", "MDT", "M4.1.0,M10.5.0", "Mexico"},
    {"7", "MST", "MDT", "M3.2.0,M11.1.0", "US"},
    {"7", "MST", nullptr, nullptr, nullptr},
    {"UTC-6:00", nullptr, nullptr, nullptr, nullptr},
    {"6", "CST", nullptr, nullptr, nullptr},
    {"6", "CST", "CDT", "M4.1.0,M10.5.0", "Canada"},
    {"6", "CST", "CDT", "J120,J274", "Guatemala"},
    {"6", "CST", "CDT", "M5.1.0,M8.1.1", "Honduras"},
    {"6", "CST", "CDT", "M4.1.0,M10.5.0", "Mexico"},
    {"6", "CST", "CDT", "J120,M10.1.0", "Nicaragua"},
    {"6", "CST", "CDT", "M3.2.0,M11.1.0", "US"},
    {"6", "EAST", "EASST", "M10.2.0,M3.2.0", "Chile"},
    {"6", "GALT", nullptr, nullptr, nullptr},
    {"UTC-5:00", nullptr, nullptr, nullptr, nullptr},
    {"5", "ACT", nullptr, nullptr, nullptr},
    {"5", "COT", nullptr, nullptr, nullptr},
    {"5", "CST", "CDT", "M4.1.0,M10.5.0", "Cuba"},
    {"5", "ECT", nullptr, nullptr, nullptr},
    {"5", "EST", nullptr, nullptr, nullptr},
    {"5", "EST", "EDT", "M4.1.0,M10.5.0", "Bahamas"},
    {"5", "EST", "EDT", "M4.1.0,M10.5.0", "Canada"},
    {"5", "EST", "EDT", "M4.1.0,M10.5.0", "Haiti"},
    {"5", "EST", "EDT", "M4.1.0,M10.5.0", "TC"},
    {"5", "EST", "EDT", "M3.2.0,M11.1.0", "US"},
    {"5", "PET", nullptr, nullptr, nullptr},
    {"UTC-4:00", nullptr, nullptr, nullptr, nullptr},
    {"4", "AMT", nullptr, nullptr, nullptr},
    {"4", "AMT", "AMST", "J309,J56", "Brazil"},
    {"4", "AST", nullptr, nullptr, nullptr},
    {"4", "AST", "ADT", "M4.1.0,M10.5.0", "Canada"},
    {"4", "AST", "ADT", "M3.2.0,M11.1.0", "StJohns"},
    {"4", "AST", "ADT", "M4.1.0,M10.5.0", "Thule"},
    {"4", "AST", "ADT", "M3.2.0,M11.1.0", "US"},
    {"4", "BOT", nullptr, nullptr, nullptr},
    {"4", "CLT", "CLST", "M10.2.0,M3.2.0", "Chile"},
    {"4", "FKT", "FKST", "M9.1.0,M4.3.0", "Falklands"},
    {"4", "GYT", nullptr, nullptr, nullptr},
    {"4", "PYT", "PYST", "M10.3.0,M3.2.0", "Paraguay"},
    {"4", "VET", nullptr, nullptr, nullptr},
    {"UTC-3:30", nullptr, nullptr, nullptr, nullptr},
    {"3:30", "NST", "NDT", "M3.2.0,M11.1.0", "StJohns"},
    {"UTC-3:00", nullptr, nullptr, nullptr, nullptr},
    {"3", "ART", nullptr, nullptr, nullptr},
    {"3", "BRT", nullptr, nullptr, nullptr},
    {"3", "BRT", "BRST", "J309,J56", "Brazil"},
    {"3", "GFT", nullptr, nullptr, nullptr},
    {"3", "PMST", "PMDT", "M4.1.0,M10.5.0", "Canada"},
    {"3", "ROTT", nullptr, nullptr, nullptr},
    {"3", "SRT", nullptr, nullptr, nullptr},
    {"3", "UYT", "UYST", "M10.1.0,M3.2.0", "Uruguay"},
    {"3", "WGT", "WGST", "M3.5.0,M10.5.0", "EU"},
    {"UTC-2:00", nullptr, nullptr, nullptr, nullptr},
    {"2", "FNT", nullptr, nullptr, nullptr},
    {"2", "GST", nullptr, nullptr, nullptr},
    {"UTC-1:00", nullptr, nullptr, nullptr, nullptr},
    {"1", "AZOT", "AZOST", "M3.5.0,M10.5.0", "EU"},
    {"1", "CVT", nullptr, nullptr, nullptr},
    {"1", "EGT", "EGST", "M3.5.0,M10.5.0", "EU"},
    {"UTC+0:00", nullptr, nullptr, nullptr, nullptr},
    {"0", "GMT", nullptr, nullptr, nullptr},
    {"0", "GMT", "BST", "M3.5.0,M10.5.0", "EU"},
    {"0", "GMT", "IST", "M3.5.0,M10.5.0", "EU"},
    {"0", "WET", nullptr, nullptr, nullptr},
    {"0", "WET", "WEST", "M3.5.0,M10.5.0", "EU"},
    {"UTC+1:00", nullptr, nullptr, nullptr, nullptr},
    {"-1", "CET", nullptr, nullptr, nullptr},
    {"-1", "CET", "CEST", "M3.5.0,M10.5.0", "EU"},
    {"-1", "CET", "CEST", "M3.5.0,M10.5.0", "Tunisia"},
    {"-1", "WAT", nullptr, nullptr, nullptr},
    {"-1", "WAT", "WAST", "M9.1.0,M4.1.0", "Namibia"},
    {"UTC+2:00", nullptr, nullptr, nullptr, nullptr},
    {"-2", "CAT", nullptr, nullptr, nullptr},
    {"-2", "EET", nullptr, nullptr, nullptr},
    {"-2", "EET", "EEST", "M4.5.5,M9.5.4", "Egypt"},
    {"-2", "EET", "EEST", "M3.5.0,M10.5.0", "EU"},
    {"-2", "EET", "EEST", "M3.5.4,M10.5.5", "Jordan"},
    {"-2", "EET", "EEST", "M3.5.0,M10.5.0", "Lebanon"},
    {"-2", "EET", "EEST", "J91,M10.3.5", "Palestine"},
    {"-2", "EET", "EEST", "M3.5.0,M10.5.0", "Russia"},
    {"-2", "EET", "EEST", "J91,J274", "Syria"},
    {"-2", "IST", "IDT", "M3.4.5,J259", "Zion"},
    {"-2", "SAST", nullptr, nullptr, nullptr},
    {"UTC+3:00", nullptr, nullptr, nullptr, nullptr},
    {"-3", "AST", nullptr, nullptr, nullptr},
    {"-3", "AST", "ADT", "J91,J274", "Iraq"},
    {"-3", "EAT", nullptr, nullptr, nullptr},
    {"-3", "MSK", "MSD", "M3.5.0,M10.5.0", "Russia"},
    {"-3", "SYOT", nullptr, nullptr, nullptr},
    {"-3", "VOLT", "VOLST", "M3.5.0,M10.5.0", "Russia"},
    {"UTC+3:30", nullptr, nullptr, nullptr, nullptr},
    {"-3:30", "IRST", "IRDT", "J81,J265", "Iran"},
    {"UTC+4:00", nullptr, nullptr, nullptr, nullptr},
    {"-4", "AMT", "AMST", "M3.5.0,M10.5.0", "Russia"},
    {"-4", "AZT", "AZST", "M3.5.0,M10.5.0", "Azer"},
    {"-4", "GET", nullptr, nullptr, nullptr},
    {"-4", "GST", nullptr, nullptr, nullptr},
    {"-4", "MUT", nullptr, nullptr, nullptr},
    {"-4", "RET", nullptr, nullptr, nullptr},
    {"-4", "SAMT", "SAMST", "M3.5.0,M10.5.0", "Russia"},
    {"-4", "SCT", nullptr, nullptr, nullptr},
    {"UTC+4:30", nullptr, nullptr, nullptr, nullptr},
    {"-4:30", "AFT", nullptr, nullptr, nullptr},
    {"UTC+5:00", nullptr, nullptr, nullptr, nullptr},
    {"-5", "AQTT", nullptr, nullptr, nullptr},
    {"-5", "MVT", nullptr, nullptr, nullptr},
    {"-5", "ORAT", nullptr, nullptr, nullptr},
    {"-5", "PKT", nullptr, nullptr, nullptr},
    {"-5", "TFT", nullptr, nullptr, nullptr},
    {"-5", "TJT", nullptr, nullptr, nullptr},
    {"-5", "TMT", nullptr, nullptr, nullptr},
    {"-5", "UZT", nullptr, nullptr, nullptr},
    {"-5", "YEKT", "YEKST", "M3.5.0,M10.5.0", "Russia"},
    {"UTC+5:30", nullptr, nullptr, nullptr, nullptr},
    {"-5:30", "IST", nullptr, nullptr, nullptr},
    {"-5:30", "LKT", nullptr, nullptr, nullptr},
    {"UTC+5:45", nullptr, nullptr, nullptr, nullptr},
    {"-5:45", "NPT", nullptr, nullptr, nullptr},
    {"UTC+6:00", nullptr, nullptr, nullptr, nullptr},
    {"-6", "ALMT", nullptr, nullptr, nullptr},
    {"-6", "BDT", nullptr, nullptr, nullptr},
    {"-6", "BTT", nullptr, nullptr, nullptr},
    {"-6", "IOT", nullptr, nullptr, nullptr},
    {"-6", "KGT", nullptr, nullptr, nullptr},
    {"-6", "LKT", nullptr, nullptr, nullptr},
    {"-6", "MAWT", nullptr, nullptr, nullptr},
    {"-6", "NOVT", "NOVST", "M3.5.0,M10.5.0", "Russia"},
    {"-6", "OMST", "OMSST", "M3.5.0,M10.5.0", "Russia"},
    {"-6", "QYZT", nullptr, nullptr, nullptr},
    {"-6", "VOST", nullptr, nullptr, nullptr},
    {"UTC+6:30", nullptr, nullptr, nullptr, nullptr},
    {"-6:30", "CCT", nullptr, nullptr, nullptr},
    {"-6:30", "MMT", nullptr, nullptr, nullptr},
    {"UTC+7:00", nullptr, nullptr, nullptr, nullptr},
    {"-7", "CXT", nullptr, nullptr, nullptr},
    {"-7", "DAVT", nullptr, nullptr, nullptr},
    {"-7", "HOVT", "HOVST", "M3.5.6,M9.5.6", "Mongolia"},
    {"-7", "ICT", nullptr, nullptr, nullptr},
    {"-7", "KRAT", "KRAST", "M3.5.0,M10.5.0", "Russia"},
    {"-7", "WIT", nullptr, nullptr, nullptr},
    {"UTC+8:00", nullptr, nullptr, nullptr, nullptr},
    {"-8", "BNT", nullptr, nullptr, nullptr},
    {"-8", "CIT", nullptr, nullptr, nullptr},
    {"-8", "CST", nullptr, nullptr, nullptr},
    {"-8", "CT", nullptr, nullptr, nullptr},
    {"-8", "HKT", nullptr, nullptr, nullptr},
    {"-8", "IRKT", "IRKST", "M3.5.0,M10.5.0", "Russia"},
    {"-8", "MYT", nullptr, nullptr, nullptr},
    {"-8", "PHT", nullptr, nullptr, nullptr},
    {"-8", "SGT", nullptr, nullptr, nullptr},
    {"-8", "ULAT", "ULAST", "M3.5.6,M9.5.6", "Mongolia"},
    {"-8", "WST", nullptr, nullptr, nullptr},
    {"UTC+9:00", nullptr, nullptr, nullptr, nullptr},
    {"-9", "CHOT", "CHOST", "M3.5.6,M9.5.6", "Mongolia"},
    {"-9", "EIT", nullptr, nullptr, nullptr},
    {"-9", "JST", nullptr, nullptr, nullptr},
    {"-9", "KST", nullptr, nullptr, nullptr},
    {"-9", "PWT", nullptr, nullptr, nullptr},
    {"-9", "TLT", nullptr, nullptr, nullptr},
    {"-9", "YAKT", "YAKST", "M3.5.0,M10.5.0", "Russia"},
    {"UTC+9:30", nullptr, nullptr, nullptr, nullptr},
    {"-9:30", "CST", nullptr, nullptr, nullptr},
    {"-9:30", "CST", nullptr, "M10.5.0,M3.5.0", "South Australia"},
    {"UTC+10:00", nullptr, nullptr, nullptr, nullptr},
    {"-10", "ChST", nullptr, nullptr, nullptr},
    {"-10", "DDUT", nullptr, nullptr, nullptr},
    {"-10", "EST", nullptr, nullptr, nullptr},
    {"-10", "EST", nullptr, "M10.5.0,M3.5.0", "New South Wales"},
    {"-10", "EST", nullptr, "M10.1.0,M3.5.0", "Tasmania"},
    {"-10", "EST", nullptr, "M10.5.0,M3.5.0", "Victoria"},
    {"-10", "PGT", nullptr, nullptr, nullptr},
    {"-10", "SAKT", "SAKST", "M3.5.0,M10.5.0", "Russia"},
    {"-10", "TRUT", nullptr, nullptr, nullptr},
    {"-10", "VLAT", "VLAST", "M3.5.0,M10.5.0", "Russia"},
    {"-10", "YAPT", nullptr, nullptr, nullptr},
    {"UTC+10:30", nullptr, nullptr, nullptr, nullptr},
    {"-10:30", "LHST", nullptr, "M10.5.0,M3.5.0", "Lord Howe Island"},
    {"UTC+11:00", nullptr, nullptr, nullptr, nullptr},
    {"-11", "KOST", nullptr, nullptr, nullptr},
    {"-11", "MAGT", "MAGST", "M3.5.0,M10.5.0", "Russia"},
    {"-11", "NCT", nullptr, nullptr, nullptr},
    {"-11", "PONT", nullptr, nullptr, nullptr},
    {"-11", "SBT", nullptr, nullptr, nullptr},
    {"-11", "VUT", nullptr, nullptr, nullptr},
    {"UTC+11:30", nullptr, nullptr, nullptr, nullptr},
    {"-11:30", "NFT", nullptr, nullptr, nullptr},
    {"UTC+12:00", nullptr, nullptr, nullptr, nullptr},
    {"-12", "ANAT", "ANAST", "M3.5.0,M10.5.0", "Russia"},
    {"-12", "FJT", nullptr, nullptr, nullptr},
    {"-12", "GILT", nullptr, nullptr, nullptr},
    {"-12", "MHT", nullptr, nullptr, nullptr},
    {"-12", "NRT", nullptr, nullptr, nullptr},
    {"-12", "NZST", "NZDT", "M10.1.0,M3.3.0", "New Zealand"},
    {"-12", "PETT", "PETST", "M3.5.0,M10.5.0", "Russia"},
    {"-12", "TVT", nullptr, nullptr, nullptr},
    {"-12", "WAKT", nullptr, nullptr, nullptr},
    {"-12", "WFT", nullptr, nullptr, nullptr},
    {"UTC+12:45", nullptr, nullptr, nullptr, nullptr},
    {"-12:45", "CHAST", "CHADT", "M10.1.0,M3.3.0", "Chatham"},
    {"UTC+13:00", nullptr, nullptr, nullptr, nullptr},
    {"-13", "PHOT", nullptr, nullptr, nullptr},
    {"-13", "TOT", nullptr, nullptr, nullptr},
    {"UTC+14:00", nullptr, nullptr, nullptr, nullptr},
    {"-14", "LINT", nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Shared by both texts: each result is used before the next call.
char text_buffer[128];

} // namespace

const TimeZoneRow* time_zone_rows() {
    return ROWS;
}

const char* tz_display_name(const TimeZoneRow& row) {
    const char* standard = row.standard ? row.standard : "";
    const char* slash = row.daylight ? "/" : "";
    const char* daylight = row.daylight ? row.daylight : "";
    if (row.rule)
        snprintf(text_buffer, sizeof text_buffer, "%s%s%s (%s)", standard, slash, daylight,
                 row.region ? row.region : "");
    else
        snprintf(text_buffer, sizeof text_buffer, "%s%s%s", standard, slash, daylight);
    return text_buffer;
}

const char* tz_value(const TimeZoneRow& row) {
    const char* standard = row.standard ? row.standard : "";
    const char* offset = row.offset ? row.offset : "";
    // A TZ name has at least three letters; a shorter one would make the whole value
    // invalid (local time UTC). Such a zone is named by its offset instead ("<+08>-8").
    char numeric[16];
    if (strlen(standard) < 3) {
        const char* digits = offset[0] == '-' || offset[0] == '+' ? offset + 1 : offset;
        int hours = atoi(digits);
        const char* colon = strchr(digits, ':');
        char sign = offset[0] == '-' ? '+' : '-';
        if (colon)
            snprintf(numeric, sizeof numeric, "<%c%02d%02d>", sign, hours % 100,
                     atoi(colon + 1) % 100);
        else
            snprintf(numeric, sizeof numeric, "<%c%02d>", sign, hours % 100);
        standard = numeric;
    }
    if (row.rule)
        snprintf(text_buffer, sizeof text_buffer, "%s%s%s,%s", standard, offset,
                 row.daylight ? row.daylight : standard, row.rule);
    else
        snprintf(text_buffer, sizeof text_buffer, "%s%s", standard, offset);
    return text_buffer;
}

const TimeZoneRow* time_zone_find(const char* display_name) {
    if (!display_name || !*display_name) return nullptr;
    for (const TimeZoneRow* row = ROWS; row->offset; ++row) {
        if (!row->standard) continue;
        const char* name = tz_display_name(*row);
        const char* a = name;
        const char* b = display_name;
        while (*a && *a == *b) {
            ++a;
            ++b;
        }
        if (*a == *b) return row;
    }
    return nullptr;
}
