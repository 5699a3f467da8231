// cgibin/configure: where every configuration form is sent, by GET with its pairs in the
// query or, for forms that carry a password, by POST with an urlencoded body.
#pragma once

class PageWriter;
class WebRequest;

// Applies the form's pairs in order (web/forms/form_fields.h). "page" and "next" name the
// page to show when they name an HTML page; "S_K_P" keeps the device running and shows the
// page, "S_S_P" does so with the page "next" named. Without either the answer is "Print
// server is restarting." with a refresh to the page, and the restart follows once it has
// left. Refused fields are named in the answer; values accepted from the same form are
// stored all the same. A form sent from another site's page answers 403 and changes
// nothing; an empty form answers "Invalid password!". Returns the answer's length.
int configure_submit(WebRequest& request);

// The notice of refused fields: "At least one of the parameters is invalid" and the names
// (escaped); nothing for an empty list.
void refused_fields_notice(const WebRequest& request, PageWriter& out, const char* names);
