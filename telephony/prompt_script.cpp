/*
 * Loads a prompt script into memory, hands out its prompts one at a time, and writes scripts back
 * out. PromptScriptReader::open has to come first: it reads the whole file, cuts it at the first
 * zero byte and consumes the two header lines. Each call of next then takes one prompt from the
 * shared read position, and a fault, once set, makes later calls fail too. ParsePromptScript runs
 * that loop and returns the whole list or none of it. WritePromptScript goes the other way,
 * through a side path that takes the real name only at the end.
 */
#include "telephony/prompt_script.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace telvane {
namespace {

constexpr size_t kReadPiece = 32768;

// Changes ASCII letters only, whatever the locale, so bytes above 0x7F in a name come through as
// they were.
void toUpper(std::string& s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

}  // namespace

std::string scriptMessage(ScriptFault fault, size_t line) {
    switch (fault) {
        case ScriptFault::None:
            return {};
        case ScriptFault::CannotOpen:
            return "Cannot open the prompt file.";
        case ScriptFault::Memory:
            return "Not enough memory left to run this function.";
        case ScriptFault::NoLineEnd:
            return "This is not a prompt file,\r\nor the file is corrupt.";
        case ScriptFault::NotPromptFile:
            return "This is not a prompt file.";
        case ScriptFault::Corrupt:
            return "Prompt file is corrupt.";
        case ScriptFault::Empty:
            return "The prompt file is empty.";
        case ScriptFault::UnsafeName:
            return "The prompt name on line " + std::to_string(line) +
                   " cannot name a file:\r\nit is empty, starts with a dot, or holds\r\na path "
                   "separator or a control character.";
    }
    return {};
}

bool isSafePromptName(const std::string& name) {
    if (name.empty() || name[0] == '.') return false;
    for (const char c : name) {
        // Plain char may be signed: without the cast a byte such as 0xE9 would be negative,
        // compare below 0x20 and be refused as a control character.
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) return false;
    }
    return true;
}

bool PromptScriptReader::fail(ScriptFault fault) {
    fault_ = fault;
    faultLine_ = line_;
    return false;
}

bool PromptScriptReader::open(const std::string& path) {
    // A FIFO would wait for a writer, a device give no end.
    platform::File f = platform::File::openOrdinary(path);
    if (!f.isOpen()) return fail(ScriptFault::CannotOpen);
    const auto size = f.size();
    if (!size) return fail(ScriptFault::CannotOpen);
    // Keeps n + 2 below from wrapping round.
    if (*size > SIZE_MAX - 2) return fail(ScriptFault::Memory);
    const auto n = static_cast<size_t>(*size);
    // Two zero bytes after the text: the text always ends.
    if (!text_.allocate(n + 2)) return fail(ScriptFault::Memory);
    size_t got = 0;
    while (got < n) {
        const size_t r = f.read(text_.data() + got, std::min(kReadPiece, n - got));
        if (r == 0) break;
        got += r;
    }
    f.close();
    // A read that stops early would parse a cut script.
    if (got < n) return fail(ScriptFault::CannotOpen);
    const auto* zero = static_cast<const uint8_t*>(std::memchr(text_.data(), 0, n));
    end_ = zero ? static_cast<size_t>(zero - text_.data()) : n;

    std::string line;
    size_t length = 0;
    if (readLine(line, length) == Line::RunsOut) return fail(ScriptFault::NoLineEnd);
    toUpper(line);
    if (line != "BEGIN SCRIPT") return fail(ScriptFault::NotPromptFile);
    if (readLine(line, length) == Line::RunsOut || !line.empty()) return fail(ScriptFault::Corrupt);
    return true;
}

// For "HELLO\r\n" length is 6, text gets 5 characters and pos_ moves by 7. CR LF alone gives
// length 1 with empty text, a bare LF gives length 0, and next tells these two apart. A last piece
// without LF does not count as a line.
PromptScriptReader::Line PromptScriptReader::readLine(std::string& text, size_t& length) {
    if (pos_ >= end_) return Line::RunsOut;
    const uint8_t* start = text_.data() + pos_;
    const auto* lf = static_cast<const uint8_t*>(std::memchr(start, '\n', end_ - pos_));
    if (lf == nullptr) return Line::RunsOut;
    length = static_cast<size_t>(lf - start);
    size_t keep = length;
    if (keep > 0 && start[keep - 1] == '\r') --keep;
    text.assign(reinterpret_cast<const char*>(start), keep);
    pos_ += length + 1;
    ++line_;
    return Line::Ok;
}

PromptScriptReader::Step PromptScriptReader::next(PromptEntry& entry) {
    if (fault_ != ScriptFault::None || text_.data() == nullptr) return Step::Error;
    std::string name;
    size_t length = 0;
    if (readLine(name, length) == Line::RunsOut || length == 0) {
        fail(ScriptFault::Corrupt);
        return Step::Error;
    }
    toUpper(name);
    if (name == "END SCRIPT") {
        if (use_ == ScriptUse::Group && count_ == 0) {
            fail(ScriptFault::Empty);
            return Step::Error;
        }
        // Nothing after END SCRIPT is read; asking again gives End again.
        pos_ = end_ = 0;
        line_ = 0;
        return Step::End;
    }
    if (!isSafePromptName(name)) {
        fail(ScriptFault::UnsafeName);
        return Step::Error;
    }

    std::string text;
    // Group takes CR LF alone here as an empty text; Prompter refuses it. A bare LF is refused for
    // both.
    if (readLine(text, length) == Line::RunsOut || length == 0 ||
        (use_ == ScriptUse::Prompter && text.empty())) {
        fail(ScriptFault::Corrupt);
        return Step::Error;
    }
    for (;;) {
        std::string more;
        if (readLine(more, length) == Line::RunsOut || length == 0) {
            fail(ScriptFault::Corrupt);
            return Step::Error;
        }
        if (more.empty()) break;
        // Text lines "ONE" and "TWO" give Prompter "ONE TWO" and Group just "ONE"; Group still
        // reads the rest to reach the next name.
        if (use_ == ScriptUse::Prompter) text += ' ' + more;
    }
    // Filled in only after the closing empty line was seen, so a failed call leaves the caller's
    // entry untouched.
    entry.name = std::move(name);
    entry.text = std::move(text);
    ++count_;
    return Step::Prompt;
}

ScriptParseResult ParsePromptScript(const std::string& path, ScriptUse use) {
    ScriptParseResult r;
    PromptScriptReader reader(use);
    if (reader.open(path)) {
        PromptEntry e;
        PromptScriptReader::Step step;
        while ((step = reader.next(e)) == PromptScriptReader::Step::Prompt)
            r.script.prompts.push_back(e);
        r.ok = step == PromptScriptReader::Step::End;
    }
    if (!r.ok) {
        // Prompts read before the fault are dropped, so a caller cannot take part of a script for
        // the whole.
        r.script.prompts.clear();
        r.fault = reader.fault();
        r.message = reader.message();
    }
    return r;
}

// Replaces byte for byte, so the length stays the same and a CR LF pair becomes two spaces.
bool flattenScriptLine(std::string& text) {
    bool changed = false;
    for (char& c : text) {
        if (c == '\r' || c == '\n') {
            c = ' ';
            changed = true;
        }
    }
    return changed;
}

ScriptWrite WritePromptScript(const std::string& path, const std::vector<ScriptPrompt>& prompts) {
    platform::ReplacingOutput out(path);
    platform::File f = platform::File::create(out.path());
    if (!f.isOpen()) return ScriptWrite::CannotCreate;
    auto put = [&f](const std::string& s) { return f.writeAll(s.data(), s.size()); };
    if (!put("BEGIN SCRIPT\r\n\r\n")) return ScriptWrite::WriteError;
    for (const ScriptPrompt& p : prompts) {
        std::string name = p.name;
        std::string text = p.text.value_or("--");
        flattenScriptLine(name);
        flattenScriptLine(text);
        if (!put(name + "\r\n" + text + "\r\n--\r\n\r\n")) return ScriptWrite::WriteError;
    }
    // The file is closed before commit, so an error that shows only on closing still keeps the new
    // file from replacing the old one.
    if (!put("END SCRIPT\r\n") || !f.close() || !out.commit()) return ScriptWrite::WriteError;
    return ScriptWrite::Ok;
}

}  // namespace telvane
