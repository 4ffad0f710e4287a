#pragma once
// How a stage reports while it runs. The interactive host (a dialog, or telvane-cli) shows the
// interactive text under its caption; the batch host stores the batch text and counts it.

#include <string>

namespace telvane {

enum class ErrorCounter { None, Memory, Read, Write };

// One row of a stage's failure table.
struct FailureText {
    const char* interactive;
    const char* batch;
    ErrorCounter counter;
};

// What a long run reports while it goes, and how it learns that the user wants it stopped.
class RunHost {
  public:
    virtual ~RunHost() = default;

    // Percent done, 0..100, after each block.
    virtual void progress(int percent) = 0;
    // Called before each block; a host with a window lets the application handle pending events.
    virtual void pump() {}
    // True once the user asked the run to stop (Cancel, Escape, Ctrl-C). The run then ends at its
    // next block, removes what it had begun and keeps what was there before.
    virtual bool stopRequested() const { return false; }
    // Before each block: the application's turn, then whether the run goes on.
    bool nextBlock() {
        pump();
        return !stopRequested();
    }
};

// A stage ends at a stop request as a failure: it removes its output, and the host reports
// nothing.
class StageHost : public RunHost {
  public:
    // The stage failed. The host beeps and shows, or records and counts.
    virtual void fail(const FailureText& failure) = 0;
    // A question with Yes and No; false is No.
    virtual bool askYesNo(const std::string& text) = 0;
    // True for the batch forms of the stages: they send no progress and ask nothing.
    virtual bool isBatch() const { return false; }
};

}  // namespace telvane
