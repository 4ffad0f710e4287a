#pragma once
// The host of the batch forms of the stages: failures go into the run's error text and counters,
// nothing is shown, nothing is asked.

#include <functional>

#include "batch/batch_job.h"
#include "pipeline/chain_host.h"

namespace telvane {

class BatchHost : public ChainHost {
  public:
    // pumpOneMessage is called when a stage starts and before each block; empty for none.
    explicit BatchHost(BatchErrors& errors, std::function<void()> pumpOneMessage = {})
        : errors_(errors), pump_(std::move(pumpOneMessage)) {}

    void progress(int /*percent*/) override {}
    void pump() override {
        if (pump_) pump_();
    }
    void fail(const FailureText& failure) override;
    // A batch stage decides a question itself; nobody is there to answer.
    bool askYesNo(const std::string& /*text*/) override { return false; }
    bool isBatch() const override { return true; }
    void setProgressText(const char* /*text*/) override {}
    std::optional<std::string> chooseOutput() override { return std::nullopt; }
    // A failure of the chain that is not a stage's: quoted in the log, counted nowhere.
    void message(const std::string& text) override { errors_.batchErrorText = text; }

    BatchErrors& errors() { return errors_; }

  private:
    BatchErrors& errors_;
    std::function<void()> pump_;
};

}  // namespace telvane
