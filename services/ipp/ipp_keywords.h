// The keyword table of the IPP server: every attribute name and keyword value it knows has
// a fixed index, looked up without regard to letter case through 360 hash buckets; and the
// value lists that the request checks and the answers share.
#pragma once

#include <cstdint>

constexpr int IPP_KEYWORDS = 180;

// The keyword indexes. UNKNOWN stands for any name the table lacks; END is the empty text,
// which also ends every list of keyword indexes.
namespace kw {
enum : int16_t {
    ATTRIBUTES_CHARSET = 0,
    ATTRIBUTES_NATURAL_LANGUAGE = 1,
    PRINTER_URI = 2,
    REQUESTING_USER_NAME = 3,
    REQUESTED_ATTRIBUTES = 4,
    IPP_ATTRIBUTE_FIDELITY = 5,
    DOCUMENT_NAME = 6,
    COMPRESSION = 7,
    DOCUMENT_FORMAT = 8,
    DOCUMENT_NATURAL_LANGUAGE = 9,
    LIMIT = 10,
    WHICH_JOBS = 11,
    MY_JOBS = 12,
    MESSAGE = 13,
    NOTIFY_JOB_ID = 14,
    MY_SUBSCRIPTIONS = 15,
    STATUS_MESSAGE = 16,
    JOB_TEMPLATE = 17,
    JOB_PRIORITY = 18,
    JOB_HOLD_UNTIL = 19,
    JOB_SHEETS = 20,
    MULTIPLE_DOCUMENT_HANDLING = 21,
    COPIES = 22,
    FINISHINGS = 23,
    PAGE_RANGES = 24,
    SIDES = 25,
    NUMBER_UP = 26,
    ORIENTATION_REQUESTED = 27,
    MEDIA = 28,
    PRINTER_RESOLUTION = 29,
    PRINT_QUALITY = 30,
    JOB_CANCELED_BY_USER = 31,
    JOB_CANCELED_BY_OPERATOR = 32,
    ABORTED_BY_SYSTEM = 33,
    JOB_OUTGOING = 34,
    JOB_DESCRIPTION = 35,
    JOB_URI = 36,
    JOB_ID = 37,
    JOB_PRINTER_URI = 38,
    JOB_MORE_INFO = 39,
    JOB_NAME = 40,
    JOB_ORIGINATING_USER_NAME = 41,
    JOB_STATE = 42,
    JOB_STATE_REASONS = 43,
    JOB_STATE_MESSAGE = 44,
    JOB_DETAILED_STATUS_MESSAGE = 45,
    JOB_DOCUMENT_ACCESS_ERRORS = 46,
    NUMBER_OF_DOCUMENTS = 47,
    OUTPUT_DEVICE_ASSIGNED = 48,
    TIME_AT_CREATION = 49,
    TIME_AT_PROCESSING = 50,
    TIME_AT_COMPLETED = 51,
    JOB_PRINTER_UP_TIME = 52,
    DATE_TIME_AT_CREATION = 53,
    DATE_TIME_AT_PROCESSING = 54,
    DATE_TIME_AT_COMPLETED = 55,
    NUMBER_OF_INTERVENING_JOBS = 56,
    JOB_MESSAGE_FROM_OPERATOR = 57,
    JOB_K_OCTETS = 58,
    JOB_IMPRESSIONS = 59,
    JOB_MEDIA_SHEETS = 60,
    JOB_K_OCTETS_PROCESSED = 61,
    JOB_IMPRESSIONS_COMPLETED = 62,
    JOB_MEDIA_SHEETS_COMPLETED = 63,
    PRINTER_DESCRIPTION = 64,
    PRINTER_URI_SUPPORTED = 65,
    URI_SECURITY_SUPPORTED = 66,
    URI_AUTHENTICATION_SUPPORTED = 67,
    PRINTER_NAME = 68,
    PRINTER_LOCATION = 69,
    PRINTER_INFO = 70,
    PRINTER_MORE_INFO = 71,
    PRINTER_DRIVER_INSTALLER = 72,
    PRINTER_MAKE_AND_MODEL = 73,
    PRINTER_MORE_INFO_MANUFACTURE = 74,
    PRINTER_STATE = 75,
    PRINTER_STATE_REASONS = 76,
    PRINTER_STATE_MESSAGE = 77,
    IPP_VERSIONS_SUPPORTED = 78,
    OPERATIONS_SUPPORTED = 79,
    MULTIPLE_DOCUMENT_JOBS_SUPPORTED = 80,
    CHARSET_CONFIGURED = 81,
    CHARSET_SUPPORTED = 82,
    NATURAL_LANGUAGE_CONFIGURED = 83,
    GENERATED_NATURAL_LANGUAGE_SUPPORTED = 84,
    DOCUMENT_FORMAT_DEFAULT = 85,
    DOCUMENT_FORMAT_SUPPORTED = 86,
    PRINTER_IS_ACCEPTING_JOBS = 87,
    QUEUED_JOB_COUNT = 88,
    PRINTER_MESSAGE_FROM_OPERATOR = 89,
    COLOR_SUPPORTED = 90,
    COPIES_SUPPORTED = 91,
    REFERENCE_URI_SCHEMES_SUPPORTED = 92,
    PDL_OVERRIDE_SUPPORTED = 93,
    PRINTER_UP_TIME = 94,
    PRINTER_CURRENT_TIME = 95,
    MULTIPLE_OPERATION_TIME_OUT = 96,
    COMPRESSION_SUPPORTED = 97,
    JOB_K_OCTETS_SUPPORTED = 98,
    JOB_IMPRESSIONS_SUPPORTED = 99,
    JOB_MEDIA_SHEETS_SUPPORTED = 100,
    PAGES_PER_MINUTE = 101,
    PAGES_PER_MINUTE_COLOR = 102,
    NOTIFY_SCHEMES_SUPPORTED = 103,
    NOTIFY_EVENTS_DEFAULT = 104,
    NOTIFY_EVENTS_SUPPORTED = 105,
    NOTIFY_MAX_EVENTS_SUPPORTED = 106,
    NOTIFY_ATTRIBUTES_SUPPORTED = 107,
    NOTIFY_LEASE_DURATION_DEFAULT = 108,
    NOTIFY_LEASE_DURATION_SUPPORTED = 109,
    SUBSCRIPTION_TEMPLATE = 110,
    NOTIFY_RECIPIENT_URI = 111,
    NOTIFY_EVENTS = 112,
    NOTIFY_ATTRIBUTES = 113,
    NOTIFY_USER_DATA = 114,
    NOTIFY_CHARSET = 115,
    NOTIFY_NATURAL_LANGUAGE = 116,
    NOTIFY_LEASE_DURATION = 117,
    NOTIFY_TIME_INTERVAL = 118,
    NOTIFY_MAILTO_TEXT_ONLY = 119,
    SUBSCRIPTION_DESCRIPTION = 120,
    NOTIFY_SUBSCRIPTION_ID = 121,
    NOTIFY_SEQUENCE_NUMBER = 122,
    NOTIFY_LEASE_EXPIRATION_TIME = 123,
    NOTIFY_PRINTER_UP_TIME = 124,
    NOTIFY_PRINTER_URI = 125,
    NOTIFY_SUBSCRIBER_USER_NAME = 126,
    NOTIFY_STATUS_CODE = 127,
    PRINTER_EVENTS = 128,
    PRINTER_STATE_CHANGED = 129,
    PRINTER_RESTARTED = 130,
    PRINTER_SHUTDOWN = 131,
    PRINTER_STOPPED = 132,
    PRINTER_CONFIG_CHANGED = 133,
    PRINTER_MEDIA_CHANGED = 134,
    PRINTER_FINISHING_CHANGED = 135,
    PRINTER_QUEUE_ORDER_CHANGED = 136,
    PRINTER_EVENTS_END = 137,
    JOB_EVENTS = 138,
    JOB_STATE_CHANGED = 139,
    JOB_CREATED = 140,
    JOB_COMPLETED = 141,
    JOB_STOPPED = 142,
    JOB_CONFIG_CHANGED = 143,
    JOB_PROGRESS = 144,
    JOB_EVENTS_END = 145,
    MAILTO = 146,
    KEYWORDS = 147,
    ALL = 148,
    NONE = 149,
    OTHER = 150,
    COMPLETED = 151,
    NOT_COMPLETED = 152,
    ATTEMPTED = 153,
    NOT_ATTEMPTED = 154,
    VERSION_1_0 = 155,
    VERSION_1_1 = 156,
    MIME_MEDIA_TYPES = 157,
    TEXT_PLAIN = 158,
    TEXT_HTML = 159,
    APPLICATION_POSTSCRIPT = 160,
    APPLICATION_OCTET_STREAM = 161,
    APPLICATION_VND_HP_PCL = 162,
    APPLICATION_VND_HP_PCLXL = 163,
    TONER_LOW_WARNING = 164,
    MEDIA_EMPTY_ERROR = 165,
    TONER_EMPTY_ERROR = 166,
    COVER_OPEN_ERROR = 167,
    PAUSED_ERROR = 168,
    UTF_8 = 169,
    US_ASCII = 170,
    ISO_8859_1 = 171,
    EN_US = 172,
    SSL3 = 173,
    TLS = 174,
    BASIC = 175,
    DIGEST = 176,
    CERTIFICATE = 177,
    UNKNOWN = 178,
    END = 179,
};
} // namespace kw

// Builds the hash chains; idempotent (ipp_init calls it, and every lookup makes sure).
void ipp_keywords_init();

// The index of a name of the given length, compared by length first and then without regard
// to case; kw::UNKNOWN when the table lacks it.
int ipp_keyword_lookup(const char* name, int length);

// The text of an index; the empty text outside the table.
const char* ipp_keyword_text(int index);

// Value lists, each ended by kw::END: the accepted charsets (the first is the configured
// one), the recognised notification schemes, the default and the supported notification
// events.
extern const int16_t IPP_CHARSETS[];
extern const int16_t IPP_SCHEMES[];
extern const int16_t IPP_EVENTS_DEFAULT[];
extern const int16_t IPP_EVENTS_SUPPORTED[];
constexpr int16_t IPP_CHARSET_CONFIGURED = kw::UTF_8;
constexpr int16_t IPP_LANGUAGE_CONFIGURED = kw::EN_US;

// True when the list (ended by kw::END) holds the index.
bool ipp_list_has(const int16_t* list, int index);

// The supported operations, ended by OP_LIST_END: the six of the printer and its jobs, and
// the six subscription operations once the notifier is registered (ipp_operations_extend).
const uint16_t* ipp_operations();
bool ipp_operation_supported(uint16_t operation);
// Resets the list to the first six (start-up, and tests).
void ipp_operations_reset();
// Appends the subscription operations, once.
void ipp_operations_extend();
// True once the subscription operations are in the list.
bool ipp_notifications_registered();
