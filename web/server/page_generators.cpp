#include "web/server/page_generators.h"

#include "web/general/general_pages.h"
#include "web/images/builtin_images.h"
#include "web/info/info_pages.h"
#include "web/status/status_pages.h"

namespace {

enum Page : int {
    HOME = 3,
    IMAGE_FIRST = 5, // logo1.png .. flags.png
    IMAGE_LAST = 20,
    MANUALS = 21,
    OPEN_SOURCE = 22,
    COPYRIGHT = 23,
    STATUS_GENERAL = 24,
    STATUS_PPORT = 29,
    STATUS_BONJOUR = 31,
    STATUS_MAIL = 32,
    STATUS_JOBS = 33,
    STATUS_IPV6 = 34,
    STATUS_IPSEC = 41,
    RESTART_CONFIRM = 98,
    DEFAULT_CONFIRM = 99,
    DOWNLOAD_AREA = 100,
    UPDATE = 101,
    PRINT_FILE_FORM = 103,
    LOAD_PARAMS_FORM = 104,
    RESTART = 105,
    CLEAR_HISTORY = 107,
    DEFAULT = 108,
    LICENCE_FIRST = 114,
    LICENCE_LAST = 117,
    INFO_FIRST = 118,
    INFO_RAWPARAMS = 122, // a plain-text header only, served by the server itself
    INFO_NAT = 126,       // a configuration page
    INFO_LAST = 138,      // info/dir
};

} // namespace

PageGenerator area_page_generator(int index) {
    if (index >= IMAGE_FIRST && index <= IMAGE_LAST) return builtin_image;
    if (index >= LICENCE_FIRST && index <= LICENCE_LAST) return licence_page;
    if (index >= INFO_FIRST && index <= INFO_LAST && index != INFO_RAWPARAMS && index != INFO_NAT)
        return info_page;
    switch (index) {
    case HOME:
        return home_page;
    case MANUALS:
        return manuals_page;
    case OPEN_SOURCE:
        return opensource_page;
    case COPYRIGHT:
        return copyright_page;
    case STATUS_GENERAL:
        return general_status_page;
    case STATUS_PPORT:
        return pport_status_page;
    case STATUS_BONJOUR:
        return bonjour_status_page;
    case STATUS_MAIL:
        return mail_status_page;
    case STATUS_JOBS:
        return jobs_status_page;
    case STATUS_IPV6:
        return ipv6_status_page;
    case STATUS_IPSEC:
        return get_status_ipsec;
    case RESTART_CONFIRM:
        return restart_confirm_page;
    case DEFAULT_CONFIRM:
        return default_confirm_page;
    case DOWNLOAD_AREA:
        return download_area_page;
    case UPDATE:
        return update_page;
    case PRINT_FILE_FORM:
        return print_file_form;
    case LOAD_PARAMS_FORM:
        return load_params_form;
    case RESTART:
        return action_restart;
    case CLEAR_HISTORY:
        return clrhistory_action;
    case DEFAULT:
        return action_default;
    default:
        return nullptr;
    }
}
