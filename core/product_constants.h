// The product constants: who made the device and how to reach them. The contact block of
// the status and service pages, the English text table's contact entries, FTP's help
// replies and the mail replies all take the maker's data from this one table, so a product
// is rebranded here and nowhere else.
#pragma once

struct ProductConstants {
    const char* maker;            // the maker's company name
    const char* maker_line;       // the year-and-company line naming the maker
    const char* label_maker;      // the maker of the label-printer family's printers (the OEM)
    const char* label_maker_line; // the year-and-company line naming the label-printer maker
    const char* street;           // the maker's street address
    const char* town;             // the maker's postal code and town
    const char* phone;
    const char* fax;
    const char* support_phone;
    const char* support_mail; // also the address of FTP's help replies and the mail replies
    const char* homepage;
};

// Neutral placeholders until a product fills them in.
inline constexpr ProductConstants PRODUCT_CONSTANTS = {
    .maker = "ORV",
    .maker_line = "(c) 2021 ORV",
    .label_maker = "Bravill",
    .label_maker_line = "(c) 2021 Bravill",
    .street = "Example Street 1",
    .town = "00000 Example Town",
    .phone = "+00 000 0000000",
    .fax = "+00 000 0000001",
    .support_phone = "+00 000 0000002",
    .support_mail = "support@example.com",
    .homepage = "www.example.com",
};
