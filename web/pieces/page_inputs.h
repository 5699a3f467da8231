// HTML input elements of the configuration pages: checkboxes that send "off" when cleared,
// and the printer-event mask boxes.
#pragma once

class PageWriter;
class WebRequest;

// A checkbox named name with the value "on"; a checked one is preceded by a hidden field of
// the same name with the value "off", so that clearing the box sends "off" and a box left
// checked sends "off" and then "on" (the form applier applies the last).
void html_checkbox(PageWriter& out, const char* name, bool checked);

// The thirteen printer-event boxes of a mask field, labelled in the request's language, each
// named field with its bit as value and checked when mask has the bit (mask as a 16-bit
// value, sign-extended or not).
void html_event_mask_boxes(PageWriter& out, const WebRequest& request, const char* field, int mask);

// A printer's own event code with its name, as a label printer reports its alerts.
struct PrinterAlertChoice {
    int code = 0; // 0 ends a list
    const char* name = "";
};

// One box per entry of the list (ended by code 0), named field with the code as value and
// the name (escaped) as label, checked when the code occurs in list (codes each followed by
// a comma, as the form applier stores them).
void html_value_checkboxes(PageWriter& out, const char* field, const char* list,
                           const PrinterAlertChoice* entries);
