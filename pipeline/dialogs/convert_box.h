#pragma once
// "ConvertBox", the Format conversion dialog: the source format shown, the output format, rate,
// filter strength and adjustments chosen, the conversion chain run with its progress bar, and
// the written file made the current sound.

#include <memory>

#include "pipeline/conversion_chain.h"
#include "pipeline/dialogs/process_box.h"
#include "pipeline/working_sound.h"
#include "settings/settings.h"

class QButtonGroup;

namespace Ui {
class ConvertBox;
}

namespace telvane {

class ConvertBox : public ProcessBox {
    Q_OBJECT
  public:
    explicit ConvertBox(ShellContext& shell);
    ~ConvertBox() override;

    int outputFormatId() const { return outputFormat_; }
    uint32_t outputRate() const { return outputRate_; }
    uint32_t lowPassFactor() const { return factor_; }

    // ChainHost
    std::optional<std::string> chooseOutput() override;

  private:
    void chooseFormat(int id);
    // Each rate button is enabled when the chosen format takes its rate.
    void enableRates();
    void convert();

    std::unique_ptr<Ui::ConvertBox> ui_;
    QButtonGroup* sourceFormats_;
    QButtonGroup* sourceRates_;
    QButtonGroup* formats_;
    QButtonGroup* rates_;
    QButtonGroup* filters_;
    WorkingSound ws_;
    int outputFormat_ = 0;     // 0: none chosen
    uint32_t outputRate_ = 0;  // 0: none chosen
    uint32_t factor_ = 10;
};

// Where the Save As dialog of a conversion to outputFormatId starts, and what it proposes.
SaveProposal convertSaveProposal(const Settings& settings, const CurrentSound& current,
                                 int outputFormatId);

// The Convert command: the dialog on the current sound. 1 when a converted file became current.
int runConvertBox(ShellContext& shell);

}  // namespace telvane
