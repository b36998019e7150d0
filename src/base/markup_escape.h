// The character references that keep a text whole in XML and HTML, in
// element content and in a double-quoted attribute alike.
#ifndef QUILLON_MARKUP_ESCAPE_H
#define QUILLON_MARKUP_ESCAPE_H

// What GetMarkupReference escapes beyond & < > " and the tab and line ends.
enum {
    MarkupEscape_Apostrophe = 1,  // ' as "&#39;"
    MarkupEscape_Controls = 2     // any other byte below 0x20, and 0x7F, as "&#xFFFD;"
};

// The reference that stands for the byte c: "&amp;", "&lt;", "&gt;",
// "&quot;", and "&#9;", "&#10;", "&#13;" for a tab and the line ends (an
// attribute keeps them so); then what iFlags (MarkupEscape_*) add. Null for
// a byte written as it is, and always for the terminator.
const char* GetMarkupReference(unsigned char c, int iFlags);

#endif
