#include "shell/app/command_handlers.h"

#include "shell/app/main_window.h"

namespace telvane {

void installCommandHandlers(MainWindow& window) {
    // One line per dialog, e.g.
    //   window.setCommandHandler(cmd::kConvert, [](ShellContext& s) { return runConvertBox(s); });
    //   window.setBatchCommand({chooseBatchJob, runBatchJob, stopBatchJob});
    (void)window;
}

}  // namespace telvane
