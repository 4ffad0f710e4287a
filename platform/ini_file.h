#pragma once
// Profile strings: a small INI service. Sections and keys compare without regard to case, the
// first match wins, and writing a key leaves every other line of the file byte for byte.

#include <optional>
#include <string>
#include <vector>

namespace telvane::platform {

class IniDocument {
  public:
    // A missing or unreadable file, or one that is no ordinary file, gives an empty document.
    static IniDocument load(const std::string& path);
    static IniDocument parse(std::string text);

    std::optional<std::string> get(const std::string& section, const std::string& key) const;
    std::string get(const std::string& section, const std::string& key,
                    const std::string& fallback) const {
        return get(section, key).value_or(fallback);
    }
    // Replaces the value or adds the key (and its section); without a value removes the key.
    // A value with blanks or a final CR at its ends, or in quotes, is written quoted, so that it
    // reads back as given. Refused, leaving the document as it was: a value with an LF (it would
    // start a line of its own), and names that would read as other lines or other names (CR or
    // LF, blank ends, "=" or a comment mark in a key, "]" in a section, an empty key).
    bool set(const std::string& section, const std::string& key,
             const std::optional<std::string>& value);

    std::string text() const;
    // Writes beside the file and renames over it, so a failed write leaves the old file.
    bool save(const std::string& path) const;

  private:
    struct Line {
        std::string body;    // without its line end
        std::string ending;  // "\r\n", "\n" or "" on a last line without one
    };
    std::optional<size_t> findSection(const std::string& section) const;
    std::optional<size_t> findKey(size_t sectionLine, const std::string& key) const;
    size_t sectionEnd(size_t sectionLine) const;
    std::string newLineEnding() const;

    std::string bom_;
    std::vector<Line> lines_;
};

// One-shot forms of the service, as a settings dialog uses them.
std::string readProfileString(const std::string& path, const std::string& section,
                              const std::string& key, const std::string& fallback);
bool writeProfileString(const std::string& path, const std::string& section, const std::string& key,
                        const std::optional<std::string>& value);

}  // namespace telvane::platform
