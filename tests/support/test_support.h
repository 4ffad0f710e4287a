#pragma once

#include <sys/types.h>
// Shared by the tests: scratch directories, small files made in the test, a recording host and a
// way to run telvane-cli.

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "pipeline/chain_host.h"

namespace telvane::test {

using Bytes = std::vector<uint8_t>;

// A fresh directory, removed with everything in it at the end. It is also $TMPDIR while it lives,
// so the engine's temporary files land where a test can count them.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Names of the temporary files ("VOX…") in the directory.
    std::vector<std::string> tempFiles() const;
    std::vector<std::string> entries() const;

  private:
    std::string path_;
    std::string oldTmp_;
    bool hadTmp_ = false;
};

// A directory of the scratch directory that takes no new file: mode 0555, and a process running
// as root acts as the user nobody (so do the children it starts) until the end of the scope,
// since root may write anywhere. The scratch directory, $TMPDIR of the test, stays open to that
// user; files in the directory stay writable where their mode says so.
class RefusingDirectory {
  public:
    RefusingDirectory(const ScratchDir& scratch, std::string path);
    ~RefusingDirectory();
    RefusingDirectory(const RefusingDirectory&) = delete;
    RefusingDirectory& operator=(const RefusingDirectory&) = delete;

  private:
    std::string scratch_;
    std::string path_;
    bool wasRoot_ = false;
};

void writeFile(const std::string& path, const Bytes& bytes);
void writeText(const std::string& path, const std::string& text);
Bytes readFile(const std::string& path);
std::string readText(const std::string& path);

void put16(Bytes& b, uint16_t v);
void put32(Bytes& b, uint32_t v);
uint16_t get16(const Bytes& b, size_t at);
uint32_t get32(const Bytes& b, size_t at);
Bytes samplesToBytes(const std::vector<int16_t>& samples);
std::vector<int16_t> bytesToSamples(const Bytes& bytes);

// A RIFF WAVE file from its parts. fmtSize may be 16 or 18 (or anything: the record is cut or
// zero-padded); extra chunks go between "fmt " and "data".
struct WaveSpec {
    uint16_t tag = 1;
    uint16_t channels = 1;
    uint32_t rate = 8000;
    uint16_t bits = 16;
    uint32_t fmtSize = 16;
    Bytes data;
    Bytes extraChunks;  // complete chunks, placed before "data"
    int32_t riffSizeAdjust = 0;
    int32_t dataSizeAdjust = 0;
};
Bytes makeWave(const WaveSpec& spec);
// A file of size bytes that begins with head, the rest a hole: no test writes gigabytes.
void writeSparseFile(const std::string& path, const Bytes& head, uint64_t size);
// A wave file of spec's format whose data chunk claims dataBytes, all but its head a hole.
void writeSparseWave(const std::string& path, WaveSpec spec, uint32_t dataBytes);
Bytes chunk(const char id[4], const Bytes& content);

// Records everything a stage reports.
class RecordingHost : public ChainHost {
  public:
    void progress(int percent) override { progressValues.push_back(percent); }
    void pump() override { ++pumps; }
    // With stopAtPump > 0: the user stops the run at that turn.
    bool stopRequested() const override { return stopAtPump > 0 && pumps >= stopAtPump; }
    void fail(const FailureText& f) override {
        failures.push_back(f.interactive);
        rows.push_back(f);
    }
    bool askYesNo(const std::string& text) override {
        questions.push_back(text);
        return answer;
    }
    void setProgressText(const char* text) override { texts.push_back(text); }
    std::optional<std::string> chooseOutput() override { return outputPath; }
    void message(const std::string& text) override { failures.push_back(text); }

    std::vector<int> progressValues;
    std::vector<std::string> failures;
    std::vector<FailureText> rows;  // every failure whole, with its batch text and counter
    std::vector<std::string> questions;
    std::vector<std::string> texts;
    std::optional<std::string> outputPath;
    bool answer = false;
    int pumps = 0;
    int stopAtPump = 0;
};

// A recording host that notes the thread of every call: the threads it was called on, the calls
// on another than the one that made it, and the most stages on threads of their own it saw at a
// progress report. With namesOutputAhead the output is named before the run, telvane-cli's way.
class ThreadNotingHost : public RecordingHost {
  public:
    void progress(int percent) override;
    void pump() override;
    void fail(const FailureText& f) override;
    bool askYesNo(const std::string& text) override;
    std::optional<std::string> outputNamedAhead() override {
        return namesOutputAhead ? outputPath : std::nullopt;
    }

    std::set<std::thread::id> threads;
    int callsElsewhere = 0;
    unsigned takerThreads = 0;  // links' takers
    unsigned giverThreads = 0;  // givers run ahead
    bool namesOutputAhead = false;

  private:
    void note();
    std::thread::id made_ = std::this_thread::get_id();
};

// A recording host that counts the temporary files in dir whenever the chain reports progress:
// the most there were at once.
class TempCountingHost : public RecordingHost {
  public:
    explicit TempCountingHost(const ScratchDir& dir) : dir_(dir) {}
    void progress(int percent) override {
        most = std::max(most, dir_.tempFiles().size());
        RecordingHost::progress(percent);
    }
    size_t most = 0;

  private:
    const ScratchDir& dir_;
};

// The batch form's view of a stage: texts and counters, no questions, no progress.
class BatchRecordingHost : public StageHost {
  public:
    void progress(int) override {}
    void pump() override { ++pumps; }
    void fail(const FailureText& f) override {
        texts.push_back(f.batch);
        counters.push_back(f.counter);
    }
    bool askYesNo(const std::string& text) override {
        questions.push_back(text);
        return true;
    }
    bool isBatch() const override { return true; }

    std::vector<std::string> texts;
    std::vector<ErrorCounter> counters;
    std::vector<std::string> questions;
    int pumps = 0;
};

// The host saw exactly one failure, this one.
void expectOnlyFailure(const RecordingHost& host, const char* interactive, const char* batch,
                       ErrorCounter counter);

struct CliResult {
    int status = -1;
    std::string out;
    std::string err;
};
// The ALSA configuration of the test sound devices, for ALSA_CONFIG_PATH of a child process.
std::string testAlsaConfig();

// Runs telvane-cli (from $TELVANE_CLI) with args; extraEnv entries are "NAME=value".
CliResult runCli(const std::vector<std::string>& args,
                 const std::vector<std::string>& extraEnv = {});
// Starts telvane-cli with args and does not wait: the environment with extraEnv's "NAME=value"
// entries in place of any of the same name, stdin from /dev/null, stdout and stderr into the
// files named (/dev/null when empty). The child's pid, or -1.
pid_t startCli(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
               const std::string& outPath = "", const std::string& errPath = "");
// Waits for the child: its wait status, for WIFEXITED and the rest.
int waitStatus(pid_t pid);

}  // namespace telvane::test
