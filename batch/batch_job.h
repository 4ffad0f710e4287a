#pragma once
// One batch run: which files, how to convert them, and the state the run shares with the readers
// and the batch forms of the stages.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sound/sound_format.h"

namespace telvane {

// The input files: every ordinary file of a directory, or chosen names in one directory. Names
// are kept apart, so they may hold spaces.
struct BatchSelection {
    std::string directory;
    std::vector<std::string> names;  // list mode, in this order
    bool allFiles = false;           // directory mode

    static BatchSelection allFilesOf(std::string directory);
    static BatchSelection filesOf(std::string directory, std::vector<std::string> names);
    // One full path.
    static BatchSelection oneFile(const std::string& path);
};

// Whether the run may go on. Copies share the flag, so that a stop request reaches every copy of
// the job a run hands to its workers; setting it is safe from a signal handler.
class RunningFlag {
  public:
    RunningFlag() : flag_(std::make_shared<std::atomic<bool>>(false)) {}
    void set(bool running) { flag_->store(running); }
    bool get() const { return flag_->load(); }
    std::atomic<bool>& atom() { return *flag_; }

  private:
    std::shared_ptr<std::atomic<bool>> flag_;
};

struct BatchJob {
    BatchSelection selection;
    std::string outputDir;
    std::string logPath;
    int inputFormatId = 0;   // 1039 wave, 1040..1044 phone
    int outputFormatId = 0;  // 1049 wave, 1050..1054 phone
    uint32_t inputRate = 0;  // for wave input, the rate of the file in hand
    uint32_t outputRate = 0;
    uint32_t lowPassFactor = 10;  // 7 strong, 10 weak
    bool centerSound = false;
    bool normalizeVolume = false;
    uint16_t volumeNorm = 90;
    bool leaderTrailer = false;
    uint16_t silenceThreshold = 5;
    uint32_t headerLength = 500;  // [Params] HeaderLength, ms kept before the sound when trimming
    uint32_t trailerLength = 500;
    // Bring each file's active speech level to levelDbov, its peak never above peakCeilingDbfs.
    bool level = false;
    double levelDbov = -26;
    double peakCeilingDbfs = -1;
    std::string phoneExtensions = "vox";  // [Extensions] Phone: names the output extension
    SoundInfo sound;                      // the file in hand, as its reader described it
    // The file in hand's level where the peak ceiling held it below levelDbov.
    std::optional<double> levelLimitedToDbov;
    RunningFlag running;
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
