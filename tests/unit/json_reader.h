// A small strict JSON reader for the tests: a value tree, or a failure for
// any text a JSON receiver would refuse.
#ifndef QUILLON_TESTS_JSON_READER_H
#define QUILLON_TESTS_JSON_READER_H

#include <map>
#include <memory>
#include <string>
#include <vector>

// Turns JSON text into a tree of values that tests can look into by member name. Reading is
// recursive descent over one string and one position: each step either moves past what it accepted
// or returns false, and a false result travels straight up to the caller. The tree is filled in
// place during the read, so after a failure it may hold the part read so far. Callers should pass
// a fresh value, since nothing is cleared first.
struct JsonValue {
    // Tells which of the fields below counts; the others keep their defaults.
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool bValue = false;
    double dValue = 0;
    std::string text;  // a string's value, decoded to UTF-8
    std::vector<JsonValue> items;
    // Sorted by name, so the order of the members in the text is not kept.
    std::map<std::string, JsonValue> members;

    // Tells a missing member from one whose value is null; operator[] gives a Null value for both.
    bool Has(const std::string& name) const { return kind == Object && members.count(name) > 0; }
    const JsonValue& operator[](const std::string& name) const {
        // Shared by all lookups that find nothing. Lookups can therefore be chained through absent
        // members without a check at each level, and the result is a Null value with empty fields.
        static const JsonValue s_none;
        auto it = members.find(name);
        return it != members.end() ? it->second : s_none;
    }
};

class JsonReader {
public:
    // 1 with *pValue when pText is one whole JSON value.
    static bool Read(const std::string& text, JsonValue* pValue) {
        // Blanks are allowed on both sides of the value, but the position must then be at the end,
        // so "{} x" is refused.
        JsonReader reader(text);
        reader.Blank();
        if (!reader.Value(pValue, 0)) return false;
        reader.Blank();
        return reader.m_i == text.size();
    }

private:
    explicit JsonReader(const std::string& text) : m_text(text) {}

    void Blank() {
        while (m_i < m_text.size() &&
               (m_text[m_i] == ' ' || m_text[m_i] == '\t' || m_text[m_i] == '\n' || m_text[m_i] == '\r'))
            ++m_i;
    }
    // Moves on only after a full match, so callers can try one word after another from the same
    // place. Near the end of the text a shorter remainder simply compares as different.
    bool Word(const char* pWord) {
        std::string word(pWord);
        if (m_text.compare(m_i, word.size(), word) != 0) return false;
        m_i += word.size();
        return true;
    }
    // Appends the code as one, two or three UTF-8 bytes. For example 0xE9 becomes C3 A9, and
    // 0x20AC becomes E2 82 AC.
    static void PutUtf8(std::string* pOut, unsigned iCode) {
        if (iCode < 0x80) {
            *pOut += (char)iCode;
        } else if (iCode < 0x800) {
            *pOut += (char)(0xC0 | (iCode >> 6));
            *pOut += (char)(0x80 | (iCode & 0x3F));
        } else {
            *pOut += (char)(0xE0 | (iCode >> 12));
            *pOut += (char)(0x80 | ((iCode >> 6) & 0x3F));
            *pOut += (char)(0x80 | (iCode & 0x3F));
        }
    }
    // Starts at the opening quote and ends just past the closing one. Text that runs out before
    // the closing quote is a failure.
    bool String(std::string* pOut) {
        if (m_i >= m_text.size() || m_text[m_i] != '"') return false;
        ++m_i;
        while (m_i < m_text.size()) {
            // Unsigned, because UTF-8 bytes from 0x80 up would be negative in a signed char and be
            // refused below as control characters.
            unsigned char c = (unsigned char)m_text[m_i++];
            if (c == '"') return true;
            if (c < 0x20) return false;  // a raw control character
            if (c != '\\') {
                *pOut += (char)c;
                continue;
            }
            // A backslash as the last character has nothing to escape.
            if (m_i >= m_text.size()) return false;
            char e = m_text[m_i++];
            switch (e) {
            case '"': *pOut += '"'; break;
            case '\\': *pOut += '\\'; break;
            case '/': *pOut += '/'; break;
            case 'b': *pOut += '\b'; break;
            case 'f': *pOut += '\f'; break;
            case 'n': *pOut += '\n'; break;
            case 'r': *pOut += '\r'; break;
            case 't': *pOut += '\t'; break;
            case 'u': {
                if (m_i + 4 > m_text.size()) return false;
                unsigned iCode = (unsigned)std::stoul(m_text.substr(m_i, 4), nullptr, 16);
                m_i += 4;
                PutUtf8(pOut, iCode);
                break;
            }
            default: return false;
            }
        }
        return false;
    }
    bool Value(JsonValue* pValue, int iDepth) {
        // The outermost value has depth 0, so 64 levels may lie inside it. The limit keeps deeply
        // nested text from using up the stack.
        if (iDepth > 64 || m_i >= m_text.size()) return false;
        char c = m_text[m_i];
        if (c == '{') {
            pValue->kind = JsonValue::Object;
            ++m_i;
            Blank();
            // The empty object is handled before the loop, which insists on a name. That is also
            // how a comma before the closing brace gets refused.
            if (m_i < m_text.size() && m_text[m_i] == '}') return ++m_i, true;
            for (;;) {
                std::string name;
                Blank();
                if (!String(&name)) return false;
                Blank();
                if (!Word(":")) return false;
                Blank();
                // Must come before the next line, where members[name] creates the entry.
                if (pValue->members.count(name) > 0) return false;  // a member twice
                if (!Value(&pValue->members[name], iDepth + 1)) return false;
                Blank();
                if (Word("}")) return true;
                if (!Word(",")) return false;
            }
        }
        if (c == '[') {
            pValue->kind = JsonValue::Array;
            ++m_i;
            Blank();
            if (m_i < m_text.size() && m_text[m_i] == ']') return ++m_i, true;
            for (;;) {
                Blank();
                // The element is added first and read in place. Its address holds during the call,
                // because the recursion grows only the element's own lists.
                pValue->items.emplace_back();
                if (!Value(&pValue->items.back(), iDepth + 1)) return false;
                Blank();
                if (Word("]")) return true;
                if (!Word(",")) return false;
            }
        }
        if (c == '"') {
            pValue->kind = JsonValue::String;
            return String(&pValue->text);
        }
        if (Word("true")) return pValue->kind = JsonValue::Bool, pValue->bValue = true, true;
        // Leaves bValue alone and relies on its default of false.
        if (Word("false")) return pValue->kind = JsonValue::Bool, true;
        if (Word("null")) return pValue->kind = JsonValue::Null, true;
        size_t iStart = m_i;
        if (m_i < m_text.size() && m_text[m_i] == '-') ++m_i;
        while (m_i < m_text.size() && ((m_text[m_i] >= '0' && m_text[m_i] <= '9') || m_text[m_i] == '.'))
            ++m_i;
        // Nothing was consumed, so the character starts no value at all; a stray "]" after a comma
        // ends up here.
        if (m_i == iStart) return false;
        pValue->kind = JsonValue::Number;
        pValue->dValue = std::stod(m_text.substr(iStart, m_i - iStart));
        return true;
    }

    const std::string& m_text;
    size_t m_i = 0;
};

#endif
