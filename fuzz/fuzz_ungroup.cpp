// Any bytes as an indexed prompt file: Ungroup into a directory of the scratch area, every file it
// writes checked against the table; what it wrote, grouped again and ungrouped again, gives the
// same prompts. The first byte asks for the script and picks the phone extension.

#include <algorithm>
#include <cstdint>
#include <filesystem>

#include "fuzz/fuzz_support.h"
#include "platform/file.h"
#include "platform/little_endian.h"
#include "telephony/indexed_file.h"
#include "telephony/prompt_script.h"

using namespace telvane;
using telvane::fuzz::require;

namespace {

// Directory order is unspecified, hence the sort. The entries are full paths that begin with dir
// as passed in, so they can be compared directly with the paths Ungroup reports.
std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) names.push_back(e.path());
    std::sort(names.begin(), names.end());
    return names;
}

// The prompt files of a directory (the script aside), in name order.
std::vector<fuzz::Bytes> promptsIn(const std::string& dir, const std::string& ext) {
    // Holds contents without names, so two directories whose files are named differently can be
    // compared prompt by prompt.
    std::vector<fuzz::Bytes> out;
    for (const std::string& f : filesIn(dir))
        if (f.size() > ext.size() && f.compare(f.size() - ext.size(), ext.size(), ext) == 0)
            out.push_back(fuzz::readFile(f));
    return out;
}

}  // namespace

// Bit 0 of the first byte asks for the script and bit 1 selects the extension list, so 0x03 means
// a script and .pcm files. The indexed file starts at the second byte and may be empty.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const fuzz::Scratch& scratch = fuzz::Scratch::get();
    const bool writeScript = (data[0] & 1) != 0;
    // Prompt files are expected with the first extension of the list, which is why ext has to
    // change together with it.
    const std::string extensions = (data[0] & 2) != 0 ? "pcm;vox" : "vox";
    const std::string ext = (data[0] & 2) != 0 ? ".pcm" : ".vox";
    const uint8_t* file = data + 1;
    const size_t n = size - 1;

    const std::string indexed = scratch.file("GREETING.vap");
    const std::string out = scratch.file("out");
    std::filesystem::create_directory(out);
    fuzz::writeFile(indexed, file, n);

    UngroupParams p;
    p.indexedPath = indexed;
    p.outputDirectory = out;
    p.writeScript = writeScript;
    p.phoneExtensions = extensions;
    const UngroupResult r = UngroupIndexed(p);
    require(r.ok || !r.message.empty(), "Ungroup failed without a message");
    require(fuzz::readFile(indexed) == fuzz::Bytes(file, file + n), "Ungroup changed its input");

    // Every file written lies in the output directory, and holds what its entry points at.
    std::vector<std::string> written = r.written;
    std::sort(written.begin(), written.end());
    require(written == filesIn(out), "Ungroup left files it does not report");
    // Both stay 0 when the header is incomplete, so the loop below reads no entry. Only the low 16
    // bits of the count are used: 0x00010002 means 2 entries.
    const uint32_t count = n >= kIndexedHeaderSize ? platform::loadLittle32(file + 8) & 0xFFFF : 0;
    const uint32_t capacity = n >= kIndexedHeaderSize ? platform::loadLittle32(file) : 0;
    size_t checked = 0;
    // Entries beyond the smaller of the two numbers are ignored, and the loop also ends at the
    // first entry that does not lie wholly inside the file.
    for (uint32_t i = 0; i < std::min(count, capacity); ++i) {
        const uint64_t at = kIndexedHeaderSize + uint64_t{kIndexEntrySize} * i;
        if (at + kIndexEntrySize > n) break;
        const uint32_t offset = platform::loadLittle32(file + at),
                       length = platform::loadLittle32(file + at + 4);
        // Such entries have no prompt file to check. The sum is taken in 64 bits because offset
        // 0xFFFFFFF0 with length 0x20 would wrap to 0x10 in 32 bits and seem to fit.
        if (offset == 0 || length == 0 || uint64_t{offset} + length > n) continue;
        char name[32];
        // The number follows the position in the index, so skipped entries leave gaps: if only the
        // first and third are usable, the files are GREE0001 and GREE0003. Four digits are a
        // minimum, and entry 12345 gets all five.
        std::snprintf(name, sizeof name, "GREE%04u", i + 1);
        const std::string path = out + "/" + name + ext;
        // A missing prompt is accepted only if Ungroup reported a failure. Checking stops there,
        // and checked keeps the number of prompts confirmed so far.
        if (!platform::fileExists(path)) {
            require(!r.ok, std::string("a prompt was not written: ") + name);
            break;
        }
        require(fuzz::readFile(path) == fuzz::Bytes(file + offset, file + offset + length),
                std::string("a prompt file differs from its entry: ") + name);
        ++checked;
    }

    const std::string script = out + "/GREETING.txt";
    if (writeScript && platform::fileExists(script)) {
        const ScriptParseResult parsed = ParsePromptScript(script, ScriptUse::Group);
        // Group refuses a script that lists no prompts, so Empty is the right answer here and
        // there is nothing to group again.
        if (checked == 0) {
            require(!parsed.ok && parsed.fault == ScriptFault::Empty,
                    "a script without prompts does not read as empty");
        } else {
            require(parsed.ok, "the script Ungroup wrote does not read: " + parsed.message);
            require(parsed.script.prompts.size() == checked,
                    "the script lists another number of prompts");

            // Group it again, and ungroup that: the same prompts come out.
            GroupParams g;
            g.scriptPath = script;
            g.outputDirectory = scratch.path();
            g.rate = 8000;
            // The capacity is exactly the number of prompts, so the new index has no spare entry.
            g.capacity = static_cast<uint32_t>(checked);
            g.defaultScript = scratch.file("AGAIN.txt");
            g.phoneExtensions = extensions;
            g.indexedExtension = "vap";
            const GroupResult grouped = GroupToIndexed(g);
            require(grouped.ok, "the ungrouped prompts do not group again: " + grouped.message);
            const std::string again = scratch.file("again");
            std::filesystem::create_directory(again);
            // The copy keeps the extensions and writeScript, which is true in this branch; the
            // check of AGAIN.txt below relies on that.
            UngroupParams u = p;
            u.indexedPath = grouped.indexedPath;
            u.outputDirectory = again;
            const UngroupResult second = UngroupIndexed(u);
            require(second.ok, "a grouped file does not ungroup: " + second.message);
            require(promptsIn(again, ext) == promptsIn(out, ext),
                    "grouping and ungrouping changed the prompts");
            const ScriptParseResult reparsed =
                ParsePromptScript(again + "/AGAIN.txt", ScriptUse::Group);
            // The number has to match before the loop, which indexes both scripts by the same i.
            require(reparsed.ok && reparsed.script.prompts.size() == checked,
                    "the second script differs");
            for (size_t i = 0; i < checked; ++i)
                require(reparsed.script.prompts[i].text == parsed.script.prompts[i].text,
                        "grouping and ungrouping changed a text");
        }
    }
    scratch.finish("Ungroup");
    return 0;
}
