/*
 * Converts between a prompt script with its phone files and one indexed file: a header, a table of
 * fixed-size entries, then each prompt's sound followed by its zero-terminated text.
 * GroupToIndexed reserves a zeroed table, appends sound and text per script line, goes back to
 * fill in the entry and writes the count last, all in a side file that replaces the target at the
 * end. UngroupIndexed walks that table, skips what is damaged with a note, and holds back files
 * that would replace existing ones until the end. Both ask the host between blocks whether to go
 * on. The path and name helpers are shared, so the two directions treat names and extensions
 * alike.
 */
#include "telephony/indexed_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <unordered_map>

#include "platform/file.h"
#include "platform/little_endian.h"
#include "telephony/prompt_script.h"

namespace telvane {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNoMemory = "Not enough memory left to run this function.";
constexpr const char* kCannotCreateIndexed = "Cannot create indexed\r\nfile. Disk full?";
constexpr const char* kIndexedWriteError = "Write error to indexed\r\nfile. Disk full?";
constexpr const char* kPhoneOpenError = "Could not open one of the phone files.";
constexpr const char* kPhoneReadError = "Could not read one of the phone files.";
constexpr const char* kBadCapacity = "Max. nr. of prompts must be\r\nbetween 1 and 65535.";
constexpr const char* kTooLarge = "The indexed file would grow\r\nbeyond 4 GB.";

constexpr const char* kCannotOpenIndexed = "Cannot open the indexed file.";
constexpr const char* kIndexedReadError = "Could not read the indexed file.";
constexpr const char* kPhoneCreateError = "Could not create one of the phone files.";
constexpr const char* kPhoneWriteError = "Write error to one of the phone\r\nfiles. Disk full?";
constexpr const char* kScriptCreateError = "Could not create the prompts\r\nscript file.";
constexpr const char* kScriptWriteError = "Write error to the prompts\r\nscript file. Disk full?";
constexpr const char* kPromptOverInput =
    "A prompt file would be written\r\nover the indexed file itself.";
constexpr const char* kScriptOverInput =
    "The prompts script would be written\r\nover the indexed file itself.";
constexpr const char* kDamaged =
    "The indexed file is damaged:\r\nwhat could not be read was skipped.";

// Only the ASCII letters change, so the bytes of a UTF-8 name outside that range stay as they are.
std::string upperCase(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Prompt names are upper case, but the files may not be: the file of that name, else the first
// (in name order) whose name differs only in case. The directory is read once, at the first
// name not found as given, however many prompts there are.
class PhoneFileFinder {
  public:
    explicit PhoneFileFinder(std::string dir) : dir_(std::move(dir)) {}

    std::string find(const std::string& name) {
        const std::string exact = joinPath(dir_, name);
        if (platform::fileExists(exact)) return exact;
        if (!read_) readDirectory();
        const auto it = byUpperName_.find(upperCase(name));
        // When nothing matches, the exact path is returned although no such file exists; the
        // caller's check then fails and reports the name that was looked for.
        return it == byUpperName_.end() ? exact : joinPath(dir_, it->second);
    }

  private:
    void readDirectory() {
        // Set before the listing starts, so a directory that cannot be read is not tried again for
        // every further prompt; the map just stays empty or partial.
        read_ = true;
        std::error_code ec;
        for (fs::directory_iterator it(dir_.empty() ? "." : dir_, ec), end; !ec && it != end;
             it.increment(ec)) {
            std::string candidate = it->path().filename().string();
            auto [at, added] = byUpperName_.try_emplace(upperCase(candidate), candidate);
            // The iterator gives names in no particular order, so the smaller one is kept: with
            // "hello.vox" and "Hello.vox" present, "Hello.vox" wins in either order of arrival.
            if (!added && candidate < at->second) at->second = std::move(candidate);
        }
    }

    std::string dir_;
    bool read_ = false;
    std::unordered_map<std::string, std::string> byUpperName_;
};

// Whether path names the file whose status is `file` (through any link or other name).
bool namesFile(const std::string& path, const struct stat& file) {
    struct stat st {};
    // Device and inode identify the file whatever path leads to it. A path that does not exist
    // gives false, so a new output is never taken for the input.
    return ::stat(path.c_str(), &st) == 0 && st.st_dev == file.st_dev && st.st_ino == file.st_ino;
}

// Numbers are padded to four digits but not cut: prefix "menu" gives "menu0007" for 7 and
// "menu12345" for 12345.
std::string ungroupPromptName(const std::string& prefix, uint32_t number) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%04u", number);
    return prefix + digits;
}

// A host for runs nobody stops and nobody watches.
class QuietHost : public RunHost {
  public:
    void progress(int /*percent*/) override {}
};

// close tells the dialog whether to go away. The callers pass true for memory, creation and write
// failures, and false where the user can change an input and try again.
GroupResult groupFailure(const std::string& message, bool close, std::string detail = {}) {
    GroupResult r;
    r.message = message;
    r.closeDialog = close;
    r.detail = std::move(detail);
    return r;
}

}  // namespace

std::string firstExtension(const std::string& list) { return list.substr(0, list.find(';')); }

// Only the last dot counts: "menu.old.txt" gives "menu.old", and ".txt" gives an empty name, a
// case groupOutputPath has to catch.
std::string baseNameOf(const std::string& path) {
    const std::string name = platform::fileNameOf(path);
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string joinPath(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// The configured prompt script fills both scriptPath and defaultScript; they differ once another
// script is chosen, and groupOutputPath looks at defaultScript first.
GroupParams groupParamsFrom(const Settings& s) {
    GroupParams p;
    p.scriptPath = s.promptText;
    p.outputDirectory = s.indexedDirectory;
    p.rate = groupRateOf(s.indexRate);
    p.capacity = s.indexNr;
    p.defaultScript = s.promptText;
    p.phoneExtensions = s.phoneExtensions;
    p.indexedExtension = s.indexedExtension;
    return p;
}

// Any rate outside the three listed, such as 11025, becomes 6053.
uint32_t groupRateOf(uint32_t indexRate) {
    return indexRate == 6000 || indexRate == 8000 || indexRate == 8117 ? indexRate : 6053;
}

// The name comes from the default script, then from the chosen one, then from a fixed word, so the
// base is never empty: default "menu.txt" with chosen "other.txt" still yields "menu".
std::string groupOutputPath(const GroupParams& p) {
    std::string base = baseNameOf(p.defaultScript);
    if (base.empty()) base = baseNameOf(p.scriptPath);
    if (base.empty()) base = "prompts";
    return joinPath(p.outputDirectory, base + "." + p.indexedExtension);
}

GroupResult GroupToIndexed(const GroupParams& p) {
    QuietHost host;
    return GroupToIndexed(p, host);
}

// Works in one pass over the script, so each prompt is checked just before it is copied; a fault
// at a late prompt discards the whole side file. Data and table positions are tracked separately
// because the writes alternate between the two areas.
GroupResult GroupToIndexed(const GroupParams& p, RunHost& host) {
    platform::Buffer buffer;
    if (!buffer.allocate(kIndexedTransfer)) return groupFailure(kNoMemory, true);
    // Checked before the file is created, because the capacity fixes the size of the table and
    // thereby where the first sound starts.
    if (p.capacity == 0 || p.capacity > kIndexedCapacityMax)
        return groupFailure(kBadCapacity, false);

    PromptScriptReader reader(ScriptUse::Group);
    if (!reader.open(p.scriptPath))
        return groupFailure(reader.message(), reader.fault() == ScriptFault::Memory);

    const std::string target = groupOutputPath(p);
    // Written beside the target and moved over it only when complete: whatever fails, no partial
    // file is left and an older file of that name stays.
    platform::ReplacingOutput out(target);
    platform::File f = platform::File::create(out.path());
    if (!f.isOpen())
        return groupFailure(
            out.refused() ? platform::kOutputDirectoryRefuses : kCannotCreateIndexed, true, target);
    auto writeError = [&] {
        f.close();
        return groupFailure(kIndexedWriteError, true, target);
    };
    auto refuse = [&](const std::string& message, std::string detail = {}) {
        f.close();
        return groupFailure(message, false, std::move(detail));
    };
    // Built on refuse, so the file is closed and the dialog stays open; out is left uncommitted,
    // which keeps an older target.
    auto canceled = [&] {
        GroupResult r = refuse(kGroupCanceled);
        r.canceled = true;
        return r;
    };

    // Header and table: capacity, rate, then zero for count, the reserved bytes and every entry.
    uint8_t head[8];
    platform::storeLittle32(head, p.capacity);
    platform::storeLittle32(head + 4, p.rate);
    if (!f.writeAll(head, sizeof head)) return writeError();
    std::memset(buffer.data(), 0, buffer.size());
    // Four 32-bit words finish the header and three make up each entry: a capacity of 100 needs 4
    // * (300 + 4) = 1216 zero bytes. They are written in buffer-sized pieces so that a stop is
    // noticed in between.
    uint64_t zeros = 4 * (3 * uint64_t{p.capacity} + 4);
    while (zeros > 0) {
        if (!host.nextBlock()) return canceled();
        const size_t n = static_cast<size_t>(std::min<uint64_t>(zeros, buffer.size()));
        if (!f.writeAll(buffer.data(), n)) return writeError();
        zeros -= n;
    }

    PhoneFileFinder phoneFiles(platform::directoryOf(p.scriptPath));
    const std::string ext = firstExtension(p.phoneExtensions);
    // Sounds start behind the full table, not behind the entries in use, so this position depends
    // on the capacity and not on how many prompts follow.
    uint64_t dataPos = kIndexedHeaderSize + uint64_t{kIndexEntrySize} * p.capacity;
    uint64_t tablePos = kIndexedHeaderSize;
    uint32_t count = 0;
    for (;;) {
        PromptEntry e;
        const auto step = reader.next(e);
        if (step == PromptScriptReader::Step::Error) return refuse(reader.message());
        if (step == PromptScriptReader::Step::End) break;
        // Tested before the entry is used; one prompt more would put its entry over the first
        // sound.
        if (count == p.capacity)
            return refuse("The prompt file lists more prompts than\r\nthe indexed file can hold (" +
                          std::to_string(p.capacity) + ").");
        // UngroupIndexed reads no more than this many characters of a text, so a longer one would
        // not survive the way back.
        if (e.text.size() > kIndexedTextMax)
            return refuse("The text of prompt " + e.name + " is longer\r\nthan " +
                          std::to_string(kIndexedTextMax) + " characters.");

        const std::string phonePath = phoneFiles.find(e.name + "." + ext);
        if (!platform::isRegularFile(phonePath)) return refuse(kPhoneOpenError, phonePath);
        platform::File phone = platform::File::openRead(phonePath);
        const auto phoneSize = phone.size();
        if (!phone.isOpen() || !phoneSize) return refuse(kPhoneOpenError, phonePath);
        // Leaves room for the text and its terminating zero, so that all offsets fit 32 bits: a
        // text of 20 characters gives 4294967295 - 21 = 4294967274. The size is tested first to
        // refuse before copying.
        const uint64_t limit = uint64_t{UINT32_MAX} - e.text.size() - 1;
        if (dataPos + *phoneSize > limit) return refuse(kTooLarge, phonePath);

        // The previous round ended in the table, so the position has to be moved back to the data
        // area.
        if (!f.seek(dataPos)) return writeError();
        uint64_t length = 0;
        for (;;) {
            if (!host.nextBlock()) return canceled();
            const size_t n = phone.read(buffer.data(), buffer.size());
            if (n == 0) break;
            // The phone file may have grown since its size was taken, so the limit is tested again
            // with the bytes really read.
            if (dataPos + length + n > limit) return refuse(kTooLarge, phonePath);
            if (!f.writeAll(buffer.data(), n)) return writeError();
            length += n;
        }
        phone.close();
        // Reads end at the end of the file or at an error; the size tells which.
        if (length < *phoneSize) return refuse(kPhoneReadError, phonePath);
        if (!f.writeAll(e.text.c_str(), e.text.size() + 1)) return writeError();

        uint8_t entry[kIndexEntrySize];
        // An entry holds the sound's offset, its length and the text's offset. With dataPos 5000,
        // 8000 bytes of sound and the text "Hello", the text lies at 13000 and the next sound
        // starts at 13006, past the zero.
        platform::storeLittle32(entry, static_cast<uint32_t>(dataPos));
        platform::storeLittle32(entry + 4, static_cast<uint32_t>(length));
        platform::storeLittle32(entry + 8, static_cast<uint32_t>(dataPos + length));
        if (!f.seek(tablePos) || !f.writeAll(entry, sizeof entry)) return writeError();
        dataPos += length + e.text.size() + 1;
        tablePos += kIndexEntrySize;
        ++count;
        host.progress(reader.percentRead());
    }
    if (!host.nextBlock()) return canceled();

    uint8_t countBytes[4];
    platform::storeLittle32(countBytes, count);
    // The count is filled in last, at the offset that held zero until now. The order of the chain
    // matters: the file is closed, with any error seen, before commit puts it in the target's
    // place.
    if (!f.seek(8) || !f.writeAll(countBytes, 4) || !f.close() || !out.commit())
        return writeError();
    GroupResult r;
    r.ok = true;
    r.closeDialog = true;
    r.indexedPath = target;
    r.count = count;
    return r;
}

// Prompts go by default to the directory of the configured script. The indexed file's path is not
// set here, so the caller has to supply it.
UngroupParams ungroupParamsFrom(const Settings& s) {
    UngroupParams p;
    p.outputDirectory = platform::directoryOf(s.promptText);
    p.phoneExtensions = s.phoneExtensions;
    return p;
}

std::string ungroupPrefix(const std::string& indexedPath) {
    // Four characters, not four bytes: a UTF-8 name is not cut inside a character.
    const std::string base = baseNameOf(indexedPath);
    // A byte of the form 10xxxxxx continues a character and is not counted; the loop stops at the
    // start of the fifth character. "prompts" gives "prom", and "äbcde" gives "äbcd", which is
    // five bytes.
    size_t end = 0;
    for (int chars = 0; end < base.size(); ++end) {
        if ((static_cast<unsigned char>(base[end]) & 0xC0) != 0x80 && chars++ == 4) break;
    }
    return base.substr(0, end);
}

UngroupResult UngroupIndexed(const UngroupParams& p) {
    QuietHost host;
    return UngroupIndexed(p, host);
}

// Reads the table twice: first only to make sure that no output is the input, then to extract.
// Damage to single entries is noted and the run goes on, while read and write errors end it;
// prompts finished by then are kept, unlike after a stop.
UngroupResult UngroupIndexed(const UngroupParams& p, RunHost& host) {
    UngroupResult r;
    // A new prompt file goes into place at once. One that replaces a file the user had waits
    // beside it until the end, so that a stop can leave that file as it was.
    struct PromptOutput {
        std::string path;
        std::unique_ptr<platform::ReplacingOutput> waiting;
    };
    std::vector<PromptOutput> outputs;
    std::vector<ScriptPrompt> script;
    // The prompt files written so far, in place, in table order.
    auto settle = [&]() -> bool {
        bool ok = true;
        for (PromptOutput& o : outputs) {
            if (o.waiting && !o.waiting->commit()) {
                if (ok) {
                    r.message = kPhoneWriteError;
                    r.detail = o.path;
                }
                ok = false;
                continue;
            }
            r.written.push_back(o.path);
        }
        outputs.clear();
        return ok;
    };
    auto failure = [&](const char* message, std::string detail = {}) {
        // Prompts already complete are put in place first; the message set afterwards overrides
        // one that settle may have left.
        settle();
        r.ok = false;
        r.message = message;
        r.detail = std::move(detail);
        return r;
    };
    auto canceled = [&] {
        // An empty waiting marks a file that was new and is already in place, so it is removed.
        // The others are dropped uncommitted when the list is cleared, and the user's older files
        // stay.
        for (const PromptOutput& o : outputs)
            if (!o.waiting) platform::removeOutput(o.path);
        outputs.clear();
        r.ok = false;
        r.canceled = true;
        r.closeDialog = false;
        r.notes.clear();
        r.message = kUngroupCanceled;
        r.detail.clear();
        return r;
    };
    platform::Buffer buffer;
    if (!buffer.allocate(kIndexedTransfer)) return failure(kNoMemory);

    const std::string prefix = ungroupPrefix(p.indexedPath);
    const std::string ext = firstExtension(p.phoneExtensions);
    const std::string scriptPath = joinPath(p.outputDirectory, baseNameOf(p.indexedPath) + ".txt");

    platform::File in;
    if (platform::isRegularFile(p.indexedPath)) in = platform::File::openRead(p.indexedPath);
    const auto fileSize = in.size();
    if (!in.isOpen() || !fileSize) {
        r.closeDialog = false;
        return failure(kCannotOpenIndexed, p.indexedPath);
    }
    const uint64_t size = *fileSize;

    auto refuse = [&](const char* message, std::string detail) {
        r.closeDialog = false;
        // Used only before extraction starts; notes collected so far are dropped since nothing was
        // written for them to describe.
        r.notes.clear();
        return failure(message, std::move(detail));
    };
    bool damaged = false;
    auto note = [&](const std::string& text, bool damage) {
        r.notes.push_back(text);
        damaged = damaged || damage;
    };
    uint8_t header[kIndexedHeaderSize];
    uint32_t count = 0;
    uint32_t capacity = 0;
    // count stays 0 here, so both loops are passed over and the run ends below as damaged.
    if (size < kIndexedHeaderSize) {
        note("The file is too short for its header: nothing was extracted.", true);
    } else {
        if (!in.seek(0) || !in.readExact(header, sizeof header))
            return failure(kIndexedReadError, p.indexedPath);
        capacity = platform::loadLittle32(header);
        // Only the low 16 bits count: a stored 0x00010003 is read as 3.
        count = platform::loadLittle32(header + 8) & 0xFFFF;
        if (count > capacity) {
            note("The count " + std::to_string(count) + " is beyond the table's " +
                     std::to_string(capacity) + " entries: only those were read.",
                 true);
            count = capacity;
        }
    }

    // The outputs replace whatever bears their names, so none may be the indexed file itself:
    // refused before anything is written.
    struct stat input {};
    if (::stat(p.indexedPath.c_str(), &input) == 0) {
        if (p.writeScript && namesFile(scriptPath, input))
            return refuse(kScriptOverInput, scriptPath);
        for (uint32_t i = 0; i < count; ++i) {
            const uint64_t at = kIndexedHeaderSize + uint64_t{kIndexEntrySize} * i;
            if (at + kIndexEntrySize > size) break;
            uint8_t raw[kIndexEntrySize];
            if (!in.seek(at) || !in.readExact(raw, sizeof raw))
                return failure(kIndexedReadError, p.indexedPath);
            const IndexEntry e{platform::loadLittle32(raw), platform::loadLittle32(raw + 4),
                               platform::loadLittle32(raw + 8)};
            // The skips here match those of the extraction loop, so only names that would really
            // be written are compared; a change to one loop must be made in the other. Notes are
            // left to the second loop, or they would appear twice.
            if (e.dataOffset == 0 || e.dataLength == 0) continue;
            if (uint64_t{e.dataOffset} + e.dataLength > size) continue;
            const std::string path =
                joinPath(p.outputDirectory, ungroupPromptName(prefix, i + 1) + "." + ext);
            if (namesFile(path, input)) return refuse(kPromptOverInput, path);
        }
    }

    for (uint32_t i = 0; i < count; ++i) {
        if (!host.nextBlock()) return canceled();
        // With 8 entries, the fourth (i = 3) reports 300 / 8 = 37. The 100 is sent only after all
        // prompts are in place.
        if (i > 0) host.progress(static_cast<int>(uint64_t{i} * 100 / count));
        const std::string number = std::to_string(i + 1);
        const uint64_t at = kIndexedHeaderSize + uint64_t{kIndexEntrySize} * i;
        if (at + kIndexEntrySize > size) {
            note(
                "Entries from " + number + " on lie beyond the end of the file: they were skipped.",
                true);
            break;
        }
        uint8_t raw[kIndexEntrySize];
        if (!in.seek(at) || !in.readExact(raw, sizeof raw))
            return failure(kIndexedReadError, p.indexedPath);
        const IndexEntry e{platform::loadLittle32(raw), platform::loadLittle32(raw + 4),
                           platform::loadLittle32(raw + 8)};
        // An entry without sound, which Group also writes for an empty phone file, is passed over
        // silently. Its number stays unused, since names follow the table position.
        if (e.dataOffset == 0 || e.dataLength == 0) continue;
        // Added in 64 bits, because offset and length could together wrap in 32 bits and pass as
        // lying within the file.
        if (uint64_t{e.dataOffset} + e.dataLength > size) {
            note("Prompt " + number + ": its sound lies beyond the end of the file; skipped.",
                 true);
            continue;
        }

        // Stays empty when the entry has no text offset, which keeps "no text" apart from a text
        // of length zero.
        std::optional<std::string> text;
        if (e.textOffset != 0 && e.textOffset >= size) {
            note("Prompt " + number +
                     ": its text lies beyond the end of the file; written without "
                     "text.",
                 true);
        } else if (e.textOffset != 0) {
            // Reads up to one byte beyond the limit, enough to find the zero of a text of full
            // length, but never past the end of the file.
            const size_t n =
                static_cast<size_t>(std::min<uint64_t>(kIndexedTextMax + 1, size - e.textOffset));
            char bytes[kIndexedTextMax + 1];
            if (!in.seek(e.textOffset) || !in.readExact(bytes, n))
                return failure(kIndexedReadError, p.indexedPath);
            const auto* zero = static_cast<const char*>(std::memchr(bytes, 0, n));
            if (zero != nullptr) {
                text.emplace(bytes, static_cast<size_t>(zero - bytes));
            } else {
                // A text is read up to the limit and no further: a longer one is cut there,
                // which is no damage.
                text.emplace(bytes, std::min(n, kIndexedTextMax));
                // Fewer bytes than asked for means that the file ended before a zero was found;
                // only that counts as damage.
                if (n <= kIndexedTextMax)
                    note(
                        "Prompt " + number + ": its text runs into the end of the file; cut there.",
                        true);
            }
            if (flattenScriptLine(*text))
                note("Prompt " + number + ": line breaks in its text were written as spaces.",
                     false);
        }

        const std::string name = ungroupPromptName(prefix, i + 1);
        const std::string path = joinPath(p.outputDirectory, name + "." + ext);
        std::error_code ec;
        // symlink_status does not follow links, so even a link to nowhere counts as an existing
        // file. A status that cannot be determined is also not not_found, and the output is then
        // held back like a replacement.
        const bool replaces = fs::symlink_status(path, ec).type() != fs::file_type::not_found;
        auto out = std::make_unique<platform::ReplacingOutput>(path);
        platform::File f = platform::File::create(out->path());
        if (!f.isOpen()) return failure(kPhoneCreateError, path);
        if (!in.seek(e.dataOffset)) return failure(kIndexedReadError, p.indexedPath);
        uint32_t remaining = e.dataLength;
        while (remaining > 0) {
            if (!host.nextBlock()) return canceled();
            const size_t n = std::min<size_t>(remaining, buffer.size());
            if (!in.readExact(buffer.data(), n)) return failure(kIndexedReadError, p.indexedPath);
            if (!f.writeAll(buffer.data(), n)) return failure(kPhoneWriteError, path);
            remaining -= static_cast<uint32_t>(n);
        }
        if (!f.close()) return failure(kPhoneWriteError, path);
        // A new file is committed at once, and the reset leaves waiting empty, the mark by which
        // settle and canceled know that it is in place.
        if (!replaces) {
            if (!out->commit()) return failure(kPhoneWriteError, path);
            out.reset();
        }
        outputs.push_back({path, std::move(out)});
        script.push_back({name, std::move(text)});
    }
    in.close();
    // The last point at which a stop is honoured; once settle has replaced older files they cannot
    // be brought back.
    if (!host.nextBlock()) return canceled();
    if (!settle()) {
        r.ok = false;
        return r;
    }
    host.progress(100);

    if (p.writeScript) {
        // Written only after every prompt is in place, and its path is added last;
        // ungroupSummaryText relies on that when it takes the last path as the script.
        switch (WritePromptScript(scriptPath, script)) {
            case ScriptWrite::CannotCreate:
                return failure(kScriptCreateError, scriptPath);
            case ScriptWrite::WriteError:
                return failure(kScriptWriteError, scriptPath);
            case ScriptWrite::Ok:
                r.written.push_back(scriptPath);
                break;
        }
    }
    // Everything readable has been written by now, and the notes are kept to say what was skipped;
    // the result is still not ok.
    if (damaged) return failure(kDamaged, p.indexedPath);
    r.ok = true;
    return r;
}

// The singular is used for exactly one, so an empty script reads "0 prompts".
std::string groupSummaryText(const GroupResult& result) {
    return std::to_string(result.count) + (result.count == 1 ? " prompt" : " prompts") +
           " grouped into " + result.indexedPath + ".";
}

size_t promptFilesWritten(const UngroupParams& params, const UngroupResult& result) {
    const size_t script = params.writeScript && result.ok && !result.written.empty() ? 1 : 0;
    return result.written.size() - script;
}

std::string ungroupSummaryText(const UngroupParams& params, const UngroupResult& result) {
    const size_t prompts = promptFilesWritten(params, result);
    std::string text = std::to_string(prompts) + (prompts == 1 ? " prompt file" : " prompt files") +
                       " written to " + params.outputDirectory + ".";
    if (params.writeScript && result.ok && !result.written.empty())
        text += "\r\nPrompts script: " + result.written.back();
    return text;
}

}  // namespace telvane
