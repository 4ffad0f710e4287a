#pragma once
// What a batch run asks of the program around it: the small window that names the file in hand,
// the message pump between blocks, the sounds and message boxes of its endings.

#include <string>

namespace telvane {

enum class BatchSound { None, Default, Error };

struct BatchCounts {
    int attempted = 0;  // files whose line is in the log (or that ended the run)
    int converted = 0;
    int total = 0;  // files of the selection
};

class BatchWindow {
  public:
    virtual ~BatchWindow() = default;
    // Creates and shows the window, above the others and without the focus. False when it
    // cannot be had: the run does not start.
    virtual bool open() = 0;
    virtual void close() = 0;
    // "Converting: %s", before each file.
    virtual void setCaption(const std::string& caption) = 0;
    // After each file.
    virtual void setCounts(const BatchCounts& /*counts*/) {}
    // Each line once it is in the log.
    virtual void lineLogged(const std::string& /*line*/) {}
    // Handles one pending event of the program, if any. Called between the blocks of a stage on
    // the thread that runs the batch, and while that thread waits for its workers.
    virtual void PumpOneMessage() {}
    // The sound, then (unless text is empty) a message box: caption "Telvane", error icon; the
    // boxes of a run's abort are system modal, those of a failed start are not.
    virtual void alert(BatchSound sound, const std::string& text, bool systemModal) = 0;
};

}  // namespace telvane
