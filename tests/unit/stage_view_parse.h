// A small reader of the stage-view page for the tests: it walks the tags and
// texts of the produced HTML, decodes character references, and collects the
// facts above the table and each build row's cells.
#ifndef QUILLON_TESTS_STAGE_VIEW_PARSE_H
#define QUILLON_TESTS_STAGE_VIEW_PARSE_H

#include <stdlib.h>

#include <map>
#include <set>
#include <string>
#include <vector>

// Reads a produced HTML page in one forward pass and returns plain facts about it for tests to
// compare. ParseStageViewPage goes from tag to tag with a stack of open elements; DecodeReferences
// decodes each stretch of text, which is then added to the elements and collectors open at that
// point. The collectors are pointers into the page's own vectors, set by an opening tag and
// cleared by its closing tag. Faults in the markup throw nothing: they clear bWellFormed and leave
// a reason in error, so a test should check that flag before it relies on the other fields.
struct ParsedCell {
    std::string cls;
    std::string title;
    std::string text;
    // Tells a title attribute that is present but empty from one that is absent; title is empty in
    // both cases.
    bool bHasTitle = false;
};

struct ParsedRow {
    std::string cls;
    // Holds td elements only: a th inside a body row adds no cell, so an index here counts the td
    // elements alone.
    std::vector<ParsedCell> cells;
};

// A shape or a text of the trend chart, with its attributes.
struct ParsedShape {
    std::string name;  // "rect", "line", "text"
    std::map<std::string, std::string> attributes;
    std::string text;
};

// One bar of the chart: its tooltip and its rectangles, bottom first.
struct ParsedBar {
    std::string title;
    // Takes the line and text shapes drawn inside the bar's group too, not just its rectangles.
    std::vector<ParsedShape> rects;
};

struct ParsedPage {
    bool bWellFormed = true;                             // every tag closed, no stray '<' or '>'
    std::string error;                                   // why not
    // An entry is written when its element closes and includes the text of nested elements. An
    // element left open has no entry, and a repeated id keeps the text of the one closed last.
    std::map<std::string, std::string> textById;         // text of elements with an id
    std::set<std::string> tagNames;                      // every element name seen
    std::string title;                                   // the document's title
    std::vector<std::string> headings;                   // the builds table's column heads
    std::vector<ParsedRow> rows;                         // the builds table's body rows
    int iCharts = 0;                                     // <svg> elements
    std::map<std::string, std::string> chartAttributes;  // the (last) chart's own
    std::vector<ParsedBar> bars;                         // the chart's bars, in the page's order
    std::vector<ParsedShape> shapes;                     // every shape of the chart outside its bars
};

// Covers codes up to 0xFFFF in one, two or three bytes. For example 0xE9 becomes C3 A9, and 0x2013
// becomes E2 80 93.
inline void AppendUtf8(std::string* pOut, unsigned long iCode) {
    if (iCode < 0x80) {
        pOut->push_back((char)iCode);
    } else if (iCode < 0x800) {
        pOut->push_back((char)(0xC0 | (iCode >> 6)));
        pOut->push_back((char)(0x80 | (iCode & 0x3F)));
    } else {
        pOut->push_back((char)(0xE0 | (iCode >> 12)));
        pOut->push_back((char)(0x80 | ((iCode >> 6) & 0x3F)));
        pOut->push_back((char)(0x80 | (iCode & 0x3F)));
    }
}

// Decodes the references the page may use; anything else marks the page bad.
inline std::string DecodeReferences(const std::string& text, ParsedPage* pPage) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out.push_back(text[i]);
            continue;
        }
        // The nearest semicolon ends the reference however far off it is, so "a & b; c" is
        // reported as the unknown reference " b", not as a bare ampersand.
        size_t iEnd = text.find(';', i);
        if (iEnd == std::string::npos) {
            pPage->bWellFormed = false;
            pPage->error = "bare ampersand";
            out.push_back('&');
            continue;
        }
        // The name excludes both '&' and ';'. For "&#x41;" it is "#x41", and the digits from index
        // 2 are read as hexadecimal, giving 65, the letter A.
        std::string name = text.substr(i + 1, iEnd - i - 1);
        if (name == "amp")
            out.push_back('&');
        else if (name == "lt")
            out.push_back('<');
        else if (name == "gt")
            out.push_back('>');
        else if (name == "quot")
            out.push_back('"');
        else if (name.size() > 2 && name[0] == '#' && (name[1] == 'x' || name[1] == 'X'))
            AppendUtf8(&out, strtoul(name.c_str() + 2, nullptr, 16));
        else if (name.size() > 1 && name[0] == '#')
            AppendUtf8(&out, strtoul(name.c_str() + 1, nullptr, 10));
        else {
            pPage->bWellFormed = false;
            pPage->error = "unknown reference &" + name + ";";
        }
        // Leaves i on the semicolon; the loop's own increment then steps past it.
        i = iEnd;
    }
    return out;
}

// Goes on after a fault where it can, so later facts are still collected; only a tag without its
// '>' ends the walk early. Names are compared as written, with case.
inline ParsedPage ParseStageViewPage(const std::string& html) {
    ParsedPage page;
    struct Open {
        std::string name;
        std::string id;
        std::string text;
    };
    std::vector<Open> stack;
    bool bInBody = false, bInHead = false;
    // This and the other collector pointers aim at the last element of a vector that may move when
    // it grows, so each must be cleared by its closing tag before a sibling is added.
    ParsedCell* pCell = nullptr;
    std::string* pHeading = nullptr;
    bool bInTitle = false;
    int iSvgDepth = 0;
    ParsedBar* pBar = nullptr;
    ParsedShape* pShapeText = nullptr;
    bool bInBarTitle = false;
    size_t i = 0;
    // Keeps the first reason: once the page is marked bad, later calls leave the error text as it
    // is.
    auto fail = [&](const std::string& why) {
        if (page.bWellFormed) page.error = why;
        page.bWellFormed = false;
    };
    while (i < html.size()) {
        size_t iTag = html.find('<', i);
        std::string raw = html.substr(i, (iTag == std::string::npos ? html.size() : iTag) - i);
        // Must look at the raw text, since a properly written "&gt;" also turns into '>' once
        // decoded.
        if (raw.find('>') != std::string::npos) fail("stray '>' in text");
        std::string text = DecodeReferences(raw, &page);
        for (Open& open : stack) open.text += text;
        if (pCell != nullptr) pCell->text += text;
        if (pHeading != nullptr) *pHeading += text;
        if (bInTitle) page.title += text;
        if (bInBarTitle) pBar->title += text;
        if (pShapeText != nullptr) pShapeText->text += text;
        if (iTag == std::string::npos) break;
        // The first '>' ends the tag even inside a quoted value, so attribute values must write
        // that character as a reference.
        size_t iClose = html.find('>', iTag);
        if (iClose == std::string::npos) {
            fail("unclosed tag");
            break;
        }
        std::string tag = html.substr(iTag + 1, iClose - iTag - 1);
        i = iClose + 1;
        if (tag.rfind("!DOCTYPE", 0) == 0) continue;
        if (tag.find('<') != std::string::npos) fail("'<' inside a tag");
        // A shape of the chart may close itself: <rect ... />.
        bool bSelfClosing = !tag.empty() && tag.back() == '/';
        // The slash is cut off here so that the attribute loop below does not take it for an
        // attribute without a value.
        if (bSelfClosing) {
            tag.pop_back();
            if (iSvgDepth == 0) fail("a self-closing tag outside the chart");
        }
        bool bClosing = !tag.empty() && tag[0] == '/';
        size_t iNameStart = bClosing ? 1 : 0;
        size_t iNameEnd = tag.find_first_of(" \t\n", iNameStart);
        std::string name =
            tag.substr(iNameStart, iNameEnd == std::string::npos ? std::string::npos : iNameEnd - iNameStart);
        if (bClosing) {
            // A closing tag that does not match the innermost open element is reported and
            // skipped; the stack stays as it was.
            if (stack.empty() || stack.back().name != name) {
                fail("mismatched </" + name + ">");
                continue;
            }
            if (!stack.back().id.empty()) page.textById[stack.back().id] = stack.back().text;
            stack.pop_back();
            if (name == "td") pCell = nullptr;
            if (name == "th") pHeading = nullptr;
            if (name == "title") bInTitle = bInBarTitle = false;
            if (name == "svg") --iSvgDepth;
            // Any closing g ends the bar, so a bar's shapes must not follow a nested group.
            if (name == "g") pBar = nullptr;
            if (name == "text") pShapeText = nullptr;
            if (name == "tbody") bInBody = false;
            if (name == "thead") bInHead = false;
            continue;
        }
        // Attributes: name="value" pairs only.
        std::map<std::string, std::string> attributes;
        // For the tag td class="ok" the name ends at 2, the attribute starts at 3, the equals sign
        // is at 8 and the closing quote at 12; the value is the two characters from 10.
        size_t j = iNameEnd == std::string::npos ? tag.size() : iNameEnd;
        while (j < tag.size()) {
            while (j < tag.size() && tag[j] == ' ') ++j;
            if (j >= tag.size()) break;
            size_t iEq = tag.find('=', j);
            if (iEq == std::string::npos || iEq + 1 >= tag.size() || tag[iEq + 1] != '"') {
                fail("attribute without a quoted value in <" + tag + ">");
                break;
            }
            size_t iQuote = tag.find('"', iEq + 2);
            if (iQuote == std::string::npos) {
                fail("unterminated attribute");
                break;
            }
            attributes[tag.substr(j, iEq - j)] =
                DecodeReferences(tag.substr(iEq + 2, iQuote - iEq - 2), &page);
            j = iQuote + 1;
        }
        page.tagNames.insert(name);
        if (iSvgDepth > 0 && (name == "rect" || name == "line" || name == "text")) {
            std::vector<ParsedShape>* pShapes = pBar != nullptr ? &pBar->rects : &page.shapes;
            pShapes->push_back(ParsedShape{name, attributes, ""});
            if (name == "text") pShapeText = &pShapes->back();
        }
        if (name == "svg") {
            ++iSvgDepth;
            ++page.iCharts;
            page.chartAttributes = attributes;
        }
        // Reading with [] adds an empty class entry where there is none. The shape and the chart
        // have taken their copies of the attributes above, so theirs show just what the page
        // wrote.
        if (name == "g" && iSvgDepth > 0 && attributes["class"] == "bar") {
            page.bars.emplace_back();
            pBar = &page.bars.back();
        }
        // Neither kind gets a closing tag; on the stack it would make the next closing tag a
        // mismatch.
        if (name == "meta" || bSelfClosing) continue;  // a void element
        stack.push_back(Open{name, attributes["id"], ""});
        if (name == "title" && pBar != nullptr) bInBarTitle = true;
        if (name == "title" && iSvgDepth == 0) bInTitle = true;
        if (name == "tbody") bInBody = true;
        if (name == "thead") bInHead = true;
        if (name == "tr" && bInBody) page.rows.push_back(ParsedRow{attributes["class"], {}});
        if (name == "th" && bInHead) {
            page.headings.emplace_back();
            pHeading = &page.headings.back();
        }
        if (name == "td" && bInBody && !page.rows.empty()) {
            ParsedCell cell;
            cell.cls = attributes["class"];
            // Must come before the [] on the next line, which would itself create the title entry.
            cell.bHasTitle = attributes.count("title") != 0;
            cell.title = attributes["title"];
            page.rows.back().cells.push_back(cell);
            // Taken after the push, which copies the cell: text has to go to the copy in the row,
            // not to the local one.
            pCell = &page.rows.back().cells.back();
        }
    }
    if (!stack.empty()) fail("unclosed <" + stack.back().name + ">");
    return page;
}

#endif
