#pragma once
// One batch run: which files and how to convert them, as the host filled it in; the file in hand,
// as its reader described it; and the error text and counts the run keeps.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "batch/batch_selection.h"
#include "pipeline/conversion_chain.h"
#include "sound/sound_format.h"

namespace telvane {

// Whether the run may go on. Copies share the flag, so that a stop request reaches every copy of
// the job; setting it is safe from a signal handler.
class RunningFlag {
  public:
    RunningFlag() : flag_(std::make_shared<std::atomic<bool>>(false)) {}
    void set(bool running) { flag_->store(running); }
    bool get() const { return flag_->load(); }
    std::atomic<bool>& atom() { return *flag_; }

  private:
    std::shared_ptr<std::atomic<bool>> flag_;
};

// The run's configuration. The run only reads it, so the files converted at the same time share
// one.
struct BatchJob {
    BatchSelection selection;
    std::string outputDir;
    std::string logPath;
    int inputFormatId = 0;   // 1039 wave, 1040..1044 phone
    uint32_t inputRate = 0;  // of phone input; wave input brings each file its own
    ConversionParams conversion;
    std::string phoneExtensions = "vox";  // [Extensions] Phone: names the output extension
    RunningFlag running;
};

// The file in hand: what its reader found and what its conversion noted.
struct FileInHand {
    SoundInfo sound;
    uint32_t inputRate = 0;  // a sound file's own rate (in a phone run too), else the run's
    // Its level where the peak ceiling held it below the level asked for.
    std::optional<double> levelLimitedToDbov;
};

// The one-line text of the last failure and the counters the error limits look at.
struct BatchErrors {
    std::string batchErrorText;
    int memoryErrors = 0;
    int readErrors = 0;
    int writeErrors = 0;

    void add(const BatchErrors& other) {
        memoryErrors += other.memoryErrors;
        readErrors += other.readErrors;
        writeErrors += other.writeErrors;
    }
};

}  // namespace telvane
