// Any bytes as a prompt script, read for the Prompter and for Group; what Group reads is written
// again as Ungroup writes scripts and must read back the same.

#include <cctype>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "telephony/prompt_script.h"

using namespace telvane;
using telvane::fuzz::require;

namespace {

// Checks what must hold for a parse result under either use: a refusal carries a fault, a message
// and no prompts, while an accepted script holds only entries with safe, upper-case names and
// one-line texts. Later checks lean on this, since they index the prompts without testing each
// entry again.
void requireWellFormed(const ScriptParseResult& r, ScriptUse use) {
    if (!r.ok) {
        require(r.fault != ScriptFault::None && !r.message.empty(), "a refusal without a message");
        require(r.script.prompts.empty(), "a refused script with prompts");
        return;
    }
    // The Prompter may accept a script with no prompts at all, so emptiness is a fault only under
    // Group.
    require(use == ScriptUse::Prompter || !r.script.prompts.empty(),
            "Group took a script without prompts");
    for (const PromptEntry& e : r.script.prompts) {
        require(isSafePromptName(e.name), "an unsafe prompt name passed: " + e.name);
        // The cast is needed because a byte from 0x80 up can be a negative char, for which
        // std::islower is undefined.
        for (char c : e.name)
            require(!std::islower(static_cast<unsigned char>(c)), "a name not in upper case");
        require(e.text.find('\n') == std::string::npos, "a text holding a line end");
        // Group may keep an entry whose text is empty.
        if (use == ScriptUse::Prompter) require(!e.text.empty(), "the Prompter took an empty text");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::Scratch& scratch = fuzz::Scratch::get();
    const std::string path = scratch.file("script.txt");
    fuzz::writeFile(path, data, size);

    const ScriptParseResult prompter = ParsePromptScript(path, ScriptUse::Prompter);
    const ScriptParseResult group = ParsePromptScript(path, ScriptUse::Group);
    requireWellFormed(prompter, ScriptUse::Prompter);
    requireWellFormed(group, ScriptUse::Group);
    // The two differ only in empty first text lines and in a script without prompts.
    if (prompter.ok) {
        // The rule runs one way only. When the Prompter refuses, Group may still accept, for
        // instance a script with an empty first text line.
        require(group.ok || (prompter.script.prompts.empty() && group.fault == ScriptFault::Empty),
                "the Prompter took a script Group refused: " + group.message);
        if (group.ok) {
            require(group.script.prompts.size() == prompter.script.prompts.size(),
                    "the two readers found different prompts");
            for (size_t i = 0; i < group.script.prompts.size(); ++i) {
                const PromptEntry& g = group.script.prompts[i];
                const PromptEntry& p = prompter.script.prompts[i];
                require(g.name == p.name, "the two readers found different names");
                // A prefix test: with "Hello" from Group and "Hello --" from the Prompter, the
                // first 5 characters match. A Prompter text shorter than Group's compares unequal
                // and so fails as well.
                require(p.text.compare(0, g.text.size(), g.text) == 0,
                        "the Prompter's text does not begin with Group's");
            }
        }
    }

    // Reading one prompt at a time gives what the whole parse gives.
    PromptScriptReader reader(ScriptUse::Group);
    // After a refused parse there are no prompts to compare with, so in that case only the way the
    // reader ends is checked. The index is tested before it is used, which also catches a reader
    // that finds too many prompts.
    if (reader.open(path)) {
        PromptEntry e;
        size_t i = 0;
        PromptScriptReader::Step step;
        while ((step = reader.next(e)) == PromptScriptReader::Step::Prompt) {
            require(group.ok ? i < group.script.prompts.size() &&
                                   e.name == group.script.prompts[i].name &&
                                   e.text == group.script.prompts[i].text
                             : true,
                    "the reader and the parse disagree");
            ++i;
        }
        // A script that Group refuses as empty must therefore end in some step other than End,
        // although no prompt was read.
        require((step == PromptScriptReader::Step::End) == group.ok,
                "the reader and the parse end differently");
        require(!group.ok || i == group.script.prompts.size(), "the reader found fewer prompts");
    } else {
        require(!group.ok, "the reader refused what the parse took");
    }

    if (group.ok) {
        std::vector<ScriptPrompt> prompts;
        for (const PromptEntry& e : group.script.prompts) prompts.push_back({e.name, e.text});
        const std::string again = scratch.file("again.txt");
        require(WritePromptScript(again, prompts) == ScriptWrite::Ok, "writing the script failed");
        const ScriptParseResult reread = ParsePromptScript(again, ScriptUse::Group);
        require(reread.ok, "a written script does not read: " + reread.message);
        require(reread.script.prompts.size() == prompts.size(),
                "a written script reads with another number of prompts");
        // The expected text is a copy put through flattenScriptLine, so a change made by that
        // function is accepted and any other difference fails. The sizes were compared first,
        // which keeps the index in range.
        for (size_t i = 0; i < prompts.size(); ++i) {
            std::string text = *prompts[i].text;
            flattenScriptLine(text);
            require(reread.script.prompts[i].name == prompts[i].name &&
                        reread.script.prompts[i].text == text,
                    "a written prompt reads back differently");
        }
        // Nothing is checked if the Prompter refuses the written script. The size test comes first
        // because size() - 3 would wrap for a shorter text and compare would throw; "Hello --" has
        // 8 characters, so the comparison starts at 5.
        const ScriptParseResult shown = ParsePromptScript(again, ScriptUse::Prompter);
        for (size_t i = 0; shown.ok && i < prompts.size(); ++i)
            require(shown.script.prompts[i].text.size() >= 3 &&
                        shown.script.prompts[i].text.compare(
                            shown.script.prompts[i].text.size() - 3, 3, " --") == 0,
                    "the Prompter does not show the closing --");
    }
    scratch.finish("the prompt script reader");
    return 0;
}
