/*
 * Collects the choices for a format conversion and runs the chain on them. The constructor makes
 * the working sound, shows its source format and presets the output side from the settings; after
 * that, clicks keep outputFormat_, outputRate_ and factor_ up to date. convert() gathers these
 * fields and the remaining controls into ConversionParams, refuses what does not pass the checks,
 * and hands the dialog itself to the chain as its host. The chain calls back into chooseOutput
 * when it needs a file name, and only a successful run replaces the shell's current sound.
 */
#include "pipeline/dialogs/convert_box.h"

#include <QButtonGroup>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <filesystem>

#include "pipeline/effect_chain.h"
#include "platform/file.h"
#include "shell/dialogs/help_window.h"
#include "shell/dialogs/shell_context.h"
#include "ui_ConvertBox.h"

namespace telvane {
namespace {

constexpr const char* kCaption = "Convert";
constexpr int kHelpContext = 1080;
// A button that did nothing would leave the user guessing.
constexpr const char* kNoFormatText = "Choose an output format.";
constexpr const char* kNoRateText = "Choose an output sample rate.";
constexpr const char* kThresholdText =
    "Silence threshold must be\r\nbetween 0 and 100 % full scale.";

// Buttons ids first..last of the dialog, and the extra ids, in one exclusive group.
QButtonGroup* groupOf(QDialog* box, int first, int last, std::initializer_list<int> extra = {}) {
    // The box is the group's parent and deletes it. Each button is entered under its control id,
    // so idClicked and id() speak in the same ids as rateOfId. Ids without a button in the form
    // are passed over, so a range may have gaps.
    auto* group = new QButtonGroup(box);
    auto add = [&](int id) {
        if (auto* b = ui::findControl<QAbstractButton>(box, id)) group->addButton(b, id);
    };
    for (int id = first; id <= last; ++id) add(id);
    for (int id : extra) add(id);
    return group;
}

void uncheck(QButtonGroup* group) {
    QAbstractButton* b = group->checkedButton();
    if (b == nullptr) return;
    // An exclusive group does not let its checked button be unchecked, so exclusivity is lifted
    // for that one call and restored at once.
    group->setExclusive(false);
    b->setChecked(false);
    group->setExclusive(true);
}

}  // namespace

SaveProposal convertSaveProposal(const Settings& settings, const CurrentSound& current,
                                 int outputFormatId) {
    const bool wave = isWaveOutput(outputFormatId);
    const std::string name = std::filesystem::path(current.path).stem().string();
    std::string extension = ownOutputExtension(outputFormatId);
    if (outputFormatId == ids::kOutWave) {
        extension = ".WAV";
    } else if (extension.empty()) {
        // Takes the first entry of the list: with "vox;pcm" the sound greeting.wav is proposed as
        // greeting.vox. Without a semicolon, find gives npos and substr takes the whole setting.
        extension = "." + settings.phoneExtensions.substr(0, settings.phoneExtensions.find(';'));
    }
    SaveProposal p;
    p.directory = wave ? settings.waveDirectory : settings.phoneDirectory;
    // Without a directory setting the dialog starts beside the sound being converted.
    if (p.directory.empty()) p.directory = platform::directoryOf(current.path);
    // The slash is added only where it is lacking, so "/sounds" and "/sounds/" both become
    // "/sounds/".
    if (p.directory.back() != '/') p.directory += '/';
    p.title = name + extension;
    p.description = wave ? "Wave files" : "Phone files";
    p.pattern = wave ? "*.wav" : "*" + extension;
    return p;
}

ConvertBox::ConvertBox(ShellContext& shell)
    : ProcessBox(shell, QString::fromLatin1(kCaption)), ui_(new Ui::ConvertBox) {
    ui_->setupUi(this);
    // The groups look their buttons up by id, so setupUi must have created the widgets before this
    // point.
    sourceFormats_ = groupOf(this, ids::kInWave, ids::kInOki);
    sourceRates_ = groupOf(this, ids::kIn6000, ids::kIn8117);
    formats_ = groupOf(this, ids::kOutWave, ids::kOutOki,
                       {ids::kOutWaveMuLaw, ids::kOutWaveALaw, ids::kOutGsm, ids::kOutG722});
    rates_ = groupOf(this, ids::kOut6000, ids::kOut44100, {ids::kOut16000});
    filters_ = groupOf(this, ctl::kLowPassStrong, ctl::kLowPassWeak);

    const CurrentSound& current = shell.currentSound();
    ws_ = makeWorkingSound(current);
    const uint32_t rate = ws_.inputRate;

    // The source side, for the eye only.
    if (current.info.formatTag == WAVE_FORMAT_PCM) {
        for (QWidget* w :
             std::initializer_list<QWidget*>{ui_->fromWave, ui_->fromWaveRate, ui_->fromRateLabel})
            w->setEnabled(true);
        ui_->fromWave->setChecked(true);
        ui_->fromWaveRate->setText(QStringLiteral("%1 Hz").arg(rate));
    } else {
        // A source format or rate that has no button leaves its side of the display unmarked; the
        // conversion itself works from ws_ and does not read these buttons.
        if (const auto id = inputIdOf(current.info)) {
            button(*id)->setEnabled(true);
            button(*id)->setChecked(true);
        }
        if (const auto id = inputRateId(rate)) {
            button(*id)->setEnabled(true);
            button(*id)->setChecked(true);
        }
    }

    // The output side starts from [Converting]. A format without a button, or a rate the
    // format does not take, leaves that choice to the user.
    const Settings& settings = shell.settings();
    // An unknown format in the settings leaves outputFormat_ at 0, and convert() then asks for
    // one. The format must be settled before the rate, since keptOutputRate and enableRates both
    // depend on it.
    if (isOutputFormatId(settings.convertFormat)) outputFormat_ = settings.convertFormat;
    outputRate_ = keptOutputRate(outputFormat_, settings.convertRate);
    enableRates();
    // setChecked does not raise idClicked, so the fields are set directly above and the buttons
    // only follow them.
    if (QAbstractButton* b = formats_->button(outputFormat_)) b->setChecked(true);
    if (const auto id = outputRateId(outputRate_)) button(*id)->setChecked(true);

    // The filter strength is not taken from the settings: each new dialog starts at weak, and
    // factor_ must agree with the button checked here.
    ui_->lowPassWeak->setChecked(true);
    factor_ = 10;

    ui_->volumeNorm->setText(QString::number(static_cast<uint16_t>(settings.volumeNorm)));
    ui_->silenceThreshold->setText(
        QString::number(static_cast<uint16_t>(settings.silenceThreshold)));
    // Both fields stay closed until their check box is ticked; the toggled connections below open
    // and close them.
    ui_->volumeNorm->setEnabled(false);
    ui_->silenceThreshold->setEnabled(false);

    connect(formats_, &QButtonGroup::idClicked, this, &ConvertBox::chooseFormat);
    // An id without a rate stores 0, which convert() treats as no rate chosen.
    connect(rates_, &QButtonGroup::idClicked, this,
            [this](int id) { outputRate_ = rateOfId(id).value_or(0); });
    connect(filters_, &QButtonGroup::idClicked, this,
            [this](int id) { factor_ = id == ctl::kLowPassStrong ? 7 : 10; });
    connect(ui_->leaderTrailer, &QAbstractButton::toggled, ui_->silenceThreshold,
            &QWidget::setEnabled);
    connect(ui_->normalizeVolume, &QAbstractButton::toggled, ui_->volumeNorm, &QWidget::setEnabled);
    connect(ui_->runButton, &QAbstractButton::clicked, this, &ConvertBox::convert);
    connect(ui_->cancelButton, &QAbstractButton::clicked, this, &ConvertBox::reject);
    connect(ui_->helpButton, &QAbstractButton::clicked, this,
            [] { help::showContext(kHelpContext); });

    // The progress bar goes in before the size is taken, so that the fixed size has room for it.
    attachProgressBar();
    adjustSize();
    setFixedSize(size());
}

ConvertBox::~ConvertBox() = default;

void ConvertBox::enableRates() {
    // Reads outputFormat_, so it has to run again after each change of format. A button whose id
    // has no rate is judged as rate 0.
    for (QAbstractButton* b : rates_->buttons())
        b->setEnabled(outputRateOffered(outputFormat_, rateOfId(rates_->id(b)).value_or(0)));
}

void ConvertBox::chooseFormat(int id) {
    if (id == outputFormat_) return;
    // Phone files are played at the line's rates only: a wave rate goes with wave output, and
    // GSM and G.722 have a rate each.
    if (keptOutputRate(id, outputRate_) == 0) {
        // With 44100 chosen for wave output, a change to a phone format makes keptOutputRate give
        // 0: the button is unchecked, the rate forgotten, and the user has to pick a new one. A
        // rate the new format also takes is kept.
        if (outputRateId(outputRate_)) uncheck(rates_);
        outputRate_ = 0;
    }
    outputFormat_ = id;
    // Must follow the assignment above, or the buttons would be enabled for the previous format.
    enableRates();
}

void ConvertBox::convert() {
    // A second click while a conversion is running is ignored, so ws_ is not used by two runs at
    // once.
    if (running()) return;
    if (outputFormat_ == 0 || outputRate_ == 0) {
        refuse(outputFormat_ == 0 ? kNoFormatText : kNoRateText);
        return;
    }

    ConversionParams p;
    p.outputFormatId = outputFormat_;
    p.outputRate = outputRate_;
    p.lowPassFactor = factor_;
    p.center = ui_->centerSound->isChecked();
    p.normalize = ui_->normalizeVolume->isChecked();
    p.leaderTrailer = ui_->leaderTrailer->isChecked();

    const CurrentSound& current = shell_.currentSound();
    // The request as a whole is checked before the number fields are read, so its message comes
    // first when several things are wrong.
    if (const std::string problem = checkConversionRequest(current.info, ws_.inputRate, p);
        !problem.empty()) {
        refuse(problem);
        return;
    }
    // Only receives the percentage that checkEffectPercent reads. A field is read only when its
    // adjustment is on; otherwise p keeps its default, 90 for volumeNorm and 5 for
    // silenceThreshold.
    EffectParams read;
    if (p.normalize) {
        const std::string problem =
            checkEffectPercent(Effect::Normalize, numberText(*ui_->volumeNorm), read);
        if (!problem.empty()) {
            refuse(problem);
            return;
        }
        p.volumeNorm = read.percent;
    }
    if (p.leaderTrailer) {
        // Only whether there was a problem counts here: the returned text is dropped and the
        // dialog's own threshold text shown.
        if (!checkEffectPercent(Effect::LeaderTrailer, numberText(*ui_->silenceThreshold), read)
                 .empty()) {
            refuse(kThresholdText);
            return;
        }
        p.silenceThreshold = read.percent;
    }
    p.headerMs = shell_.settings().headerLength;
    p.trailerMs = shell_.settings().trailerLength;

    runAndEnd([this, &p, &current] {
        // The chain works on a copy, so a failed or cancelled run leaves the shell's current sound
        // unchanged. p and current are captured by reference and must outlive the run.
        CurrentSound result = current;
        if (!RunConversionChain(*this, ws_, p, result)) return false;
        shell_.makeCurrent(result);
        return true;
    });
}

std::optional<std::string> ConvertBox::chooseOutput() {
    return askSaveAs(convertSaveProposal(shell_.settings(), shell_.currentSound(), outputFormat_));
}

int runConvertBox(ShellContext& shell) {
    ConvertBox box(shell);
    return box.exec();
}

}  // namespace telvane
