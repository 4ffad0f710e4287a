#pragma once

namespace telvane {

class MainWindow;

// Plugs the dialogs built so far in behind their commands. A command without a dialog says
// "Not available yet.".
void installCommandHandlers(MainWindow& window);

}  // namespace telvane
