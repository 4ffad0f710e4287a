#pragma once
// The middle of the conversion chain, between decoding and saving: rate change with its
// anti-alias filter, centring or normalising, and trimming.

#include <string>

#include "pipeline/chain_host.h"
#include "pipeline/conversion_chain.h"
#include "pipeline/to_intermediate.h"
#include "pipeline/working_sound.h"
#include "sound/block_writer.h"
#include "sound/phone_stages.h"
#include "stage/failure_table.h"

namespace telvane {

// tempA names the file with the current data, on entry and on success; tempB is scratch. On
// failure every file still named is left for the caller to delete. sourceFailures: the data is
// still in ws.sourcePath (sourceReadInPlace gave that table; tempA is empty), which the first
// stage reads in place and which nothing writes. decoding: the data is the source's decoding,
// opened and not yet run, which gives its blocks to the first stage (ws describes what it gives;
// tempA is empty). writer: when lastStepStreams, the last step opens it and gives it its blocks;
// the result is then in the writer (tempA is empty), which the caller finishes.
bool RunProcessingSteps(ChainHost& host, WorkingSound& ws, const ConversionParams& params,
                        std::string& tempA, std::string& tempB,
                        const FailureTable* sourceFailures = nullptr,
                        BlockGiver* decoding = nullptr, BlockWriter* writer = nullptr);

struct FilterShape {
    uint32_t lowArg;
    uint32_t highArg;
    uint16_t mode;
};

// The filter as the first stage, giving its blocks to next: reading the file input, the source
// in place (sourceFailures: the decoding's table for its failures to open or read it), or
// taking the decoding's blocks. False after the failure was reported; next then abandoned.
bool FilterInto(StageHost& host, const SoundInfo& sound, const std::string& input, BlockSink& next,
                const FilterShape& shape, const FailureTable* sourceFailures, BlockGiver* decoding);

// Whether the last step gives its blocks as it makes them (a rate change with nothing after it,
// or nothing at all between the source and the output): then the output's writer may take them,
// and no file holds the result. With no rate change the writer takes the decoding's blocks, which
// the caller then opens as HeadForm::Blocks.
bool lastStepStreams(const WorkingSound& ws, const ConversionParams& params);

// How the head of the chain gives the steps the samples: writerStreams says the output's writer
// will take the last step's blocks.
HeadForm headFormOf(const WorkingSound& ws, const ConversionParams& params, bool writerStreams);

// Whether the steps begin with a stage that only reads its input: then the source may be read
// in place.
bool firstStepOnlyReads(const WorkingSound& ws, const ConversionParams& params);

}  // namespace telvane
