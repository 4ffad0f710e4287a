#pragma once
// The middle of the conversion chain, between decoding and saving: rate change with its
// anti-alias filter, centring or normalising, and trimming.

#include <string>

#include "pipeline/chain_host.h"
#include "pipeline/conversion_chain.h"
#include "pipeline/working_sound.h"

namespace telvane {

// tempA names the file with the current data, on entry and on success; tempB is scratch. On
// failure every file still named is left for the caller to delete.
bool RunProcessingSteps(ChainHost& host, WorkingSound& ws, const ConversionParams& params,
                        std::string& tempA, std::string& tempB);

}  // namespace telvane
