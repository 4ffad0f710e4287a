#pragma once

namespace telvane {

class MainWindow;

// Plugs the dialogs in behind their commands. A command without a dialog says
// "Not available yet.".
void installCommandHandlers(MainWindow& window);

}  // namespace telvane
