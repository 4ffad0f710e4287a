#include "pipeline/processing_steps.h"

namespace telvane {

bool processingStepsAvailable(const WorkingSound& ws, const ConversionParams& params) {
    return params.outputRate == ws.inputRate && !params.center && !params.normalize &&
           !params.leaderTrailer;
}

bool RunProcessingSteps(ChainHost& host, WorkingSound& ws, const ConversionParams& params,
                        std::string& /*tempA*/, std::string& /*tempB*/) {
    if (processingStepsAvailable(ws, params)) return true;
    host.message("This build cannot change the rate or process the sound yet.");
    return false;
}

}  // namespace telvane
