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
