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

struct EffectBox::Form {
    virtual ~Form() = default;
};

namespace {

template <class U>
struct FormOf : EffectBox::Form {
    U ui;
};

template <class U>
std::unique_ptr<EffectBox::Form> setUp(QDialog* box) {
    auto form = std::make_unique<FormOf<U>>();
    form->ui.setupUi(box);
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
    return nullptr;
}

// The edit of the percent a dialog reads; 0 for none.
int percentEdit(Effect effect) {
    if (effect == Effect::Normalize) return 1126;
    if (effect == Effect::LeaderTrailer) return 1125;
    return 0;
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
    p.pattern = wave ? "*.wav" : "*" + std::filesystem::path(current.path).extension().string();
    if (effect == Effect::Filter)
        p.directory = wave ? settings.waveDirectory : settings.phoneDirectory;
    // The others, and a Filter without a directory setting, start beside the sound.
    if (p.directory.empty()) p.directory = platform::directoryOf(current.path);
    return p;
}

EffectBox::EffectBox(ShellContext& shell, Effect effect)
    : ProcessBox(shell, QString::fromLatin1(effectCaption(effect))), effect_(effect) {
    form_ = formOf(effect, this);
    ws_ = makeWorkingSound(shell.currentSound());
    const Settings& settings = shell.settings();
    if (effect == Effect::Normalize)
        edit(1126)->setText(QString::number(static_cast<uint16_t>(settings.volumeNorm)));
    if (effect == Effect::LeaderTrailer)
        edit(1125)->setText(QString::number(static_cast<uint16_t>(settings.silenceThreshold)));
    if (effect == Effect::Filter) {
        edit(1066)->setText(QString::number(ws_.inputRate / 2));
        edit(1068)->setText(QStringLiteral("0"));
        for (int id : {1065, 1067, 1069}) button(id)->setChecked(false);
    }

    connect(button(1), &QAbstractButton::clicked, this, &EffectBox::run);
    connect(button(2), &QAbstractButton::clicked, this, &EffectBox::reject);
    connect(button(1150), &QAbstractButton::clicked, this,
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
    if (effect_ == Effect::Filter) {
        FilterRequest request;
        request.lowPass = button(1065)->isChecked();
        request.highPass = button(1067)->isChecked();
        request.dtmf = button(1069)->isChecked();
        request.lowText = numberText(1066);
        request.highText = numberText(1068);
        problem = checkFilterRequest(request, ws_.inputRate, p);
    } else if (const int id = percentEdit(effect_)) {
        problem = checkEffectPercent(effect_, numberText(id), p);
    }
    if (!problem.empty()) {
        refuse(problem);
        return;
    }
    p.headerMs = shell_.settings().headerLength;
    p.trailerMs = shell_.settings().trailerLength;

    runAndEnd([this, &p] {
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
