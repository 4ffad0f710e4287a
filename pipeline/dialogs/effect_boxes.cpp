/*
 * Runs four sound effects through one dialog class. formOf builds the form that belongs to the
 * effect and gathers its controls as pointers in EffectBox::Form, so the rest of the class works
 * without knowing which form it has. run() reads the controls into EffectParams, refuses bad
 * input, and passes the dialog itself to RunEffect as host. The shell's current sound is replaced
 * only when the effect succeeds.
 */
#include "pipeline/dialogs/effect_boxes.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <filesystem>

#include "platform/file.h"
#include "shell/dialogs/help_window.h"
#include "shell/dialogs/shell_context.h"
#include "shell/dialogs/window_support.h"
#include "ui_CenterBox.h"
#include "ui_FilterBox.h"
#include "ui_NormalizeBox.h"
#include "ui_SilenceBox.h"

namespace telvane {

// The controls of the four forms that the dialog reads; what a form lacks stays nullptr.
struct EffectBox::Form {
    // The dialog holds the form through a pointer to this base, so the destructor must be virtual
    // for the derived FormOf and its ui member to be destroyed.
    virtual ~Form() = default;
    QAbstractButton* run = nullptr;
    QAbstractButton* cancel = nullptr;
    QAbstractButton* help = nullptr;
    // run() tests this pointer to learn whether there is a percentage to read, so a form without
    // one must leave it null.
    QLineEdit* percent = nullptr;  // Normalize and Leader/Trailer
    QAbstractButton* lowPass = nullptr;
    QLineEdit* lowPassFrequency = nullptr;
    QAbstractButton* highPass = nullptr;
    QLineEdit* highPassFrequency = nullptr;
    QAbstractButton* rejectDtmf = nullptr;
};

namespace {

// Keeps the generated ui object together with the pointers taken from it. The widgets themselves
// belong to the dialog passed to setupUi.
template <class U>
struct FormOf : EffectBox::Form {
    U ui;
};

// The bindOwn overloads are chosen by the type of the form and set only what that form has beyond
// the three common buttons. A new form needs its own overload, even an empty one as for CenterBox,
// or setUp does not compile for it.
void bindOwn(Ui::FilterBox& ui, EffectBox::Form& f) {
    f.lowPass = ui.lowPass;
    f.lowPassFrequency = ui.lowPassFrequency;
    f.highPass = ui.highPass;
    f.highPassFrequency = ui.highPassFrequency;
    f.rejectDtmf = ui.rejectDtmf;
}
void bindOwn(Ui::CenterBox&, EffectBox::Form&) {}
void bindOwn(Ui::NormalizeBox& ui, EffectBox::Form& f) { f.percent = ui.volumeNorm; }
void bindOwn(Ui::SilenceBox& ui, EffectBox::Form& f) { f.percent = ui.silenceThreshold; }

template <class U>
std::unique_ptr<EffectBox::Form> setUp(QDialog* box) {
    auto form = std::make_unique<FormOf<U>>();
    // setupUi creates the widgets, so no pointer may be copied out of ui before it. The form must
    // name its buttons runButton, cancelButton and helpButton.
    form->ui.setupUi(box);
    form->run = form->ui.runButton;
    form->cancel = form->ui.cancelButton;
    form->help = form->ui.helpButton;
    bindOwn(form->ui, *form);
    return form;
}

std::unique_ptr<EffectBox::Form> formOf(Effect effect, QDialog* box) {
    switch (effect) {
        case Effect::Filter:
            return setUp<Ui::FilterBox>(box);
        case Effect::Center:
            return setUp<Ui::CenterBox>(box);
        case Effect::Normalize:
            return setUp<Ui::NormalizeBox>(box);
        case Effect::LeaderTrailer:
            return setUp<Ui::SilenceBox>(box);
    }
    // Reached only with a value outside the four cases. The constructor uses the form without a
    // test, so a new effect needs its case above.
    return nullptr;
}

int runEffectBox(ShellContext& shell, Effect effect) {
    EffectBox box(shell, effect);
    return box.exec();
}

}  // namespace

SaveProposal effectSaveProposal(const Settings& settings, const CurrentSound& current,
                                Effect effect) {
    const bool wave = current.info.formatTag == WAVE_FORMAT_PCM;
    SaveProposal p;
    p.title = platform::fileNameOf(current.path);
    // Saved as a wave file, so named as one.
    if (savedAsWave(current.info))
        p.title = std::filesystem::path(p.title).replace_extension(".wav").string();
    p.description = wave ? "Wave files" : "Phone files";
    // The extension already carries its dot, so a phone file prompt.vox gives the pattern "*.vox".
    // Description and pattern follow the format of the source, even where the title has been
    // changed to .wav.
    p.pattern = wave ? "*.wav" : "*" + std::filesystem::path(current.path).extension().string();
    if (effect == Effect::Filter)
        p.directory = wave ? settings.waveDirectory : settings.phoneDirectory;
    // The others, and a Filter without a directory setting, start beside the sound.
    if (p.directory.empty()) p.directory = platform::directoryOf(current.path);
    return p;
}

EffectBox::EffectBox(ShellContext& shell, Effect effect)
    : ProcessBox(shell, QString::fromLatin1(effectCaption(effect))), effect_(effect) {
    // Comes first because the lines below write into the form's controls. Which pointers are set
    // depends on the effect, hence the test before each access.
    form_ = formOf(effect, this);
    ws_ = makeWorkingSound(shell.currentSound());
    const Settings& settings = shell.settings();
    if (effect == Effect::Normalize)
        form_->percent->setText(QString::number(static_cast<uint16_t>(settings.volumeNorm)));
    if (effect == Effect::LeaderTrailer)
        form_->percent->setText(QString::number(static_cast<uint16_t>(settings.silenceThreshold)));
    if (effect == Effect::Filter) {
        // Half the sample rate is the highest frequency the sound can hold, so the proposed
        // low-pass limit cuts nothing: 8000 Hz gives 4000, and 11025 Hz gives 5512 by integer
        // division. The high-pass limit of 0 likewise removes nothing.
        form_->lowPassFrequency->setText(QString::number(ws_.inputRate / 2));
        form_->highPassFrequency->setText(QStringLiteral("0"));
        for (QAbstractButton* b : {form_->lowPass, form_->highPass, form_->rejectDtmf})
            b->setChecked(false);
    }

    connect(form_->run, &QAbstractButton::clicked, this, &EffectBox::run);
    connect(form_->cancel, &QAbstractButton::clicked, this, &EffectBox::reject);
    // effect is captured by value because the click comes after the constructor has returned and
    // its parameter is gone.
    connect(form_->help, &QAbstractButton::clicked, this,
            [effect] { help::showContext(effectHelpContext(effect)); });

    attachProgressBar();
    adjustSize();
    setFixedSize(size());
}

EffectBox::~EffectBox() = default;

void EffectBox::run() {
    if (running()) return;
    EffectParams p;
    p.effect = effect_;
    std::string problem;
    // Center matches neither branch: it has nothing to enter, so problem stays empty and the
    // effect runs at once.
    if (effect_ == Effect::Filter) {
        FilterRequest request;
        request.lowPass = form_->lowPass->isChecked();
        request.highPass = form_->highPass->isChecked();
        request.dtmf = form_->rejectDtmf->isChecked();
        request.lowText = numberText(*form_->lowPassFrequency);
        request.highText = numberText(*form_->highPassFrequency);
        // The input rate is passed along so that the frequencies can be judged against the sound
        // they are meant for; the accepted values arrive in p.
        problem = checkFilterRequest(request, ws_.inputRate, p);
    } else if (form_->percent != nullptr) {
        problem = checkEffectPercent(effect_, numberText(*form_->percent), p);
    }
    if (!problem.empty()) {
        refuse(problem);
        return;
    }
    p.headerMs = shell_.settings().headerLength;
    p.trailerMs = shell_.settings().trailerLength;

    runAndEnd([this, &p] {
        // A copy again, handed to the shell only after RunEffect has succeeded. p is captured by
        // reference and must stay alive until the run is over.
        CurrentSound result = shell_.currentSound();
        if (!RunEffect(*this, ws_, p, result)) return false;
        shell_.makeCurrent(result);
        return true;
    });
}

std::optional<std::string> EffectBox::chooseOutput() {
    return askSaveAs(effectSaveProposal(shell_.settings(), shell_.currentSound(), effect_));
}

int runFilterBox(ShellContext& shell) {
    // Tested before the dialog is built, so a sound too short to filter gets a message instead of
    // a form. The 0 is the same as for a dialog that changed nothing.
    if (tooSmallToFilter(shell.currentSound().info)) {
        ui::showError(shell.mainWindow(), QStringLiteral("Filter"), kFilterTooSmallText);
        return 0;
    }
    return runEffectBox(shell, Effect::Filter);
}

int runCenterBox(ShellContext& shell) { return runEffectBox(shell, Effect::Center); }
int runNormalizeBox(ShellContext& shell) { return runEffectBox(shell, Effect::Normalize); }
int runSilenceBox(ShellContext& shell) { return runEffectBox(shell, Effect::LeaderTrailer); }

}  // namespace telvane
