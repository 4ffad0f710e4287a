#pragma once
// Shared by the fuzz targets: a scratch directory that is also $TMPDIR, a host that records what
// a stage reports, and a way to stop with a message when an invariant breaks.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pipeline/chain_host.h"

namespace telvane::fuzz {

using Bytes = std::vector<uint8_t>;

// Prints the broken invariant and aborts, so libFuzzer keeps the input as a finding.
[[noreturn]] void broken(const std::string& what);
inline void require(bool condition, const std::string& what) {
    if (!condition) broken(what);
}

// One directory per process under the $TMPDIR the target was started with. It becomes $TMPDIR
// for the engine, so its temporary files land there; clear() empties it after each input and the
// directory goes at exit.
class Scratch {
  public:
    static Scratch& get();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Names of temporary files ("VOX…") left in the directory.
    std::vector<std::string> tempFiles() const;
    std::vector<std::string> entries() const;
    // Removes everything in the directory.
    void clear() const;
    // Fails the run when a temporary file is left, then clears.
    void finish(const char* target) const;

  private:
    Scratch();
    std::string path_;
};

void writeFile(const std::string& path, const uint8_t* data, size_t size);
inline void writeFile(const std::string& path, const Bytes& bytes) {
    writeFile(path, bytes.data(), bytes.size());
}
Bytes readFile(const std::string& path);

// Records everything a stage or the chain reports.
class FuzzHost : public ChainHost {
  public:
    void progress(int percent) override;
    void pump() override { ++pumps; }
    void fail(const FailureText& f) override { failures.emplace_back(f.interactive); }
    bool askYesNo(const std::string& text) override {
        questions.push_back(text);
        return answer;
    }
    void setProgressText(const char* text) override { texts.emplace_back(text); }
    std::optional<std::string> chooseOutput() override { return outputPath; }
    void message(const std::string& text) override { failures.push_back(text); }

    std::vector<std::string> failures;
    std::vector<std::string> questions;
    std::vector<std::string> texts;
    std::optional<std::string> outputPath;
    bool answer = false;
    int pumps = 0;
    int lastPercent = -1;
};

// True when text begins with a stage tag ("D2I:", "RSP:", …).
bool hasStageTag(const std::string& text);

}  // namespace telvane::fuzz
