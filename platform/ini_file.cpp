/*
 * Reads, changes and writes back settings text while leaving untouched lines byte for byte as they
 * were. parse cuts the text into lines, each a body and its own ending, and text joins them again.
 * Lookups interpret the bodies anew each time, so there is no index to keep in step when set
 * replaces, inserts or erases a line. The profile functions load the whole document for each call,
 * and saving goes through ReplacingOutput.
 */
#include "platform/ini_file.h"

#include <algorithm>
#include <cctype>

#include "platform/file.h"

namespace telvane::platform {
namespace {

std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
    return s.substr(b, e - b);
}

bool equalNoCase(const std::string& a, const std::string& b) {
    // The sizes are compared first because std::equal reads as many characters of b as a has. The
    // casts matter too: tolower is undefined for a negative char.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// "[Name]" → Name; anything else is not a section line.
std::optional<std::string> sectionName(const std::string& body) {
    const std::string t = trim(body);
    if (t.size() < 2 || t.front() != '[') return std::nullopt;
    // The first bracket closes the name and the rest of the line is ignored, so "[Main] x" gives
    // Main.
    const auto close = t.find(']');
    if (close == std::string::npos) return std::nullopt;
    return trim(t.substr(1, close - 1));
}

// "key=value" → key; comments and other lines have none.
std::optional<std::string> keyName(const std::string& body) {
    const std::string t = trim(body);
    if (t.empty() || t[0] == ';' || t[0] == '#' || t[0] == '[') return std::nullopt;
    const auto eq = t.find('=');
    if (eq == std::string::npos) return std::nullopt;
    return trim(t.substr(0, eq));
}

// Expects a body that keyName accepted, so there is an equals sign; the first one splits the line,
// and "k=a=b" gives "a=b". One pair of quotes comes off after trimming, so blanks inside the
// quotes survive.
std::string valueOf(const std::string& body) {
    std::string v = trim(body.substr(body.find('=') + 1));
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    return v;
}

bool hasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

bool blankEnds(const std::string& s) {
    return !s.empty() &&
           (s.front() == ' ' || s.front() == '\t' || s.back() == ' ' || s.back() == '\t');
}

// Refuses a name that sectionName would read back differently, since the section could then not be
// found again. An empty name passes: "[]" reads back as empty.
bool validSection(const std::string& s) {
    return !hasLineBreak(s) && !blankEnds(s) && s.find(']') == std::string::npos;
}

bool validKey(const std::string& k) {
    return !k.empty() && !hasLineBreak(k) && !blankEnds(k) && k.find('=') == std::string::npos &&
           k[0] != ';' && k[0] != '#' && k[0] != '[';
}

// What reading would change (trimmed blanks, a final CR, a pair of quotes taken off) is
// protected by quotes. Only an LF ends a line, so a CR inside a value stays in it.
std::string storedValue(const std::string& v) {
    // A value already in quotes gets a second pair, because valueOf takes just one off: "a" is
    // stored as ""a"" and read back with its own quotes.
    const bool quoted = v.size() >= 2 && v.front() == '"' && v.back() == '"';
    const bool finalCr = !v.empty() && v.back() == '\r';
    return blankEnds(v) || finalCr || quoted ? "\"" + v + "\"" : v;
}

}  // namespace

IniDocument IniDocument::load(const std::string& path) {
    // Only an ordinary file holds settings: opening a FIFO would wait for a writer for ever, and
    // a device may never end.
    if (!isRegularFile(path)) return {};
    File f = File::openRead(path);
    if (!f.isOpen()) return {};
    std::string text;
    char chunk[4096];
    for (;;) {
        const size_t n = f.read(chunk, sizeof chunk);
        text.append(chunk, n);
        // File::read keeps going until the chunk is full, so a short count means the end or an
        // error. A file of exactly 4096 bytes takes a second read, which returns 0.
        if (n < sizeof chunk) break;
        if (text.size() > (16u << 20)) break;  // no settings file is this large
    }
    return parse(std::move(text));
}

IniDocument IniDocument::parse(std::string text) {
    IniDocument doc;
    // The byte order mark is set aside, or a section header on the first line would not start with
    // its bracket. text puts it back.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        doc.bom_ = text.substr(0, 3);
        text.erase(0, 3);
    }
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t nl = text.find('\n', pos);
        Line line;
        if (nl == std::string::npos) {
            // A last line without LF keeps an empty ending, and a CR there stays in the body, so
            // text gives back what was read.
            line.body = text.substr(pos);
            pos = text.size();
        } else {
            size_t end = nl;
            // For "a=1\r\n" at pos 0, nl is 4 and end becomes 3: the body is "a=1", the ending
            // both characters, and the next line starts at 5. The test against pos keeps an empty
            // line from taking a CR before its start.
            if (end > pos && text[end - 1] == '\r') --end;
            line.body = text.substr(pos, end - pos);
            line.ending = text.substr(end, nl + 1 - end);
            pos = nl + 1;
        }
        doc.lines_.push_back(std::move(line));
    }
    return doc;
}

// With duplicate sections the first one wins, for reading and for writing; keys in a later one of
// the same name are not seen.
std::optional<size_t> IniDocument::findSection(const std::string& section) const {
    for (size_t i = 0; i < lines_.size(); ++i) {
        const auto name = sectionName(lines_[i].body);
        if (name && equalNoCase(*name, section)) return i;
    }
    return std::nullopt;
}

// Gives the index just past the section, which is lines_.size() for the last one.
size_t IniDocument::sectionEnd(size_t sectionLine) const {
    size_t i = sectionLine + 1;
    while (i < lines_.size() && !sectionName(lines_[i].body)) ++i;
    return i;
}

std::optional<size_t> IniDocument::findKey(size_t sectionLine, const std::string& key) const {
    const size_t end = sectionEnd(sectionLine);
    for (size_t i = sectionLine + 1; i < end; ++i) {
        const auto name = keyName(lines_[i].body);
        if (name && equalNoCase(*name, key)) return i;
    }
    return std::nullopt;
}

std::optional<std::string> IniDocument::get(const std::string& section,
                                            const std::string& key) const {
    const auto s = findSection(section);
    if (!s) return std::nullopt;
    const auto k = findKey(*s, key);
    if (!k) return std::nullopt;
    return valueOf(lines_[*k].body);
}

std::string IniDocument::newLineEnding() const {
    // The first ending found sets the style of added lines, so a CRLF file gets CRLF.
    for (const Line& l : lines_)
        if (!l.ending.empty()) return l.ending;
    return "\n";
}

bool IniDocument::set(const std::string& section, const std::string& key,
                      const std::optional<std::string>& value) {
    if (!validSection(section) || !validKey(key) ||
        (value && value->find('\n') != std::string::npos))
        return false;
    const std::string eol = newLineEnding();
    auto s = findSection(section);
    if (!s) {
        // Removing from a section that is not there counts as done, and must not create it.
        if (!value) return true;
        // Without an ending on the old last line, the new header would be joined to it.
        if (!lines_.empty() && lines_.back().ending.empty()) lines_.back().ending = eol;
        lines_.push_back({"[" + section + "]", eol});
        s = lines_.size() - 1;
    }
    const auto k = findKey(*s, key);
    if (k) {
        // Just the body is replaced, so the line keeps its own ending.
        if (value)
            lines_[*k].body = key + "=" + storedValue(*value);
        else
            lines_.erase(lines_.begin() + static_cast<long>(*k));
        return true;
    }
    if (!value) return true;
    // After the last non-blank line of the section, so blank separators stay where they are.
    size_t at = sectionEnd(*s);
    while (at > *s + 1 && trim(lines_[at - 1].body).empty()) --at;
    // With the header at 0, a key at 1, a blank line at 2 and the next header at 3, at goes from 3
    // to 2 and the new key lands before the blank line.
    if (at > 0 && lines_[at - 1].ending.empty()) lines_[at - 1].ending = eol;
    lines_.insert(lines_.begin() + static_cast<long>(at),
                  Line{key + "=" + storedValue(*value), eol});
    return true;
}

std::string IniDocument::text() const {
    std::string out = bom_;
    for (const Line& l : lines_) out += l.body + l.ending;
    return out;
}

bool IniDocument::save(const std::string& path) const {
    ReplacingOutput out(path);
    const std::string t = text();
    {
        File f = File::create(out.path());
        if (!f.isOpen()) return false;
        // The close is checked as well, since a write error may show up only there. On failure,
        // out is left uncommitted and its destructor removes the side file.
        if (!f.writeAll(t.data(), t.size()) || !f.close()) {
            return false;
        }
    }
    return out.commit();
}

std::string readProfileString(const std::string& path, const std::string& section,
                              const std::string& key, const std::string& fallback) {
    return IniDocument::load(path).get(section, key, fallback);
}

bool writeProfileString(const std::string& path, const std::string& section, const std::string& key,
                        const std::optional<std::string>& value) {
    IniDocument doc = IniDocument::load(path);
    // A refused name or value stops here, before the file is touched. A missing file loads as an
    // empty document, so the first write creates it.
    return doc.set(section, key, value) && doc.save(path);
}

}  // namespace telvane::platform
