// The contact details of the web pages beyond the product constants (the maker's name,
// address, numbers, mail and homepage: core/product_constants.h): the pages of the maker's
// site that the web interface links to, and the regional companies of the Bravill edition.
// The example domains stand in until a product names its own.
#pragma once

#include "core/product_constants.h"

#include <string>

namespace contacts {

// Pages of the maker's site, below its homepage.
inline constexpr const char* GUARANTEE_PAGE = "guarantee/";
inline constexpr const char* SUPPORT_PAGE = "support/";
inline constexpr const char* SALES_PAGE = "sales/";
inline constexpr const char* MANUALS_EN = "en/manuals/";
inline constexpr const char* MANUALS_JP = "jp/manuals/";
inline constexpr const char* MANUALS_OTHER = "intl/manuals/";

// The address of a page of the maker's site; its homepage without a page.
inline std::string maker_site(const char* page = "") {
    return std::string("http://") + PRODUCT_CONSTANTS.homepage + "/" + page;
}

// The Bravill edition's regional companies (the third region names the local dealer).
struct Region {
    const char* company;
    const char* cities;
    const char* mail;
    const char* site;
};
inline constexpr Region BRAVILL_REGIONS[] = {
    {"Bravill Europe Example GmbH", "Hamburg &middot; London &middot; Dubai",
     "support-emea@bravill.example", "https://emea.bravill.example/"},
    {"Bravill Americas Example Inc.", "Chicago &middot; Toronto &middot; S&atilde;o Paulo",
     "support-americas@bravill.example", "https://americas.bravill.example/"},
};

} // namespace contacts
