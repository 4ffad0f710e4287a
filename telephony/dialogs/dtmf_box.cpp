/*
 * Lets the user build a string of keypad characters, has SaveDtmf write it as a tone file, and
 * hands the resulting sound to the shell. The field's validator and the key buttons feed one text,
 * which save() reads into a request together with the checked format and rate. SaveDtmf then runs
 * on the dialog's own thread and calls back through DtmfBox::Host for the file name, progress,
 * questions and messages. Those callbacks turn the event loop, so saving_ keeps a second save and
 * any closing out until the call returns. The outcome decides whether the dialog stays open and
 * what resultFlag_ tells the caller.
 */
#include "telephony/dialogs/dtmf_box.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QValidator>

#include "pipeline/chain_host.h"
#include "shell/dialogs/control_ids.h"
#include "shell/dialogs/help_window.h"
#include "shell/dialogs/path_text.h"
#include "shell/dialogs/window_support.h"
#include "sound/sound_format.h"
#include "telephony/dtmf.h"
#include "ui_DTMFBox.h"

namespace telvane {
namespace {

constexpr int kDtmfHelpContext = 1089;
constexpr int kDigitsEditId = 1088;
constexpr int kSilenceId = 1087;
constexpr int kClearId = 1086;

bool isWaveOnlyRate(int id) {
    return id == ids::kOut11025 || id == ids::kOut22050 || id == ids::kOut44100;
}
// A range test: the ids from kOutLinear8 to kOutOki must stay in one run with no wave format's id
// among them.
bool isPhoneFormat(int id) { return id >= ids::kOutLinear8 && id <= ids::kOutOki; }

// Only the keypad's characters go into the field; a..d become the keys A..D. A character that
// the keypad has no tone for would only ever sound as silence.
class DigitValidator : public QValidator {
  public:
    using QValidator::QValidator;
    // The text is changed in place, so a typed "12a" is accepted as "12A". Intermediate is not
    // used: a string is either usable as it stands or refused, and the empty string passes.
    State validate(QString& input, int& /*pos*/) const override {
        for (QChar& ch : input) {
            if (ch >= QLatin1Char('a') && ch <= QLatin1Char('d')) ch = ch.toUpper();
            // toLatin1() gives 0 for a character outside Latin-1; that is refused before the tone
            // lookup sees it.
            const char c = ch.toLatin1();
            if (c == 0 || (c != ',' && !dtmfPairOf(c))) return Invalid;
        }
        return Acceptable;
    }
};

// "Wave files|*.wav|" as a list of Qt name filters.
QStringList nameFiltersOf(const std::string& filter) {
    // The closing bar leaves an empty last part: "Wave files|*.wav|" splits into three, and the
    // loop stops before the third because it has no partner. The one pair becomes "Wave files
    // (*.wav)".
    const QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2)
        out << QStringLiteral("%1 (%2)").arg(parts[i], parts[i + 1]);
    return out;
}

}  // namespace

// The dialog's side of the generation: messages under the dialog, the Save As question, the bar.
class DtmfBox::Host : public ChainHost {
  public:
    Host(DtmfBox& box, int formatId) : box_(box), formatId_(formatId) {}

    // The bar is repainted at once because the generation holds this thread, and a queued paint
    // would wait for the next pump().
    void progress(int percent) override {
        box_.progressBar()->setValue(percent);
        box_.progressBar()->repaint();
    }
    // The window repaints while a file is written; clicks wait until the save is over.
    void pump() override { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }
    void fail(const FailureText& failure) override {
        ui::showError(&box_, QString::fromLatin1(kDtmfCaption), failure.interactive);
    }
    bool askYesNo(const std::string& text) override {
        return ui::askYesNo(&box_, QString::fromLatin1(kDtmfCaption), text);
    }
    // Qt replaces %p with the percentage, so the text stays in front of the running number until
    // save() sets the plain format again.
    void setProgressText(const char* text) override {
        box_.progressBar()->setFormat(QString::fromLatin1(text) + QStringLiteral(" %p%"));
        box_.progressBar()->repaint();
    }
    // Override cursors form a stack: each call with true needs its own call with false, or the
    // wait cursor stays for the whole application.
    void setBusy(bool busy) override {
        if (busy)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    }
    void message(const std::string& text) override {
        ui::showError(&box_, QString::fromLatin1(kDtmfCaption), text);
    }

    // Called from within SaveDtmf, so the dialog runs its own event loop while saving_ is set. An
    // empty optional means that no file was chosen.
    std::optional<std::string> chooseOutput() override {
        const DtmfSaveDialog d = dtmfSaveDialog(box_.shell_.settings(), formatId_);
        QFileDialog dialog(&box_, QStringLiteral("Save As"));
        dialog.setObjectName(QStringLiteral("SaveAsDialog"));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilters(nameFiltersOf(d.filter));
        // "*.wav" names the type, not a file: the suffix is added to a name typed without one.
        const std::string pattern = d.initialName;
        // "*.wav" gives the suffix "wav"; a name without a dot, or with nothing after it, sets
        // none.
        const size_t dot = pattern.rfind('.');
        if (dot != std::string::npos && dot + 1 < pattern.size())
            dialog.setDefaultSuffix(QString::fromStdString(pattern.substr(dot + 1)));
        dialog.setDirectory(d.directory.empty() ? QDir::currentPath() : ui::fromPath(d.directory));
        // The busy cursor must not hide the dialog's own.
        QApplication::setOverrideCursor(Qt::ArrowCursor);
        const bool accepted = dialog.exec() == QDialog::Accepted;
        QApplication::restoreOverrideCursor();
        if (!accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
        const QString path = QDir::toNativeSeparators(dialog.selectedFiles().first());
        return ui::toPath(path);
    }

  private:
    DtmfBox& box_;
    // The format as save() settled it, with everything that is not a phone format already turned
    // into kOutWave.
    int formatId_;
};

DtmfBox::DtmfBox(ShellContext& shell, QWidget* owner)
    : QDialog(owner),
      ui_(new Ui::DTMFBox),
      shell_(shell),
      formats_(new QButtonGroup(this)),
      rates_(new QButtonGroup(this)) {
    ui_->setupUi(this);
    // The buttons join their groups under their control ids, so checkedId() can be compared with
    // the ids constants directly.
    for (QRadioButton* b : ui_->formatGroup->findChildren<QRadioButton*>())
        formats_->addButton(b, ui::controlId(b));
    for (QRadioButton* b : ui_->rateGroup->findChildren<QRadioButton*>())
        rates_->addButton(b, ui::controlId(b));

    // Every key button appends its own character; Silence a comma.
    for (QPushButton* b : findChildren<QPushButton*>()) {
        // The sixteen ids 1070 to 1085 are the keys. A key types the first character of its
        // caption, so the caption must not be empty and must begin with that character.
        const int id = ui::controlId(b);
        if ((id >= 1070 && id <= 1085) || id == kSilenceId) {
            const char c = id == kSilenceId ? ',' : b->text().toLatin1().at(0);
            connect(b, &QPushButton::clicked, this, [this, c] { append(c); });
        }
    }
    connect(ui_->clearButton, &QPushButton::clicked, ui_->digitsEdit, &QLineEdit::clear);
    // This limits typing and pasting; append() checks the length itself so that it can beep.
    ui_->digitsEdit->setMaxLength(static_cast<int>(kDtmfMaxDigits));
    ui_->digitsEdit->setValidator(new DigitValidator(ui_->digitsEdit));

    const Settings& s = shell_.settings();
    QAbstractButton* format = formats_->button(s.convertFormat);
    // A default format without a button here is a wave choice, as Save would take it.
    if (format == nullptr) format = formats_->button(ids::kOutWave);
    format->setChecked(true);
    // Without a matching button no rate is checked, which selectedRate() reports as an empty
    // optional.
    if (const auto rateId = dtmfInitialRateId(s.convertRate))
        if (QAbstractButton* b = rates_->button(*rateId)) b->setChecked(true);
    // Checking a button from code emits no idClicked, so the rule is applied by hand. It must come
    // after the default rate is set: a phone format with a default of 44100 then ends on 8000.
    formatChosen(formats_->checkedId());
    connect(formats_, &QButtonGroup::idClicked, this, &DtmfBox::formatChosen);

    connect(ui_->saveButton, &QPushButton::clicked, this, &DtmfBox::save);
    connect(ui_->cancelButton, &QPushButton::clicked, this, &DtmfBox::reject);
    connect(ui_->helpButton, &QPushButton::clicked, this,
            [] { help::showContext(kDtmfHelpContext); });
    ui_->progressBar->setFormat(QStringLiteral("%p%"));
    adjustSize();
    setFixedSize(size());
}

// Defined here because the unique_ptr needs the complete Ui::DTMFBox to delete it, and the header
// only declares it.
DtmfBox::~DtmfBox() = default;

// Disabling a radio button does not uncheck it, so a rate that is no longer allowed has to be
// moved away from. With 22050 checked, choosing a phone format disables it and checks 8000; going
// back to wave enables 22050 again but leaves 8000 checked.
void DtmfBox::formatChosen(int formatId) {
    const bool wave = !isPhoneFormat(formatId);
    for (const int id : {ids::kOut11025, ids::kOut22050, ids::kOut44100})
        rates_->button(id)->setEnabled(wave);
    // A phone file takes 8000 or 8117 Hz only, so no rate at all is not a choice either.
    if (!wave && (rates_->checkedId() < 0 || isWaveOnlyRate(rates_->checkedId())))
        rates_->button(ids::kOut8000)->setChecked(true);
}

QAbstractButton* DtmfBox::button(int ctlId) const {
    return ui::findControl<QAbstractButton>(this, ctlId);
}

QLineEdit* DtmfBox::digitsEdit() const { return ui_->digitsEdit; }
QProgressBar* DtmfBox::progressBar() const { return ui_->progressBar; }
int DtmfBox::selectedFormat() const { return formats_->checkedId(); }
std::optional<int> DtmfBox::selectedRate() const {
    // Qt gives -1 when no button of the group is checked.
    const int id = rates_->checkedId();
    return id < 0 ? std::nullopt : std::optional<int>(id);
}

std::string DtmfBox::digits() const {
    return ui_->digitsEdit->text().left(static_cast<int>(kDtmfMaxDigits)).toStdString();
}

// The character goes to the end of the text wherever the cursor stands.
bool DtmfBox::append(char c) {
    const QString text = ui_->digitsEdit->text();
    // A key the string has no room for would never sound: say so instead of dropping it.
    if (text.size() >= static_cast<int>(kDtmfMaxDigits)) {
        QApplication::beep();
        return false;
    }
    ui_->digitsEdit->setText(text + QLatin1Char(c));
    return true;
}

// Cancel, Escape and the window's close button all end up here. During a save they are ignored,
// since SaveDtmf is still calling back into this dialog.
void DtmfBox::reject() {
    if (!saving_) QDialog::reject();
}

void DtmfBox::save() {
    if (saving_) return;
    DtmfRequest request;
    request.digits = digits();
    if (request.digits.empty()) return;
    // Any id outside the phone range, also the -1 of no choice, is saved as a wave file.
    request.formatId = isPhoneFormat(formats_->checkedId()) ? formats_->checkedId() : ids::kOutWave;
    request.rate = dtmfRateOfButton(selectedRate());

    ui_->progressBar->setValue(0);
    ui_->progressBar->setFormat(QStringLiteral("%p%"));
    Host host(*this, request.formatId);
    // SaveDtmf works on this local object; the shell is given it only after a Saved outcome, so
    // the other outcomes do not pass it on.
    CurrentSound current = shell_.currentSound();
    saving_ = true;
    const DtmfResult r = SaveDtmf(host, request, dtmfParamsFrom(shell_.settings()), current);
    // Cleared before the outcome is handled, because reject() below would do nothing while it is
    // set.
    saving_ = false;
    switch (r.outcome) {
        case DtmfOutcome::Saved:
            shell_.makeCurrent(current);
            // The dialog stays open, and the flag outlasts later saves that are refused, cancelled
            // or stopped by the encoder.
            resultFlag_ = 1;
            break;
        case DtmfOutcome::Refused:
            ui::showError(this, QString::fromStdString(r.caption), r.message);
            break;
        case DtmfOutcome::GenerationFailed:
            ui::showError(this, QString::fromStdString(r.caption), r.message);
            // This also takes back the 1 of an earlier save in the same dialog.
            resultFlag_ = 0;
            reject();
            break;
        // Closes without a message from here and leaves resultFlag_ as it was, so an earlier save
        // still counts.
        case DtmfOutcome::EncoderFailed:
            reject();
            break;
        case DtmfOutcome::Empty:
        case DtmfOutcome::Cancelled:
            break;
    }
    // Still valid after reject(): that only hides the dialog, and the object lives until its owner
    // destroys it.
    ui_->progressBar->setValue(0);
    ui_->progressBar->setFormat(QStringLiteral("%p%"));
}

int runDtmfBox(ShellContext& shell) {
    DtmfBox box(shell, shell.mainWindow());
    box.exec();
    // The flag is used instead of exec()'s result, because the dialog ends through reject() even
    // after a successful save.
    return box.resultFlag();
}

}  // namespace telvane
