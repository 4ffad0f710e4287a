// A fault at every step of Group and of Ungroup.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>

#include "platform/faults.h"
#include "telephony/dtmf.h"
#include "telephony/indexed_file.h"
#include "tests/robust/fault_walk.h"
#include "tests/support/test_signals.h"

namespace telvane {
namespace {

using test::Bytes;

// The texts Group and Ungroup answer with; they carry no stage tag.
bool indexedText(const std::string& text) {
    static const std::set<std::string> texts = {
        "Not enough memory left to run this function.",
        "Cannot open the prompt file.",
        "Cannot create indexed\r\nfile. Disk full?",
        "Write error to indexed\r\nfile. Disk full?",
        "Could not open one of the phone files.",
        "Could not read one of the phone files.",
        "Cannot open the indexed file.",
        "Could not read the indexed file.",
        "Could not create one of the phone files.",
        "Write error to one of the phone\r\nfiles. Disk full?",
        "Could not create the prompts\r\nscript file.",
        "Write error to the prompts\r\nscript file. Disk full?",
    };
    // The whole text must match, including the \r\n inside it; a text with anything added falls
    // through to the walk's tag and word checks.
    return texts.count(text) != 0;
}

// The injector is shared by the whole process, so it is reset even when a test ends early, and no
// armed fault reaches the next test.
class TelephonyFaults : public ::testing::Test {
  protected:
    void TearDown() override { platform::FaultInjector::reset(); }
};

// Groups three prompts into one indexed file under each fault. prompts.txt is named as the default
// script but is neither made by setup nor listed as an output, so a run that creates it is
// reported as leaving something behind.
TEST_F(TelephonyFaults, Group) {
    test::FaultJob job;
    job.setup = [](const test::ScratchDir& dir) {
        // The three entries differ in their text: one line for HELLO, two for BYE and none for
        // EMPTY, whose sound file is also empty.
        test::writeText(dir.file("script.txt"),
                        "BEGIN SCRIPT\r\n\r\nHELLO\r\nHello there\r\n\r\nBYE\r\nBye\r\nnow\r\n\r\n"
                        "EMPTY\r\n\r\n\r\nEND SCRIPT\r\n");
        test::writeFile(dir.file("HELLO.vox"),
                        test::pattern(70000, static_cast<uint8_t>(13)));  // three transfers
        test::writeFile(dir.file("BYE.vox"), test::pattern(500, static_cast<uint8_t>(7)));
        test::writeFile(dir.file("EMPTY.vox"), {});
    };
    job.inputs = {"script.txt", "HELLO.vox", "BYE.vox", "EMPTY.vox"};
    job.outputs = {"prompts.vap"};
    job.ownText = indexedText;
    job.run = [](test::RecordingHost& host, const test::ScratchDir& dir) {
        GroupParams p;
        p.scriptPath = dir.file("script.txt");
        p.outputDirectory = dir.path();
        p.rate = 8000;
        p.capacity = 8;
        p.defaultScript = dir.file("prompts.txt");
        p.phoneExtensions = "vox;pcm";
        p.indexedExtension = "vap";
        const GroupResult r = GroupToIndexed(p);
        // The message comes back in the result, so it is handed to the host here; the walk counts
        // exactly one there per failure.
        if (!r.ok) host.message(r.message);
        return r.ok;
    };
    const test::WalkSummary s = test::walkFaults(job);
    // Guards against an idle walk: if the injector saw no calls from the job, the loops would not
    // run and every check would pass.
    EXPECT_GT(s.failed, 10);
}

// GREETING.vap of three prompts, the second without text, as Group writes them.
Bytes greeting() {
    const Bytes a = test::pattern(70000, static_cast<uint8_t>(3)),
                b = test::pattern(900, static_cast<uint8_t>(5)),
                c = test::pattern(33, static_cast<uint8_t>(11));
    // Prompt data starts after a 24-byte header and one 12-byte slot per unit of capacity: 24 + 12
    // * 5 = 84.
    const uint32_t capacity = 5, start = 24 + 12 * capacity;
    Bytes f;
    test::put32(f, capacity);
    test::put32(f, 6053);
    test::put32(f, 3);
    // Zeroes the rest of the header and all five slots; the last two stay zero because only three
    // prompts are entered.
    f.resize(24 + 12 * capacity, 0);
    Bytes body;
    // Fills slot i with data offset, data length and text offset, then appends data and text to
    // body. Offsets count from the start of the file and follow body's size, so the call order
    // sets the layout. The first prompt lies at 84 with its text at 70084; "Welcome" and its NUL
    // take 8 bytes, so the second lies at 70092 with text offset 0.
    auto entry = [&](size_t i, const Bytes& data, const char* text) {
        const uint32_t at = start + static_cast<uint32_t>(body.size());
        Bytes e;
        test::put32(e, at);
        test::put32(e, static_cast<uint32_t>(data.size()));
        test::put32(e, text ? at + static_cast<uint32_t>(data.size()) : 0);
        std::copy(e.begin(), e.end(), f.begin() + 24 + 12 * i);
        body.insert(body.end(), data.begin(), data.end());
        if (text) body.insert(body.end(), text, text + std::strlen(text) + 1);
    };
    entry(0, a, "Welcome");
    entry(1, b, nullptr);
    entry(2, c, "Goodbye");
    // f is exactly start bytes long here, which is what makes the offsets in the slots true.
    f.insert(f.end(), body.begin(), body.end());
    return f;
}

TEST_F(TelephonyFaults, Ungroup) {
    test::FaultJob job;
    job.setup = [](const test::ScratchDir& dir) {
        test::writeFile(dir.file("GREETING.vap"), greeting());
    };
    job.inputs = {"GREETING.vap"};
    // One sound file for each of the three prompts, numbered from 0001, and the script that
    // writeScript asks for.
    job.outputs = {"GREE0001.vox", "GREE0002.vox", "GREE0003.vox", "GREETING.txt"};
    job.outputsOneByOne = true;  // Ungroup keeps the files it wrote
    job.ownText = indexedText;
    job.run = [](test::RecordingHost& host, const test::ScratchDir& dir) {
        UngroupParams p;
        p.indexedPath = dir.file("GREETING.vap");
        p.outputDirectory = dir.path();
        p.writeScript = true;
        p.phoneExtensions = "vox";
        const UngroupResult r = UngroupIndexed(p);
        if (!r.ok) host.message(r.message);
        return r.ok;
    };
    const test::WalkSummary s = test::walkFaults(job);
    EXPECT_GT(s.failed, 10);
}

}  // namespace
}  // namespace telvane

namespace telvane {
namespace {

// Saving a DTMF tone file: synthesis into a temporary file, then the encoder.
TEST_F(TelephonyFaults, DtmfSave) {
    struct Target {
        int formatId;
        uint32_t rate;
    } targets[] = {{ids::kOutWave, 8000}, {ids::kOutOki, 8117}, {ids::kOutMuLaw, 8000}};
    for (const Target& t : targets) {
        SCOPED_TRACE(t.formatId);
        // run and state each hold a copy of this pointer, so the text one run leaves is what the
        // walk reads next. Every run overwrites it, and the walk copies the reference value before
        // replaying.
        auto state = std::make_shared<std::string>();
        test::FaultJob job;
        // There are no inputs to make, but the walk calls setup unconditionally and an empty
        // std::function would throw.
        job.setup = [](const test::ScratchDir&) {};
        job.outputs = {"tones"};
        // The generator's own texts, before the encoder takes over.
        job.ownText = [](const std::string& text) {
            return text.rfind("Not enough memory left to run this function.", 0) == 0 ||
                   text == "Could not create temp file.\r\nDisk full?" ||
                   text == "Could not write to temp file.\r\nDisk full?";
        };
        job.run = [t, state](test::RecordingHost& host, const test::ScratchDir& dir) {
            DtmfRequest request;
            request.digits = "0123456789*#ABCD,1";
            request.formatId = t.formatId;
            request.rate = t.rate;
            host.outputPath = dir.file("tones");
            CurrentSound sound;
            const DtmfResult r = SaveDtmf(host, request, DtmfParams{}, sound);
            // Only these two outcomes pass on r.message. For any other failure the single message
            // the walk expects has to reach the host from within SaveDtmf.
            if (r.outcome == DtmfOutcome::GenerationFailed || r.outcome == DtmfOutcome::Refused)
                host.message(r.message);
            *state = std::to_string(sound.info.dataOffset) + "/" +
                     std::to_string(sound.info.dataLength) + "/" + sound.title;
            return r.outcome == DtmfOutcome::Saved;
        };
        job.state = [state](const test::ScratchDir&) { return *state; };
        const test::WalkSummary s = test::walkFaults(job);
        EXPECT_GT(s.failed, 5);
    }
}

}  // namespace
}  // namespace telvane
