// The device's text pages: the contact block, the status page and the service page's
// sections. The same texts are printed on a printer (printer/pages/status_page.h), served
// as FTP files and mailed in answer to mail commands. Lines end with CR LF when the calling
// task is the mail task "EMail", else with LF; a page for the printer ends in a form feed.
//
// Every writer takes its buffer's size and never writes past it. It returns the length
// written, or PAGE_TEXT_CUT when the text did not fit (the buffer then holds as much as
// fitted, terminated).
#pragma once

#include "printer/pages/page_facts.h"
#include "printer/pages/text_page.h"

#include <cstddef>

// The Wi-Fi section with the BSSID and the adapter's ids, or without.
enum class WifiDetails { Without, With };

constexpr int SERVICE_SECTIONS = 19;      // sections 0-18
constexpr int SERVICE_SECTION_MAX = 1024; // a longer section is cut there

// The layout of a page made for the printer language (label printers and the label
// languages 6 and 7 take the narrow one).
PageLayout page_layout(int language);

// The contact block for the printer language: on the label-printer hardware the device's
// addresses and the year-and-company line, else the year-and-company line and, unless the
// language is 7 (ZPL), the maker's address, phone, fax, support and homepage.
int contact_block_text(char* buffer, size_t size, int language, PageLabels labels);

// The status page for the printer language: identity and versions, the Wi-Fi section
// while the device has Wi-Fi hardware, TCP/IP, IPv6 and (not on label printers nor for
// language 7) Bonjour. May wait to learn the Wi-Fi state.
int statuspage_text(char* buffer, size_t size, int language);

// The general section of the service page (fixed English labels).
int servicepage_general(char* buffer, size_t size);

// The Wi-Fi section. May wait to learn the Wi-Fi state.
int wifi_status_section(char* buffer, size_t size, WifiDetails details);

// Section n (0-18) of the service page, at most SERVICE_SECTION_MAX bytes: 0 the contact
// block and the general section, 1 the Wi-Fi section in English while Wi-Fi is the active
// interface, 2 the mail section, 16 the Wi-Fi statistics, 17 the MII registers on a device
// without Wi-Fi hardware; the others are empty. PAGE_TEXT_CUT only when size is too small
// for the section. May wait for the Wi-Fi side.
int servicepage_section(char* buffer, size_t size, int n);

// The same pages written from facts gathered beforehand (page_facts_gather): these never
// wait, so the status page printing builds its text while the UI language is switched.
void write_contact_block(TextPage& out, int language, PageLabels labels);
void write_statuspage(TextPage& out, int language, const PageFacts& facts);
void write_servicepage_general(TextPage& out, const PageFacts& facts);
void write_wifi_section(TextPage& out, const WifiFacts& wifi, WifiDetails details);

// The identity lines both pages share: model, serial number, versions, hardware address,
// link and date.
void write_identity(TextPage& out, PageLabels labels, const PageFacts& facts);
