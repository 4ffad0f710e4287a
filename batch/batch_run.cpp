#include "batch/batch_run.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>
#include <unordered_set>

#include "batch/batch_input.h"
#include "batch/batch_room.h"
#include "batch/convert_one_file.h"
#include "batch/worker_pool.h"
#include "pipeline/result_size.h"
#include "platform/file.h"
#include "platform/file_lock.h"
#include "stage/run_threads.h"

namespace telvane {

namespace fs = std::filesystem;

namespace {

// An empty file, or one that begins as a batch log does: the run may write its log over it.
bool isBatchLog(const std::string& path) {
    static constexpr char kStart[] = "Telvane: Batch conversion - ";
    char head[sizeof kStart - 1];
    platform::File f = platform::File::openRead(path);
    if (!f.isOpen()) return false;
    if (f.size().value_or(1) == 0) return true;
    return f.readExact(head, sizeof head) && std::equal(head, head + sizeof head, kStart);
}

std::string withSlash(std::string directory) {
    if (!directory.empty() && directory.back() != '/') directory += '/';
    return directory;
}

// Paths as the file system resolves them, to see that two spellings name one file.
std::string resolvedDirectory(const std::string& directory) {
    std::error_code ec;
    const fs::path p = fs::weakly_canonical(directory.empty() ? "." : directory, ec);
    return withSlash(ec ? directory : p.string());
}

enum class FileOutcome { Refused, Converted, Failed, NoTempSpace, NoOutputSpace };

// One file of the run, from its start until its line is in the log.
struct Slot : WorkerPool::Task {
    explicit Slot(const ConversionParams& conversion) : params(conversion) {}

    void run() override { convert({}); }

    // The chain of the probed file into a side file beside its output, on any thread.
    void convert(std::function<void()> pump) {
        BatchHost host(errors, std::move(pump));
        written = std::make_unique<platform::ReplacingOutput>(output);
        if (written->refused()) {
            failOutputRefused(host);
            outcome = FileOutcome::Failed;
            written.reset();
        } else if (ConvertOneFileTo(host, input, written->path(), params, file)) {
            outcome = FileOutcome::Converted;
        } else {
            outcome = FileOutcome::Failed;
            written.reset();
        }
    }

    const ConversionParams& params;
    size_t index = 0;
    std::string name;
    std::string input;
    std::string output;
    std::string outputKey;
    bool started = false;    // read and written by the run's thread only
    bool submitted = false;  // to the workers; then theirs until they report it finished
    bool captioned = false;  // the window named it (run's thread only)
    FileOutcome outcome = FileOutcome::Failed;
    BatchErrors errors;  // the file's own text and counts, added to the run's in file order
    FileInHand file;     // its level note is that of its log line
    uint64_t room = 0;   // temporary and output room it was started with
    // The converted file, complete but not yet moved into place.
    std::unique_ptr<platform::ReplacingOutput> written;
};

class BatchRun {
  public:
    BatchRun(const BatchJob& job, BatchWindow& window, BatchPlatform& system, int jobs)
        : job_(job), window_(window), system_(system), jobs_(jobs) {}

    BatchResult run() {
        if (!window_.open())
            return startFailed(BatchEnding::WindowFailed, BatchSound::Error, false);
        platform::Buffer record;
        if (!record.allocate(kWaveFormatSize))
            return startFailed(BatchEnding::NoMemory, BatchSound::Error, true);
        gatherNames();
        if (logIsAFileOfTheRun())
            return startFailed(BatchEnding::LogIsAFileOfTheRun, BatchSound::Error, true);
        if (!openLog()) return startFailed(BatchEnding::LogOpenFailed, BatchSound::None, true);
        result_.ending = runFiles();
        abandonFilesInHand();
        const bool complete =
            result_.ending == BatchEnding::Normal || result_.ending == BatchEnding::Stopped;
        bool logged = result_.ending != BatchEnding::LogWriteFailed &&
                      writeLine(logClosingLine(result_.ending, result_.converted, result_.attempted,
                                               system_.localTime()));
        logged = log_.close() && logged;
        // A log without its closing line must not pass for a whole one; an abort already says
        // that the run went wrong.
        if (!logged && complete) result_.ending = BatchEnding::LogWriteFailed;
        if (!logged) cutLogToWholeLines();
        lock_.release();
        record.release();
        window_.close();
        const bool quiet =
            result_.ending == BatchEnding::Normal || result_.ending == BatchEnding::Stopped;
        window_.alert(quiet ? BatchSound::Default : BatchSound::Error,
                      endingMessage(result_.ending), true);
        result_.errors = errors_;
        return result_;
    }

  private:
    // The message is shown while the window still stands, then the window goes.
    BatchResult startFailed(BatchEnding ending, BatchSound sound, bool windowOpen) {
        window_.alert(sound, endingMessage(ending), false);
        if (windowOpen) window_.close();
        result_.ending = ending;
        return result_;
    }

    // Created anew, truncated, and held by this run alone.
    bool openLog() {
        if (lock_.acquire(job_.logPath) == platform::FileLock::Result::Busy) return false;
        log_ = platform::File::create(job_.logPath);
        if (log_.isOpen()) return true;
        if (lock_.created()) platform::removeOutput(job_.logPath);
        lock_.release();
        return false;
    }

    bool writeLine(const std::string& line) {
        if (!log_.writeAll(line.data(), line.size())) return false;
        logBytes_ += line.size();
        window_.lineLogged(line);
        return true;
    }

    // A line the disk took only in part is taken out again.
    void cutLogToWholeLines() {
        if (!platform::isRegularFile(job_.logPath)) return;
        std::error_code ec;
        if (fs::file_size(job_.logPath, ec) > logBytes_ && !ec)
            fs::resize_file(job_.logPath, logBytes_, ec);
    }

    // The files of the run, known before the log is created.
    void gatherNames() {
        extension_ = outputExtension(job_.conversion.outputFormatId, job_.phoneExtensions);
        outputDir_ = withSlash(job_.outputDir);
        tempDir_ = platform::tempDirectory();
        directory_ = withSlash(job_.selection.directory);
        listMode_ = !job_.selection.allFiles;
        names_ = listMode_ ? job_.selection.names : ordinaryFilesOf(directory_);
        resolvedInputDir_ = resolvedDirectory(directory_);
        resolvedOutputDir_ = resolvedDirectory(outputDir_);
        logKey_ = resolvedDirectory(platform::directoryOf(job_.logPath)) +
                  platform::fileNameOf(job_.logPath);
        if (!listMode_ && isBatchLog(job_.logPath)) {
            // An earlier log of the run is no input, though it lies among them.
            std::erase_if(names_,
                          [&](const std::string& n) { return resolvedInputDir_ + n == logKey_; });
        }
        for (const std::string& name : names_) inputKeys_.insert(resolvedInputDir_ + name);
    }

    // A log created anew over an input or an output would lose a sound.
    bool logIsAFileOfTheRun() const {
        if (inputKeys_.count(logKey_) != 0) return true;
        return std::any_of(names_.begin(), names_.end(), [&](const std::string& n) {
            return resolvedOutputDir_ + outputNameOf(n, extension_) == logKey_;
        });
    }

    BatchEnding runFiles() {
        if (!writeLine(logFirstLine(system_.localTime()))) return BatchEnding::LogWriteFailed;
        errors_ = {};
        result_.attempted = result_.converted = 0;
        if (names_.empty()) return BatchEnding::Normal;
        // No more workers than files, whatever was asked for.
        jobs_ = static_cast<int>(std::min<size_t>(static_cast<size_t>(jobs_), names_.size()));
        // The workers share the job: nothing changes it while the run goes on.
        if (jobs_ > 1) workers_ = std::make_unique<WorkerPool>(jobs_);

        if (!job_.running.get()) return BatchEnding::Stopped;
        for (;;) {
            fill();
            if (slots_.empty()) return BatchEnding::Stopped;  // the request came while filling
            Slot& front = *slots_.front();
            if (!front.started)
                start(front, true);
            else if (!front.captioned)
                showInHand(front);
            waitFor(front);
            const auto ending = finishFile(front);
            const size_t index = front.index;
            slots_.pop_front();
            if (ending) return *ending;
            if (index + 1 >= names_.size()) return BatchEnding::Normal;
            // A request to stop is seen between files; the file in hand was finished.
            if (!job_.running.get()) return BatchEnding::Stopped;
        }
    }

    // Starts files ahead of the one the log waits for, as many as the workers can keep busy.
    void fill() {
        const size_t window = jobs_ > 1 ? 4 * static_cast<size_t>(jobs_) : 1;
        while (next_ < names_.size() && slots_.size() < window &&
               (slots_.empty() || slots_.back()->started)) {
            if (!job_.running.get()) return;
            auto slot = std::make_unique<Slot>(job_.conversion);
            slot->index = next_;
            slot->name = names_[next_];
            slot->input = directory_ + slot->name;
            slot->output = outputDir_ + outputNameOf(slot->name, extension_);
            slot->outputKey = resolvedOutputDir_ + outputNameOf(slot->name, extension_);
            ++next_;
            Slot& s = *slot;
            slots_.push_back(std::move(slot));
            start(s, slots_.size() == 1);
        }
    }

    // Probe, room and conversion of one file. exact: every earlier file is finished, as in a
    // run of one file at a time. Otherwise a file that lacks room beside the files in hand stays
    // not started, and the run tries it again once it is the next file of the log.
    void start(Slot& slot, bool exact) {
        if (exact) showInHand(slot);
        slot.errors = {};
        BatchHost host(slot.errors, [this] { window_.PumpOneMessage(); });
        const int probed = job_.inputFormatId == ids::kInWave
                               ? ProbeWaveInput(host, slot.input, slot.file)
                               : ProbePhoneInput(host, slot.input, job_, slot.file);
        if (!probed) return done(slot, FileOutcome::Refused);
        const SoundInfo& sound = slot.file.sound;
        // A file whose results would not fit their sizes is refused before it asks for room.
        if (const auto tooLarge = conversionTooLarge(
                sound, slot.file.inputRate, sound.format.wBitsPerSample, job_.conversion)) {
            host.fail(*tooLarge);
            return done(slot, FileOutcome::Refused);
        }

        const RoomNeed need = roomNeeded(sound, job_.conversion.outputFormatId);
        // Files in hand will take room they have not taken yet.
        const uint64_t reserved = exact ? 0 : reservedRoom();
        switch (roomShortage(need, reserved, system_, tempDir_, outputDir_)) {
            case RoomShortage::None:
                break;
            case RoomShortage::Temporary:
                if (exact) done(slot, FileOutcome::NoTempSpace);
                return;
            case RoomShortage::Output:
                if (exact) done(slot, FileOutcome::NoOutputSpace);
                return;
        }
        slot.room = need.total();
        // No output replaces a file of the run, which also keeps files in hand independent.
        if (inputKeys_.count(slot.outputKey) != 0) {
            host.fail({convert_text::kSameFile, convert_text::kSameFile, ErrorCounter::None});
            return done(slot, FileOutcome::Failed);
        }
        if (!outputSpareInput(host, slot.input, slot.output))
            return done(slot, FileOutcome::Failed);
        // Two inputs of one name but the extension give one output: the first keeps it.
        if (!outputKeys_.insert(slot.outputKey).second) {
            host.fail({convert_text::kOutputTaken, convert_text::kOutputTaken, ErrorCounter::None});
            return done(slot, FileOutcome::Failed);
        }
        slot.started = true;
        slot.submitted = workers_ && workers_->submit(slot);
        if (!slot.submitted) slot.convert([this] { window_.PumpOneMessage(); });
    }

    // The window names the file the log waits for, not one a worker has just begun.
    void showInHand(Slot& slot) {
        slot.captioned = true;
        window_.setCaption("Converting: " + shownName(slot.name));
    }

    void done(Slot& slot, FileOutcome outcome) {
        slot.outcome = outcome;
        slot.started = true;
    }

    uint64_t reservedRoom() const {
        uint64_t room = 0;
        for (const auto& s : slots_) room += s->room;
        return room;
    }

    // The window is served once per file at least: files quicker than the wait would otherwise
    // leave it deaf, the stop command too, for the whole run.
    void waitFor(Slot& slot) {
        if (!workers_) return;
        window_.PumpOneMessage();
        if (!slot.submitted) return;
        while (!workers_->waitDone(slot, std::chrono::milliseconds(20))) window_.PumpOneMessage();
    }

    // The file's line, its counts and the limits, in file order.
    std::optional<BatchEnding> finishFile(Slot& slot) {
        ++result_.attempted;
        if (slot.outcome == FileOutcome::NoTempSpace) return BatchEnding::NoTempSpace;
        if (slot.outcome == FileOutcome::NoOutputSpace) return BatchEnding::NoOutputSpace;
        if (slot.outcome == FileOutcome::Converted && !slot.written->commit()) {
            BatchHost host(slot.errors);
            host.fail(kConvertFailures[StageFault::Write]);
            slot.outcome = FileOutcome::Failed;
        }
        slot.written.reset();
        errors_.add(slot.errors);
        std::string line;
        switch (slot.outcome) {
            case FileOutcome::Converted:
                line = logConvertedLine(slot.input, slot.output, slot.file.levelLimitedToDbov);
                break;
            case FileOutcome::Refused:
                line = logRefusedLine(slot.input, slot.errors.batchErrorText);
                break;
            default:
                line = logAbortedLine(slot.input, slot.errors.batchErrorText);
                break;
        }
        if (!writeLine(line)) return BatchEnding::LogWriteFailed;
        if (slot.outcome == FileOutcome::Converted) ++result_.converted;
        window_.setCounts({result_.attempted, result_.converted, static_cast<int>(names_.size())});
        if (listMode_ && slot.outcome != FileOutcome::Converted) {
            if (errors_.memoryErrors >= 10) return BatchEnding::MemoryErrors;
            if (errors_.readErrors + errors_.writeErrors >= 10) return BatchEnding::FileErrors;
        }
        return std::nullopt;
    }

    // Files begun after the file that ended the run leave nothing behind.
    void abandonFilesInHand() {
        if (workers_) workers_->abandon();
        slots_.clear();
        workers_.reset();
    }

    const BatchJob& job_;
    BatchWindow& window_;
    BatchPlatform& system_;
    int jobs_;
    BatchResult result_;
    BatchErrors errors_;
    platform::FileLock lock_;
    platform::File log_;
    uint64_t logBytes_ = 0;  // of whole lines
    std::string extension_;
    std::string outputDir_;
    std::string tempDir_;
    std::string directory_;
    std::string resolvedInputDir_;
    std::string resolvedOutputDir_;
    bool listMode_ = true;
    std::vector<std::string> names_;
    std::unordered_set<std::string> inputKeys_;
    std::unordered_set<std::string> outputKeys_;  // of the files started so far
    std::string logKey_;
    size_t next_ = 0;
    std::deque<std::unique_ptr<Slot>> slots_;
    std::unique_ptr<WorkerPool> workers_;
};

}  // namespace

BatchResult RunBatch(const BatchJob& job, BatchWindow& window, const BatchRunOptions& options) {
    int jobs = options.jobs;
    if (jobs <= 0) jobs = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    // Files converted side by side keep one thread each: the stages take none beside it.
    const RunThreadLimit threads(jobs > 1 ? 1 : runThreads());
    BatchRun run(job, window, options.platform ? *options.platform : BatchPlatform::system(), jobs);
    return run.run();
}

std::string batchSummaryText(const BatchResult& result, const BatchJob& job) {
    std::string text;
    if (result.ending == BatchEnding::Stopped) text = "Conversion canceled by user.\r\n";
    text += std::to_string(result.converted) + " of " + std::to_string(result.attempted) +
            (result.attempted == 1 ? " file converted." : " files converted.");
    text += "\r\nOutput directory: " + job.outputDir;
    text += "\r\nLog file: " + job.logPath;
    return text;
}

}  // namespace telvane
