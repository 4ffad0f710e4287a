#include "batch/batch_host.h"

namespace telvane {

void BatchHost::fail(const FailureText& failure) {
    // A table without a batch text still says what went wrong.
    const char* text =
        failure.batch != nullptr && *failure.batch != '\0' ? failure.batch : failure.interactive;
    errors_.batchErrorText = text != nullptr ? text : "";
    switch (failure.counter) {
        case ErrorCounter::Memory:
            ++errors_.memoryErrors;
            break;
        case ErrorCounter::Read:
            ++errors_.readErrors;
            break;
        case ErrorCounter::Write:
            ++errors_.writeErrors;
            break;
        case ErrorCounter::None:
            break;
    }
}

}  // namespace telvane
