#pragma once

#include <memory>
#include <optional>
#include <string>

#include "pipeline/working_sound.h"
#include "sound/phone_stages.h"
#include "stage/failure_table.h"
#include "stage/stage_host.h"

namespace telvane {

inline constexpr const char* kUnknownFormatText =
    "Sorry, I don't know how to handle the format of this file.";

// Whether the chain can take this sound at all.
bool canProcess(const SoundInfo& sound);

// The first stage for any source: wave PCM through the encoder to 16-bit linear, phone files
// through the phone decoder, library sources through libsndfile (G.711 wave data through the
// phone decoder). Returns 1 or 0; the sound must be one canProcess takes.
int DecodeSource(StageHost& host, const SoundInfo& source, const std::string& path,
                 const std::string& tempPath);

// Whether the source's decoding can give its blocks to the next stage as it goes: every source
// the chain takes. One libsndfile decodes (but a mono G.711 wave) may hold more or fewer frames
// than it says: its giver's length is known only at its end.
bool decodingGives(const SoundInfo& source);

// The decoding of a source decodingGives takes, as a giver, opened: DecodeSource without its
// file. Null after the failure was reported. It decodes ahead on a thread of its own when the run
// has one to spare as it runs (GiverAhead), the stages after it taking its blocks on the caller's.
// A decoding that is only a copy (a 16-bit source's samples) runs in place when ahead is false:
// handing its blocks over would cost more than the copy.
std::unique_ptr<BlockGiver> OpenDecoding(StageHost& host, const SoundInfo& source,
                                         const std::string& path, bool ahead = true);

// Decodes the working sound's file into the intermediate file tempPath and describes that file
// in ws. Returns 1 or 0; on refusal tempPath is deleted.
int ToIntermediate(StageHost& host, WorkingSound& ws, const std::string& tempPath);

// The working sound after an intermediate file of dataLength bytes.
void describeIntermediate(SoundInfo& sound, uint32_t dataLength);

// A 16-bit mono wave file and a 16-bit linear phone file hold the intermediate file's samples
// already: a chain whose first stage only reads them (the filter, the resampler) takes them
// from the source in place, at its data offset, instead of copying them first. The table is
// the one the decoding would have reported a failure to open or read the source with; nullptr
// for a source that must be decoded.
const FailureTable* sourceReadInPlace(const WorkingSound& ws);

// The working sound describing its source as the intermediate data it holds.
void describeSourceInPlace(WorkingSound& ws);

// Where the first stage of a chain finds the working sound's samples: the source read in place
// (inPlace names the decoding's failure table), the decoding giving its blocks as it goes, or
// else the intermediate file made first.
struct ChainHead {
    const FailureTable* inPlace = nullptr;
    std::unique_ptr<BlockGiver> decoding;
};

// How the chain's first step takes the working sound's samples: from a file made first, by
// reading the source in place or taking the decoding's blocks (a stage that only reads), or only
// as the decoding's blocks (the output's writer, with nothing before it; it takes the decoding's
// progress under the same text).
enum class HeadForm { File, InPlaceOrBlocks, Blocks };

// The decoding step, under the text the chain shows. With HeadForm::File, or a source that cannot
// be had otherwise, tempPath is drawn and the intermediate file made there. False after the
// failure was reported (a drawn name is then the caller's to delete).
// Whether the decoding runs ahead on a thread of its own: not when the writer takes a 16-bit
// source's copy, where handing the blocks over would cost more than the copy.
bool decodingRunsAhead(const WorkingSound& ws, HeadForm form);

bool OpenChainHead(StageHost& host, WorkingSound& ws, HeadForm form, std::string& tempPath,
                   ChainHead& head);

}  // namespace telvane
