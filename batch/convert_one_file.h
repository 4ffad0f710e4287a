#pragma once
// The conversion chain of one batch file: decode to the intermediate file, change the rate with
// its anti-alias filter, centre or normalise, trim, encode.

#include <string>

#include "batch/batch_host.h"
#include "batch/batch_job.h"
#include "pipeline/conversion_chain.h"
#include "stage/failure_table.h"

namespace telvane {

namespace convert_text {
inline constexpr const char* kMemory = "CVT: Memory error.";
inline constexpr const char* kCreate = "CVT: File creation error.";
inline constexpr const char* kOpen = "CVT: Open file error.";
inline constexpr const char* kRead = "CVT: Read file error.";
inline constexpr const char* kWrite = "CVT: Write file error.";
// Writing the output would replace an input file.
inline constexpr const char* kSameFile = "CVT: Output file is an input file.";
// An earlier input of the run has the same output name.
inline constexpr const char* kOutputTaken = "CVT: Output file is that of another input.";
}  // namespace convert_text

// The chain's own wave writer reports with these.
extern const FailureTable kConvertFailures;

// The batch job's own check: kIdenticalText when every file would come out as it went in (a
// phone format to itself at its rate, with no option), else empty. Wave inputs bring each its
// own rate, so a wave job always converts.
std::string checkBatchJob(const BatchJob& job);

// Converts the probed file in hand at inputPath into outputPath, written beside an existing file
// and moved over it only when complete. Returns 1 or 0; on 0 the host holds the failing stage's
// text. The input is never touched; no temporary file is left.
int ConvertOneFile(BatchHost& host, const std::string& inputPath, const std::string& outputPath,
                   const ConversionParams& params, FileInHand& file);

// The same chain writing straight into writePath, for a caller that moves the result into place
// itself.
int ConvertOneFileTo(BatchHost& host, const std::string& inputPath, const std::string& writePath,
                     const ConversionParams& params, FileInHand& file);

// The output's directory takes no side file to write it into (ReplacingOutput::refused).
void failOutputRefused(BatchHost& host);

// False, with the failure reported, when outputPath names the input file itself.
bool outputSpareInput(BatchHost& host, const std::string& inputPath, const std::string& outputPath);

}  // namespace telvane
