#pragma once
// A batch run from its start to its one ending, with its log.

#include "batch/batch_job.h"
#include "batch/batch_log.h"
#include "batch/batch_platform.h"
#include "batch/batch_window.h"

namespace telvane {

struct BatchRunOptions {
    // Files converted at the same time, each on a worker thread of its own; 0 is one per core.
    // The log, the counts, the limits and a stop request are those of a run of one at a time.
    int jobs = 1;
    BatchPlatform* platform = nullptr;  // null: the system's
};

struct BatchResult {
    BatchEnding ending = BatchEnding::Normal;
    int attempted = 0;
    int converted = 0;
    BatchErrors errors;
};

// How the run ended, for the one who started it: files converted of files tried, where the
// outputs and the log are (and first, for a stopped run, that it was stopped).
std::string batchSummaryText(const BatchResult& result, const BatchJob& job);

// Requires job.running set. Every outcome is in the log, and for an abort in window.alert.
BatchResult RunBatch(const BatchJob& job, BatchWindow& window, const BatchRunOptions& options = {});

}  // namespace telvane
