/*
 * Runs the two commands that pack sounds into an indexed file and unpack them again, each from a
 * modal dialog. A dialog starts from the settings, and params() lays the controls' values over
 * those defaults. runEngine() then runs the engine on the dialog's own thread, with the dialog as
 * its host: progress() moves the bar, and pump() lets a Cancel through, which during a run only
 * sets stopAsked_. The outcome is kept in written_ and result_, which the run functions read after
 * the dialog has closed to show a summary and form their return value.
 */
#include "telephony/dialogs/indexed_commands.h"

#include <QApplication>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

#include "shell/dialogs/control_ids.h"
#include "shell/dialogs/directory_chooser.h"
#include "shell/dialogs/help_window.h"
#include "shell/dialogs/path_text.h"
#include "shell/dialogs/window_support.h"
#include "sound/sound_format.h"
#include "ui_GroupBox.h"
#include "ui_UngroupBox.h"

namespace telvane {
namespace {

constexpr int kGroupHelpContext = 1102;
constexpr int kUngroupHelpContext = 1154;
const QString kDirectoryTitle = QStringLiteral("Save indexed to");

// The engine's text exactly as the message; the file concerned below it.
void showFailure(QWidget* owner, const char* caption, const std::string& text,
                 const std::string& detail) {
    QApplication::beep();
    QMessageBox box(QMessageBox::Critical, QString::fromLatin1(caption), ui::displayText(text),
                    QMessageBox::Ok, owner);
    if (!detail.empty()) box.setInformativeText(ui::fromPath(detail));
    box.exec();
}

// Holds the wait cursor for the length of a scope. It cannot be copied, since a second destructor
// would take away an override cursor that is not its own.
class Hourglass {
  public:
    Hourglass() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~Hourglass() { QApplication::restoreOverrideCursor(); }
    Hourglass(const Hourglass&) = delete;
    Hourglass& operator=(const Hourglass&) = delete;
};

// A rate without a button falls to 6053, so a setting of 11025, for example, still leaves one
// button to check.
int rateButtonOf(uint32_t rate) {
    switch (rate) {
        case 6000:
            return ids::kOut6000;
        case 8000:
            return ids::kOut8000;
        case 8117:
            return ids::kOut8117;
        default:
            return ids::kOut6053;
    }
}

// The reverse of rateButtonOf; -1, when no button is checked, also gives 6053.
uint32_t rateOfButton(int id) {
    switch (id) {
        case ids::kOut6000:
            return 6000;
        case ids::kOut8000:
            return 8000;
        case ids::kOut8117:
            return 8117;
        default:
            return 6053;
    }
}

}  // namespace

bool browseFileInto(QWidget* owner, QLineEdit* field) {
    const QString current = field->text();
    // The dialog opens in the folder of the file already named: "/data/in/list.txt" starts in
    // "/data/in". A relative name is resolved against the current directory, which is also the
    // start when the field is empty or the folder is gone.
    QString start = current.isEmpty() ? QString() : QFileInfo(current).absolutePath();
    if (start.isEmpty() || !QDir(start).exists()) start = QDir::currentPath();
    QFileDialog dialog(owner, QStringLiteral("Open"), start);
    dialog.setObjectName(QStringLiteral("BrowseDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilter(QStringLiteral("All files (*)"));
    // On cancel the field keeps its old text.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    field->setText(QDir::toNativeSeparators(dialog.selectedFiles().first()));
    return true;
}

IndexedBox::IndexedBox(QWidget* owner) : QDialog(owner) {}

// Must run after setupUi(), because it needs the form's layout. Until it has run bar_ is null,
// which the methods using the bar allow for.
void IndexedBox::attachProgressBar() {
    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("progressBar"));
    bar_->setProperty(ui::kControlIdProperty, ctl::kProgressBar);
    bar_->setRange(0, 100);
    bar_->setValue(0);
    // No text while idle; runEngine() switches the percentage on for the length of a run.
    bar_->setFormat(QString());
    bar_->setTextVisible(true);
    // Placed before the layout's last item: with three items it is inserted at index 2, between
    // the second and the third.
    if (auto* box = qobject_cast<QBoxLayout*>(layout())) box->insertWidget(box->count() - 1, bar_);
}

QAbstractButton* IndexedBox::button(int ctlId) const {
    return ui::findControl<QAbstractButton>(this, ctlId);
}
QLineEdit* IndexedBox::field(int ctlId) const { return ui::findControl<QLineEdit>(this, ctlId); }

QString IndexedBox::progressText() const { return bar_ != nullptr ? bar_->text() : QString(); }

void IndexedBox::progress(int percent) {
    if (bar_ != nullptr) bar_->setValue(percent);
    emit progressShown(percent);
}

// User input is let in here, so that a click on Cancel can reach reject() while the engine holds
// the thread.
void IndexedBox::pump() { QCoreApplication::processEvents(); }

// During a run the dialog must stay, as the engine is still calling into it; the request is only
// noted, and the dialog remains open until the engine has returned.
void IndexedBox::reject() {
    if (running_)
        stopAsked_ = true;
    else
        QDialog::reject();
}

// Runs the engine to its end before returning. The bar is cleared last, so a text that is to stay
// on it, as from showCanceled(), has to be set after this call.
void IndexedBox::runEngine(const std::function<void()>& engine) {
    ui::OnlyCancelLive onlyCancel(this);
    Hourglass busy;
    if (bar_ != nullptr) {
        bar_->setFormat(QStringLiteral("%p%"));
        bar_->setValue(0);
    }
    running_ = true;
    // A stop asked for in an earlier run must not end this one.
    stopAsked_ = false;
    engine();
    // Reset before returning, since callers may then close the dialog with reject(), which during
    // a run would only note a stop.
    running_ = false;
    stopAsked_ = false;
    if (bar_ != nullptr) {
        bar_->setFormat(QString());
        bar_->setValue(0);
    }
}

// The text replaces the percentage format and stays on the bar until the next run starts.
void IndexedBox::showCanceled(const char* text) {
    if (bar_ == nullptr) return;
    bar_->setValue(0);
    bar_->setFormat(QString::fromLatin1(text));
}

GroupBox::GroupBox(const Settings& settings, QWidget* owner)
    : IndexedBox(owner),
      ui_(new Ui::GroupBox),
      defaults_(groupParamsFrom(settings)),
      rates_(new QButtonGroup(this)) {
    ui_->setupUi(this);
    attachProgressBar();
    for (QRadioButton* b : ui_->rateGroup->findChildren<QRadioButton*>())
        rates_->addButton(b, ui::controlId(b));
    ui::showPath(ui_->scriptEdit, defaults_.scriptPath);
    ui::showPath(ui_->outputEdit, defaults_.outputDirectory);
    rates_->button(rateButtonOf(defaults_.rate))->setChecked(true);
    ui_->capacityEdit->setText(QString::number(defaults_.capacity));

    connect(ui_->scriptBrowse, &QPushButton::clicked, this,
            [this] { browseFileInto(this, ui_->scriptEdit); });
    connect(ui_->outputBrowse, &QPushButton::clicked, this,
            [this] { browseDirectoryInto(this, kDirectoryTitle, ui_->outputEdit); });
    connect(ui_->groupButton, &QPushButton::clicked, this, &GroupBox::group);
    // The slot is virtual, so naming QDialog's still calls IndexedBox::reject(), and Cancel during
    // a run asks for a stop instead of closing.
    connect(ui_->cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui_->helpButton, &QPushButton::clicked, this,
            [] { help::showContext(kGroupHelpContext); });
    adjustSize();
}

GroupBox::~GroupBox() = default;

GroupParams GroupBox::params() const {
    // Starting from the defaults carries along the settings that have no control in this dialog.
    GroupParams p = defaults_;
    p.scriptPath = ui::pathIn(ui_->scriptEdit, ui::Blanks::Trimmed);
    p.outputDirectory = ui::pathIn(ui_->outputEdit, ui::Blanks::Trimmed);
    p.rate = rateOfButton(rates_->checkedId());
    // Not a number at all is as far out of range as 0, and refused the same way.
    bool ok = false;
    // " 250 " gives 250, while "", "-1", "12x" and a number too big for 32 bits leave ok false and
    // so give 0.
    const uint32_t capacity = ui_->capacityEdit->text().trimmed().toUInt(&ok);
    p.capacity = ok ? capacity : 0;
    return p;
}

bool GroupBox::group() {
    GroupResult r;
    // The controls are read once, before the engine starts; what it gets is a separate copy of the
    // values.
    runEngine([&] { r = GroupToIndexed(params(), *this); });
    // Tested before ok and failure: a canceled run shows no message box and leaves the dialog open
    // for another try.
    if (r.canceled) {
        showCanceled(kGroupCanceled);
        return false;
    }
    if (r.ok) {
        // Stored before accept(), as the caller reads both once exec() returns.
        written_ = true;
        result_ = r;
        accept();
        return true;
    }
    showFailure(this, kGroupCaption, r.message, r.detail);
    if (r.closeDialog) reject();
    return false;
}

UngroupBox::UngroupBox(const Settings& settings, QWidget* owner)
    : IndexedBox(owner), ui_(new Ui::UngroupBox), defaults_(ungroupParamsFrom(settings)) {
    ui_->setupUi(this);
    attachProgressBar();
    // Trailing separators are dropped for display: "/out//" becomes "/out". The size test keeps a
    // lone "/", which would otherwise become an empty path.
    std::string dir = defaults_.outputDirectory;
    while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
    ui::showPath(ui_->outputEdit, dir);
    // The box starts unchecked whatever the settings say, and params() takes writeScript from it.
    ui_->scriptCheck->setChecked(false);

    connect(ui_->indexedBrowse, &QPushButton::clicked, this,
            [this] { browseFileInto(this, ui_->indexedEdit); });
    connect(ui_->outputBrowse, &QPushButton::clicked, this,
            [this] { browseDirectoryInto(this, kDirectoryTitle, ui_->outputEdit); });
    connect(ui_->ungroupButton, &QPushButton::clicked, this, &UngroupBox::ungroup);
    connect(ui_->cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui_->helpButton, &QPushButton::clicked, this,
            [] { help::showContext(kUngroupHelpContext); });
    adjustSize();
}

UngroupBox::~UngroupBox() = default;

UngroupParams UngroupBox::params() const {
    UngroupParams p = defaults_;
    p.indexedPath = ui::pathIn(ui_->indexedEdit, ui::Blanks::Trimmed);
    p.outputDirectory = ui::pathIn(ui_->outputEdit, ui::Blanks::Trimmed);
    p.writeScript = ui_->scriptCheck->isChecked();
    return p;
}

bool UngroupBox::ungroup() {
    UngroupResult r;
    runEngine([&] { r = UngroupIndexed(params(), *this); });
    // Returns before written_ and result_ are touched, so those of an earlier run in this dialog
    // remain.
    if (r.canceled) {
        showCanceled(kUngroupCanceled);
        return false;
    }
    // Entries passed over for damage are worth knowing even when the rest came out whole.
    if (!r.notes.empty()) {
        std::string text;
        // The break goes in front of each note but the first: "a" and "b" give "a\r\nb", with none
        // at the end.
        for (const std::string& note : r.notes) text += (text.empty() ? "" : "\r\n") + note;
        QMessageBox box(QMessageBox::Warning, QString::fromLatin1(kUngroupCaption),
                        ui::displayText(text), QMessageBox::Ok, this);
        box.exec();
    }
    if (!r.ok) showFailure(this, kUngroupCaption, r.message, r.detail);
    // Assigned on failure too: the engine may leave the dialog open after a run, and a later
    // failed run then replaces an earlier success.
    written_ = r.ok;
    result_ = r;
    // The engine decides whether to close, in success as in failure; ok only chooses between
    // accept() and reject().
    if (r.closeDialog) {
        if (r.ok)
            accept();
        else
            reject();
    }
    return r.ok;
}

int runGroupCommand(ShellContext& shell) {
    GroupBox box(shell.settings(), shell.mainWindow());
    box.exec();
    // Shown over the main window, as the dialog is already hidden; the last argument is true when
    // nothing was grouped.
    if (box.written())
        ui::showSummary(shell.mainWindow(), QString::fromLatin1(kGroupCaption),
                        groupSummaryText(box.result()), box.result().count == 0);
    return box.written() ? 1 : 0;
}

int runUngroupCommand(ShellContext& shell) {
    UngroupBox box(shell.settings(), shell.mainWindow());
    box.exec();
    // params() reads the controls again, which works after exec() because box and its widgets live
    // until this function returns.
    if (box.written())
        ui::showSummary(shell.mainWindow(), QString::fromLatin1(kUngroupCaption),
                        ungroupSummaryText(box.params(), box.result()),
                        promptFilesWritten(box.params(), box.result()) == 0);
    return box.written() ? 1 : 0;
}

}  // namespace telvane
