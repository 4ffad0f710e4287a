#pragma once
// "CheckPromptsBox": the prompt check of the current sound or of a directory as a sortable
// table, failing values in red; a row opens its prompt as the current sound, and the report
// can be saved as the HTML page telvane-cli writes.

#include <QDialog>
#include <functional>
#include <memory>
#include <vector>

#include "check/prompt_check.h"
#include "shell/dialogs/shell_context.h"
#include "sound/open_sound.h"

class QTableWidget;
class QLabel;

namespace Ui {
class CheckPromptsBox;
}

namespace telvane {

class CheckPromptsBox : public QDialog {
    Q_OBJECT
  public:
    // Asks for a directory, or a file to save the report to; empty on Cancel.
    using PathChooser = std::function<QString(QWidget* owner)>;

    // Checks the current sound at once when there is one.
    CheckPromptsBox(ShellContext& shell);
    ~CheckPromptsBox() override;

    // Every prompt of the directory, by name (headerless files as [Input] Format and Rate).
    void checkDirectory(const QString& directory);
    void checkCurrentSound();
    // Writes the HTML report; false (with the message shown) when it could not be written.
    bool saveReport(const QString& path);
    // Makes the prompt of a table row the current sound.
    bool openRow(int row);

    void setDirectoryChooser(PathChooser chooser) { chooseDirectory_ = std::move(chooser); }
    void setReportChooser(PathChooser chooser) { chooseReport_ = std::move(chooser); }

    QTableWidget* table() const;
    QLabel* summary() const;
    const std::vector<PromptReport>& reports() const { return reports_; }

  private:
    struct Checked {
        PromptReport report;
        PhoneChoice phone;  // how a headerless prompt was read
    };
    void show(std::vector<Checked> checked, const std::vector<std::string>& failures);
    void fillTable();

    std::unique_ptr<Ui::CheckPromptsBox> ui_;
    ShellContext& shell_;
    CheckLimits limits_;
    std::vector<PromptReport> reports_;
    std::vector<PhoneChoice> phones_;  // beside reports_
    PathChooser chooseDirectory_;
    PathChooser chooseReport_;
};

// The Utilities menu's "Check prompts..." command.
int runCheckPromptsBox(ShellContext& shell);

}  // namespace telvane
