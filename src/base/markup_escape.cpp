// The character references of the JUnit report and the stage-view page.
#include "base/markup_escape.h"

const char* GetMarkupReference(unsigned char c, int iFlags) {
    switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\t': return "&#9;";
    case '\n': return "&#10;";
    case '\r': return "&#13;";
    case '\'': return (iFlags & MarkupEscape_Apostrophe) != 0 ? "&#39;" : nullptr;
    default: break;
    }
    // Tab and line ends have already returned. XML 1.0 forbids the other control characters below
    // 0x20 even as references, so the replacement character stands in for them.
    if ((iFlags & MarkupEscape_Controls) != 0 && c != '\0' && (c < 0x20 || c == 0x7F)) return "&#xFFFD;";
    return nullptr;
}
