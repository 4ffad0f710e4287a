// The INI service on any text: parse, read keys, write a key, read again, through a file.
// The input gives two section/key names and a value, then the file's text.

#include <fuzzer/FuzzedDataProvider.h>

#include <cctype>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "platform/ini_file.h"

using namespace telvane;
using telvane::fuzz::require;

namespace {

struct Line {
    std::string body;
    std::string ending;
    bool operator==(const Line&) const = default;
};

std::vector<Line> linesOf(const std::string& text) {
    std::vector<Line> lines;
    size_t pos = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (pos < text.size()) {
        const size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) {
            lines.push_back({text.substr(pos), ""});
            break;
        }
        size_t end = nl;
        if (end > pos && text[end - 1] == '\r') --end;
        lines.push_back({text.substr(pos, end - pos), text.substr(end, nl + 1 - end)});
        pos = nl + 1;
    }
    return lines;
}

bool equalNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Names such as the program's own: letters, digits and blanks inside.
bool plainName(const std::string& s) {
    if (s.empty() || s.front() == ' ' || s.back() == ' ') return false;
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != ' ' && c != '_') return false;
    return true;
}

// The edited file keeps every line of the old one: apart from the key's own line and a new
// section line, they are equal, in order; only the line before an addition may gain a line end.
void requireOtherLinesKept(const std::vector<Line>& before, const std::vector<Line>& after) {
    size_t head = 0;
    while (head < before.size() && head < after.size() && before[head] == after[head]) ++head;
    size_t tail = 0;
    while (tail < before.size() - head && tail < after.size() - head &&
           before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
        ++tail;
    const size_t removed = before.size() - head - tail;
    const size_t added = after.size() - head - tail;
    const auto whole = [](const Line& l) { return l.body + l.ending; };
    if (removed == 1 && added >= 1 && head + 1 == before.size() &&
        whole(after[head]).rfind(whole(before[head]), 0) == 0) {
        // The old last line gained a line end before what follows it.
        require(added <= 3, "more than a section and a key added after the last line");
        return;
    }
    require(removed <= 1 && added <= 2,
            "lines other than the key's changed: " + std::to_string(removed) + " removed, " +
                std::to_string(added) + " added");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string section = in.ConsumeRandomLengthString(24);
    const std::string key = in.ConsumeRandomLengthString(24);
    const std::string value = in.ConsumeRandomLengthString(48);
    const std::string otherSection = in.ConsumeRandomLengthString(24);
    const std::string otherKey = in.ConsumeRandomLengthString(24);
    const bool remove = in.ConsumeBool();
    const std::string text = in.ConsumeRemainingBytesAsString();

    const fuzz::Scratch& scratch = fuzz::Scratch::get();
    const std::string path = scratch.file("telvane.ini");

    // Parsing keeps the file byte for byte, in memory and through a file.
    const platform::IniDocument doc = platform::IniDocument::parse(text);
    require(doc.text() == text, "parse and text() changed the file");
    require(doc.save(path), "saving into the scratch directory failed");
    require(fuzz::readFile(path) == fuzz::Bytes(text.begin(), text.end()), "save changed the text");
    const platform::IniDocument loaded = platform::IniDocument::load(path);
    require(loaded.text() == text, "load changed the text");

    const auto otherBefore = doc.get(otherSection, otherKey);
    require(loaded.get(otherSection, otherKey) == otherBefore, "load reads another value");
    (void)doc.get(section, key);

    platform::IniDocument edited = doc;
    const std::optional<std::string> written =
        remove ? std::nullopt : std::optional<std::string>(value);
    const bool accepted = edited.set(section, key, written);
    const std::string newText = edited.text();
    if (plainName(section) && plainName(key) && value.find('\n') == std::string::npos)
        require(accepted, "a plain key was refused");
    if (!accepted) {
        require(newText == text, "a refused write changed the document");
    } else {
        requireOtherLinesKept(linesOf(text), linesOf(newText));
        const platform::IniDocument reread = platform::IniDocument::parse(newText);
        if (remove) {
            require(newText.size() <= text.size(), "removing a key added text");
        } else {
            require(edited.get(section, key) == value, "a written key does not read back");
            require(reread.get(section, key) == value,
                    "a written key does not read back from the text");
        }
        const bool sameKey = equalNoCase(section, otherSection) && equalNoCase(key, otherKey);
        if (!sameKey)
            require(reread.get(otherSection, otherKey) == otherBefore,
                    "writing one key changed another");
        if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
            require(newText.compare(0, 3, "\xEF\xBB\xBF") == 0, "the byte order mark was lost");
    }

    // The one-shot forms on the file agree with the document.
    require(platform::writeProfileString(path, section, key, written) == accepted,
            "the one-shot write and the document disagree");
    require(fuzz::readFile(path) == fuzz::Bytes(newText.begin(), newText.end()),
            "the one-shot write differs from the document's");
    if (accepted && !remove)
        require(platform::readProfileString(path, section, key, "\x01") == value,
                "a key written to the file does not read back");

    scratch.finish("the INI service");
    return 0;
}
