/*
 * Lets the user set up a batch conversion and turns the choices into a BatchJob. Clicks on the
 * radio buttons and check boxes are kept in members as they happen, while the percent, level and
 * output directory fields are read only when Convert is pressed. In those members 0 stands for a
 * format or rate not yet chosen. convert() asks refusal() for the first problem, and writes to the
 * job only when there is none. A cancelled or refused dialog therefore leaves the job as it was.
 */
#include "batch/dialogs/batch_convert_box.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <optional>

#include "batch/convert_one_file.h"
#include "check/prompt_check.h"
#include "pipeline/effect_chain.h"
#include "pipeline/level_stage.h"
#include "shell/dialogs/control_ids.h"
#include "shell/dialogs/directory_chooser.h"
#include "shell/dialogs/help_window.h"
#include "shell/dialogs/path_text.h"
#include "shell/dialogs/window_support.h"
#include "sound/sound_format.h"
#include "ui_BatchConvertBox.h"

namespace telvane {

namespace {

constexpr int kHelpContext = 1069;

// A percent field: blanks around the number the engine reads.
std::optional<uint16_t> percentOf(const QString& text) {
    // An empty optional is what refusal() turns into its message about 0 to 100 %.
    return readPercent(text.trimmed().toStdString());
}

// Unchecks one radio of an exclusive group, which Qt allows only with exclusivity lifted.
void uncheck(QButtonGroup* group, QAbstractButton* button) {
    // setChecked() does not raise idClicked, so a caller must also clear the member that mirrors
    // the group.
    if (button == nullptr || !button->isChecked()) return;
    group->setExclusive(false);
    button->setChecked(false);
    group->setExclusive(true);
}

// Puts the radio buttons whose control id lies in first..last, both included, or in extra into the
// group under that same id. The ids that idClicked later delivers are thus control ids, which
// rateOfId() and the format handlers take directly. The buttons must already exist, so setupUi()
// has to run first.
void addButtons(QButtonGroup* group, QWidget* parent, int first, int last,
                std::initializer_list<int> extra = {}) {
    for (QRadioButton* b : parent->findChildren<QRadioButton*>()) {
        const int id = ui::controlId(b);
        if ((id >= first && id <= last) || std::find(extra.begin(), extra.end(), id) != extra.end())
            group->addButton(b, id);
    }
}

}  // namespace

BatchConvertBox::BatchConvertBox(QWidget* owner, const Settings& settings, BatchJob& job)
    : QDialog(owner),
      ui_(new Ui::BatchConvertBox),
      settings_(settings),
      job_(job),
      inputFormats_(new QButtonGroup(this)),
      inputRates_(new QButtonGroup(this)),
      outputFormats_(new QButtonGroup(this)),
      outputRates_(new QButtonGroup(this)),
      filters_(new QButtonGroup(this)),
      chooseFiles_(chooseBatchFiles) {
    ui_->setupUi(this);
    addButtons(inputFormats_, this, ids::kInWave, ids::kInOki);
    addButtons(inputRates_, this, ids::kIn6000, ids::kIn8117);
    addButtons(outputFormats_, this, ids::kOutWave, ids::kOutOki,
               {ids::kOutWaveMuLaw, ids::kOutWaveALaw, ids::kOutGsm, ids::kOutG722});
    addButtons(outputRates_, this, ids::kOut6000, ids::kOut44100, {ids::kOut16000});
    addButtons(filters_, this, ctl::kLowPassStrong, ctl::kLowPassWeak);

    // Options start off, their numbers from [Params] shown as the unsigned values they are.
    ui_->volumeNorm->setText(QString::number(static_cast<uint16_t>(settings.volumeNorm)));
    ui_->silenceThreshold->setText(
        QString::number(static_cast<uint16_t>(settings.silenceThreshold)));
    ui_->volumeNorm->setEnabled(false);
    ui_->silenceThreshold->setEnabled(false);
    // Levelling starts off, at the [Check] level target.
    ui_->levelDbov->setText(
        QString::number(loadCheckLimits(settings.iniPath, settings).levelTargetDbov));
    ui_->levelDbov->setEnabled(false);

    // The output starts from [Converting]. A format without a button (and then its rate), or a
    // rate the format does not take (a phone file at 11025 Hz), is left unchosen so that
    // "Convert" asks for it; wave output keeps a rate without a button, as the Format conversion
    // dialog does.
    const int format = settings.convertFormat;
    // An unknown format leaves outputFormatId_ at 0, and the next line then leaves the rate alone
    // too, as a rate can only be judged against a format.
    if (isOutputFormatId(format)) outputFormatId_ = format;
    if (outputFormatId_ != 0) outputRate_ = keptOutputRate(outputFormatId_, settings.convertRate);
    enableOutputRates();
    // button() gives null for an id that is not in the group, so an unchosen format checks
    // nothing.
    if (QAbstractButton* b = outputFormats_->button(outputFormatId_)) b->setChecked(true);
    if (outputRate_ != 0)
        if (const auto id = outputRateId(outputRate_)) outputRates_->button(*id)->setChecked(true);
    filters_->button(ctl::kLowPassWeak)->setChecked(true);

    // A configured source directory starts the dialog in directory mode, so Convert can be pressed
    // without browsing for files.
    if (!settings.batchFrom.empty()) {
        lastDirectory_ = ui::fromPath(settings.batchFrom);
        selection_ = BatchSelection::allFilesOf(settings.batchFrom);
        allFilesMode_ = true;
        ui_->filesLabel->setText(QStringLiteral("All files from:"));
    } else {
        ui_->filesLabel->setText(QStringLiteral(" 0 files from:"));
    }
    ui_->lastDirectory->setText(lastDirectory_);
    ui_->lastDirectory->setEnabled(false);
    // The output directory has no member of its own: this field's text is what refusal() tests and
    // convert() stores. It is disabled for typing, so only the browse button changes it.
    ui_->outputDirectory->setText(ui::fromPath(settings.batchTo));
    ui_->outputDirectory->setEnabled(false);

    // idClicked comes from clicks and not from setChecked(), which is why the starting format and
    // rate were put into their members by hand above.
    connect(inputFormats_, &QButtonGroup::idClicked, this, &BatchConvertBox::inputFormatChosen);
    connect(inputRates_, &QButtonGroup::idClicked, this,
            [this](int id) { inputRate_ = rateOfId(id).value_or(0); });
    connect(outputFormats_, &QButtonGroup::idClicked, this, &BatchConvertBox::outputFormatChosen);
    connect(outputRates_, &QButtonGroup::idClicked, this,
            [this](int id) { outputRate_ = rateOfId(id).value_or(0); });
    connect(filters_, &QButtonGroup::idClicked, this,
            [this](int id) { lowPassFactor_ = id == ctl::kLowPassStrong ? 7 : 10; });
    // Each option's number can be edited only while the option is on, and refusal() reads it only
    // then.
    connect(ui_->leaderTrailer, &QCheckBox::clicked, this, [this](bool on) {
        leaderTrailer_ = on;
        ui_->silenceThreshold->setEnabled(on);
    });
    connect(ui_->normalizeVolume, &QCheckBox::clicked, this, [this](bool on) {
        normalizeVolume_ = on;
        ui_->volumeNorm->setEnabled(on);
    });
    connect(ui_->levelSpeech, &QCheckBox::clicked, this, [this](bool on) {
        level_ = on;
        ui_->levelDbov->setEnabled(on);
    });
    connect(ui_->centerSound, &QCheckBox::clicked, this, [this](bool on) { centerSound_ = on; });
    connect(ui_->browseFiles, &QPushButton::clicked, this, &BatchConvertBox::chooseInputFiles);
    connect(ui_->browseOutput, &QPushButton::clicked, this, [this] {
        browseDirectoryInto(this, QStringLiteral("Save to directory"), ui_->outputDirectory);
    });
    connect(ui_->convertButton, &QPushButton::clicked, this, &BatchConvertBox::convert);
    connect(ui_->cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui_->helpButton, &QPushButton::clicked, this, [] { help::showContext(kHelpContext); });
    adjustSize();
    // Fixed at the size adjustSize() has just worked out, so this must follow every change to the
    // labels and fields above.
    setFixedSize(size());
}

BatchConvertBox::~BatchConvertBox() = default;

QAbstractButton* BatchConvertBox::button(int ctlId) const {
    return ui::findControl<QAbstractButton>(this, ctlId);
}

QLineEdit* BatchConvertBox::edit(int ctlId) const {
    return ui::findControl<QLineEdit>(this, ctlId);
}

QLabel* BatchConvertBox::filesLabel() const { return ui_->filesLabel; }

void BatchConvertBox::inputFormatChosen(int id) {
    const bool wave = id == ids::kInWave;
    if (wave) {
        // Each wave file brings its own rate.
        uncheck(inputRates_, inputRates_->checkedButton());
        // Rate 0 is accepted by refusal() for wave input only. Going from 8000 Hz to wave and back
        // to a phone format therefore needs the rate chosen again.
        inputRate_ = 0;
    }
    for (QAbstractButton* b : inputRates_->buttons()) b->setEnabled(!wave);
    inputFormatId_ = id;
}

void BatchConvertBox::enableOutputRates() {
    // A rate button is live when the format takes its rate (no wave-only rate for a phone file,
    // GSM and G.722 a rate each); before any format, as for a phone file.
    const int format = outputFormatId_ != 0 ? outputFormatId_ : ids::kOutOki;
    for (QAbstractButton* b : outputRates_->buttons())
        b->setEnabled(outputRateOffered(format, rateOfId(outputRates_->id(b)).value_or(0)));
}

void BatchConvertBox::outputFormatChosen(int id) {
    // Clicking the format already chosen changes nothing, so its rate stays.
    if (id == outputFormatId_) return;
    // A rate the new format also takes is kept. Going from wave at 11025 Hz to a phone format
    // drops it: the button is unchecked and the rate returns to 0. A rate without a button has
    // nothing to uncheck but is cleared all the same.
    if (keptOutputRate(id, outputRate_) == 0) {
        if (const auto r = outputRateId(outputRate_))
            uncheck(outputRates_, outputRates_->button(*r));
        outputRate_ = 0;
    }
    outputFormatId_ = id;
    // Reads outputFormatId_, so it has to come after the assignment.
    enableOutputRates();
}

void BatchConvertBox::showSelection() {
    if (allFilesMode_) {
        ui_->filesLabel->setText(QStringLiteral("All files from:"));
        ui_->lastDirectory->setText(lastDirectory_);
    } else if (!filesChosen_) {
        ui_->filesLabel->setText(QStringLiteral("0 files from:"));
        ui_->lastDirectory->clear();
    } else {
        const size_t n = selection_.names.size();
        ui_->filesLabel->setText(n == 1 ? QStringLiteral("1 file from:")
                                        : QStringLiteral("%1 files from:").arg(n));
        ui_->lastDirectory->setText(lastDirectory_);
    }
}

void BatchConvertBox::chooseInputFiles() {
    // The earlier choice is dropped before the chooser opens. Cancelling does not bring back a
    // list of names; only directory mode is restored below.
    selection_ = {};
    // An empty start makes chooseBatchFiles() open in the current directory.
    const QString start = filesChosen_ || allFilesMode_ ? lastDirectory_ : QString();
    const QStringList files = chooseFiles_(this, start);

    // The run joins one directory with each name, so every file must be of that directory.
    QString directory;
    std::vector<std::string> names;
    for (const QString& f : files) {
        const QFileInfo info(f);
        const QString dir = QDir::cleanPath(info.absolutePath());
        if (directory.isNull()) directory = dir;
        if (dir != directory) {
            ui::showError(this, QStringLiteral("Convert"),
                          "The files to be converted must\r\nall be in one directory.");
            // One file from elsewhere discards the whole choice, so it ends like a cancelled
            // chooser instead of keeping the files read so far.
            names.clear();
            break;
        }
        names.push_back(ui::toPath(info.fileName()));
    }

    if (names.empty()) {
        filesChosen_ = false;
        // lastDirectory_ still holds the directory of directory mode, as it is replaced only after
        // a successful choice.
        if (allFilesMode_) selection_ = BatchSelection::allFilesOf(ui::toPath(lastDirectory_));
        showSelection();
        return;
    }
    // From here at most one of the two flags is set. Nothing turns directory mode on again once
    // files have been picked.
    filesChosen_ = true;
    allFilesMode_ = false;
    lastDirectory_ = QDir::toNativeSeparators(directory);
    selection_ = BatchSelection::filesOf(ui::toPath(directory), std::move(names));
    showSelection();
}

// Copies only what buttons and check boxes decide. The numbers typed into fields are added by
// convert() after refusal() has checked them.
void BatchConvertBox::fillChoices(BatchJob& job) const {
    job.inputFormatId = inputFormatId_;
    job.inputRate = inputRate_;
    ConversionParams& c = job.conversion;
    c.outputFormatId = outputFormatId_;
    c.outputRate = outputRate_;
    c.lowPassFactor = lowPassFactor_;
    c.center = centerSound_;
    c.normalize = normalizeVolume_;
    c.leaderTrailer = leaderTrailer_;
    c.level = level_;
}

// Returns the text for the first problem found, or an empty string when the job can be built. The
// three references are written only for options that are on, so the caller must fill them with
// defaults beforehand.
std::string BatchConvertBox::refusal(uint16_t& volumeNorm, uint16_t& silenceThreshold,
                                     double& levelDbov) const {
    // Rates are tested before formats: with nothing chosen, the first message asks for the input
    // rate.
    if (inputRate_ == 0 && inputFormatId_ != ids::kInWave)
        return "You have not indicated the sample\r\nrate of the files to be converted.";
    if (outputRate_ == 0)
        return "You have not selected the sample\r\nrate of the newly converted files.";
    if (inputFormatId_ == 0)
        return "You have not indicated the format\r\nof the files to be converted.";
    if (outputFormatId_ == 0)
        return "You have not selected the format\r\nof the newly converted files.";
    if (!filesChosen_ && !allFilesMode_)
        return "You have not selected\r\nthe files to be converted.";
    if (ui_->outputDirectory->text().isEmpty())
        return "You have not selected the directory\r\nto save the newly converted files to.";
    // The check runs on a scratch job, so job_ stays untouched if it is refused. A phone format
    // converted to itself at the same rate with no option on is stopped here.
    BatchJob request;
    fillChoices(request);
    if (std::string problem = checkBatchJob(request); !problem.empty()) return problem;
    if (normalizeVolume_) {
        const auto v = percentOf(ui_->volumeNorm->text());
        if (!v) return "Volume to normalize to must be\r\nbetween 0 and 100 % full scale.";
        volumeNorm = *v;
    }
    if (leaderTrailer_) {
        const auto v = percentOf(ui_->silenceThreshold->text());
        if (!v) return "Silence threshold must be\r\nbetween 0 and 100 % full scale.";
        silenceThreshold = *v;
    }
    if (level_) {
        // Both options set the volume, so this is refused before the level is even parsed.
        if (normalizeVolume_) return "Level to and Normalize volume\r\ncannot be chosen together.";
        const auto v = parseLevelDbov(ui_->levelDbov->text().toStdString());
        if (!v) return kLevelRangeText;
        levelDbov = *v;
    }
    return {};
}

void BatchConvertBox::convert() {
    // These values go into the job as they stand when their option is off; refusal() overwrites
    // them when it is on.
    uint16_t volumeNorm = static_cast<uint16_t>(settings_.volumeNorm);
    uint16_t silenceThreshold = static_cast<uint16_t>(settings_.silenceThreshold);
    double levelDbov = -26;
    const std::string refused = refusal(volumeNorm, silenceThreshold, levelDbov);
    if (!refused.empty()) {
        ui::showError(this, QStringLiteral("Convert"), refused);
        // The dialog stays open with all choices kept, so the user can correct the one named.
        return;
    }
    job_.selection = selection_;
    job_.outputDir = ui::toPath(ui_->outputDirectory->text());
    job_.logPath = settings_.batchLog;
    fillChoices(job_);
    job_.conversion.volumeNorm = volumeNorm;
    job_.conversion.silenceThreshold = silenceThreshold;
    job_.conversion.levelDbov = levelDbov;
    // Taken from the check limits whether or not levelling is on, as the dialog has no field for
    // it.
    job_.conversion.peakCeilingDbfs = loadCheckLimits(settings_.iniPath, settings_).peakCeilingDbfs;
    job_.conversion.headerMs = settings_.headerLength;
    job_.conversion.trailerMs = settings_.trailerLength;
    job_.phoneExtensions = settings_.phoneExtensions;
    // Ends exec() with Accepted, so it comes last, when the job is complete.
    accept();
}

QStringList chooseBatchFiles(QWidget* owner, const QString& startDirectory) {
    QFileDialog dialog(owner, QStringLiteral("Select files to convert"),
                       startDirectory.isEmpty() ? QDir::currentPath() : startDirectory);
    dialog.setObjectName(QStringLiteral("BatchFileChooser"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Every file, with or without an extension.
    dialog.setNameFilter(QStringLiteral("All files (*)"));
    // Cancelling gives an empty list, which chooseInputFiles() handles as no files chosen.
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.selectedFiles();
}

// True means the job has been filled in and can be run; on false nothing was written to it.
bool runBatchConvertBox(QWidget* owner, const Settings& settings, BatchJob& job) {
    BatchConvertBox box(owner, settings, job);
    return box.exec() == QDialog::Accepted;
}

}  // namespace telvane
