#pragma once
// "BatchConvertBox": which files a batch run converts, from and to what, with which options and
// into which directory. It fills the job only when "Convert" finds the description complete.

#include <QDialog>
#include <QStringList>
#include <functional>
#include <memory>

#include "batch/batch_job.h"
#include "settings/settings.h"

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QLineEdit;

namespace Ui {
class BatchConvertBox;
}

namespace telvane {

class BatchConvertBox : public QDialog {
    Q_OBJECT
  public:
    // Files picked in the chooser, as absolute paths; empty when the user cancelled.
    using FileChooser = std::function<QStringList(QWidget* owner, const QString& startDirectory)>;

    // Starts from [Converting] Format and Rate, [Params] VolumeNorm and SilenceThreshold and
    // [Directories] BatchFrom and BatchTo. The job is written only by a successful "Convert".
    BatchConvertBox(QWidget* owner, const Settings& settings, BatchJob& job);
    ~BatchConvertBox() override;

    // The control with that id (buttons, check boxes, edits, the files label), nullptr if none.
    QAbstractButton* button(int ctlId) const;
    QLineEdit* edit(int ctlId) const;
    QLabel* filesLabel() const;

    // The chooser behind "Browse..." for the input files (the file-open dialog by default).
    void setFileChooser(FileChooser chooser) { chooseFiles_ = std::move(chooser); }

  private:
    void inputFormatChosen(int id);
    void outputFormatChosen(int id);
    void enableOutputRates();
    void chooseInputFiles();
    void convert();
    // The formats, rates and options chosen so far.
    void fillChoices(BatchJob& job) const;
    // The refusal of "Convert", empty when the description is complete.
    std::string refusal(uint16_t& volumeNorm, uint16_t& silenceThreshold, double& levelDbov) const;
    void showSelection();

    std::unique_ptr<Ui::BatchConvertBox> ui_;
    const Settings& settings_;
    BatchJob& job_;
    QButtonGroup* inputFormats_;
    QButtonGroup* inputRates_;
    QButtonGroup* outputFormats_;
    QButtonGroup* outputRates_;
    QButtonGroup* filters_;
    FileChooser chooseFiles_;

    // What the dialog has been told so far.
    int inputFormatId_ = 0;
    uint32_t inputRate_ = 0;
    int outputFormatId_ = 0;
    uint32_t outputRate_ = 0;
    uint32_t lowPassFactor_ = 10;
    bool centerSound_ = false;
    bool normalizeVolume_ = false;
    bool leaderTrailer_ = false;
    bool level_ = false;

    BatchSelection selection_;
    bool filesChosen_ = false;
    bool allFilesMode_ = false;
    QString lastDirectory_;
};

// The file-open dialog of "Browse...": several existing files of one directory.
QStringList chooseBatchFiles(QWidget* owner, const QString& startDirectory);

// Runs the dialog on the job; true when the user pressed "Convert" and the job is filled.
bool runBatchConvertBox(QWidget* owner, const Settings& settings, BatchJob& job);

}  // namespace telvane
