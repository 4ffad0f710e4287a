/*
 * A dialog that checks the current sound or the files of a directory, lists the results in a
 * sortable table, opens a listed prompt as the current sound and saves the results as HTML. Both
 * checks end in show(), which replaces reports_ and phones_ together and refills the table. The
 * two lists run in parallel, and each table item carries its index into them, because sorting
 * moves the rows but not the reports. Failures are gathered during a check and shown in one
 * message after it.
 */
#include "check/dialogs/check_prompts_box.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <algorithm>
#include <filesystem>

#include "check/check_report.h"
#include "commands/commands.h"
#include "shell/dialogs/directory_chooser.h"
#include "shell/dialogs/path_text.h"
#include "shell/dialogs/window_support.h"
#include "ui_CheckPromptsBox.h"

namespace telvane {
namespace {

const QString kCaption = QStringLiteral("Check prompts");

// Columns that hold numbers sort by their value, not their text.
constexpr size_t kTextColumns[] = {0, 1, 11, 12, 13};
// Holds the number behind a cell's text for sorting; cells without a number leave it unset.
constexpr int kValueRole = Qt::UserRole;
// Holds the index of the row's report, which stays right after the table is sorted.
constexpr int kReportRole = Qt::UserRole + 1;

class CheckItem : public QTableWidgetItem {
  public:
    using QTableWidgetItem::QTableWidgetItem;
    // As text "10" would come before "9"; compared as numbers they fall in order. Two cells that
    // both lack a number are compared by text.
    bool operator<(const QTableWidgetItem& other) const override {
        const QVariant a = data(kValueRole);
        const QVariant b = other.data(kValueRole);
        if (a.isValid() && b.isValid()) return a.toDouble() < b.toDouble();
        // A missing value (no speech, no peak) sorts before every number.
        if (a.isValid() != b.isValid()) return b.isValid();
        return text() < other.text();
    }
};

// Failures of the stages as the window collects them, shown together at the end.
class CollectingHost : public StageHost {
  public:
    void progress(int) override {}
    void fail(const FailureText& f) override { texts.push_back(f.interactive); }
    bool askYesNo(const std::string&) override { return false; }
    std::vector<std::string> texts;
};

// Qt stacks override cursors, so each one set has to be restored once. The destructor does that on
// every way out of the scope.
class WaitCursor {
  public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

CheckPromptsBox::CheckPromptsBox(ShellContext& shell)
    : QDialog(shell.mainWindow()),
      ui_(new Ui::CheckPromptsBox),
      shell_(shell),
      limits_(loadCheckLimits(shell.settings().iniPath, shell.settings())) {
    ui_->setupUi(this);
    ui::boundToScreen(this);
    QTableWidget* t = ui_->table;
    t->setColumnCount(static_cast<int>(kCheckColumns.size()));
    QStringList heads;
    for (size_t c = 0; c < kCheckColumns.size(); ++c)
        heads << QString::fromLatin1(checkColumnHeading(c));
    t->setHorizontalHeaderLabels(heads);
    t->verticalHeader()->hide();
    t->horizontalHeader()->setStretchLastSection(true);
    t->setSortingEnabled(true);

    // An empty answer from either chooser means nothing was picked, and the buttons then do
    // nothing.
    chooseDirectory_ = [this](QWidget* owner) {
        return telvane::chooseDirectory(owner, QStringLiteral("Check the prompts in"),
                                        ui::fromPath(shell_.settings().phoneDirectory));
    };
    chooseReport_ = [](QWidget* owner) {
        return QFileDialog::getSaveFileName(owner, QStringLiteral("Save report"), QString(),
                                            QStringLiteral("HTML files (*.html)"));
    };
    connect(ui_->checkCurrent, &QPushButton::clicked, this, &CheckPromptsBox::checkCurrentSound);
    connect(ui_->checkDirectory, &QPushButton::clicked, this, [this] {
        const QString d = chooseDirectory_(this);
        if (!d.isEmpty()) checkDirectory(d);
    });
    connect(ui_->saveReport, &QPushButton::clicked, this, [this] {
        const QString p = chooseReport_(this);
        if (!p.isEmpty()) saveReport(p);
    });
    connect(ui_->closeButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(t, &QTableWidget::cellActivated, this, [this](int row, int) { openRow(row); });
    ui_->saveReport->setEnabled(false);
    // Comes last because it fills the table and may enable the save button, which the line before
    // turns off.
    if (shell.currentSound().loaded) checkCurrentSound();
}

CheckPromptsBox::~CheckPromptsBox() = default;

QTableWidget* CheckPromptsBox::table() const { return ui_->table; }
QLabel* CheckPromptsBox::summary() const { return ui_->summary; }

void CheckPromptsBox::checkCurrentSound() {
    const CurrentSound& sound = shell_.currentSound();
    if (!sound.loaded) {
        ui::showError(this, kCaption, kNoFileText);
        return;
    }
    WaitCursor wait;
    CollectingHost host;
    std::vector<Checked> checked;
    // A check that gives no result leaves the list empty, so show() clears the earlier rows and
    // reports what the host collected.
    if (auto r = checkSound(host, sound, limits_)) {
        PhoneChoice phone;
        // Keeps the format and rate of a phone sound, so that openRow() can later read the file
        // the same way.
        if (const auto f = phoneFormatOf(sound.info))
            phone = {*f, sound.info.format.nSamplesPerSec};
        checked.push_back({std::move(*r), phone});
    }
    show(std::move(checked), host.texts);
}

void CheckPromptsBox::checkDirectory(const QString& directory) {
    WaitCursor wait;
    std::vector<std::string> files;
    // A directory that cannot be opened gives an empty iteration instead of an exception, and so
    // ends in the "no files to check" message. Subdirectories are not entered.
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(ui::toPath(directory), ec))
        if (e.is_regular_file(ec)) files.push_back(e.path().string());
    // The file system lists entries in no set order; sorting makes the rows and the report come
    // out alike each time.
    std::sort(files.begin(), files.end());

    // Headerless prompts are read as the default input format says.
    const Settings& s = shell_.settings();
    PhoneChoice phone;
    // The setting is used only if its id lies in the range from kInLinear8 to kInOki; otherwise
    // the default format of PhoneChoice stands. The rate is tested on its own in the same way.
    if (const auto f = phoneFormatOfId(s.inputFormat);
        f && s.inputFormat >= ids::kInLinear8 && s.inputFormat <= ids::kInOki)
        phone.format = *f;
    if (isPhoneRate(s.inputRate)) phone.rate = s.inputRate;

    CollectingHost host;
    std::vector<Checked> checked;
    for (const std::string& file : files) {
        const OpenResult o = openSoundFile(file, [&] { return phone; });
        if (o.status != OpenStatus::Ok) {
            // A file that does not open costs only its own row: the reason is noted and the rest
            // are still checked.
            host.texts.push_back(file + ": " + openMessage(o.status));
            continue;
        }
        if (auto r = checkSound(host, o.sound, limits_))
            checked.push_back({std::move(*r), o.isPhone ? phone : PhoneChoice{}});
    }
    if (files.empty()) host.texts.push_back(ui::toPath(directory) + ": no files to check.");
    show(std::move(checked), host.texts);
}

void CheckPromptsBox::show(std::vector<Checked> checked, const std::vector<std::string>& failures) {
    reports_.clear();
    phones_.clear();
    for (Checked& c : checked) {
        reports_.push_back(std::move(c.report));
        phones_.push_back(c.phone);
    }
    fillTable();
    if (!failures.empty()) {
        std::string text;
        for (const std::string& f : failures) text += (text.empty() ? "" : "\r\n") + f;
        ui::showError(this, kCaption, text);
    }
}

void CheckPromptsBox::fillTable() {
    QTableWidget* t = ui_->table;
    // With sorting on, setting an item in the sorted column could move the row at once, and the
    // remaining cells would land in another row.
    t->setSortingEnabled(false);
    t->clearContents();
    t->setRowCount(static_cast<int>(reports_.size()));
    size_t failing = 0;
    for (size_t i = 0; i < reports_.size(); ++i) {
        const PromptReport& r = reports_[i];
        failing += r.verdict.pass() ? 0 : 1;
        const auto texts = checkRowTexts(r);
        for (size_t c = 0; c < texts.size(); ++c) {
            QString text = QString::fromStdString(texts[c]);
            if (c == 0) text = ui::fromPath(platform::fileNameOf(r.file));
            if (c + 1 == texts.size()) text = r.verdict.pass() ? "pass" : "FAIL";
            auto* item = new CheckItem(text);
            const bool isText = std::find(std::begin(kTextColumns), std::end(kTextColumns), c) !=
                                std::end(kTextColumns);
            // An empty text has no number to convert, and std::stod() would throw on it. Such a
            // cell gets no value and so sorts before the others.
            if (!isText && !texts[c].empty()) item->setData(kValueRole, std::stod(texts[c]));
            if (!isText) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            if (checkColumnFails(r, c)) item->setForeground(QColor(0xcc, 0, 0));
            item->setData(kReportRole, static_cast<int>(i));
            t->setItem(static_cast<int>(i), static_cast<int>(c), item);
        }
    }
    t->setSortingEnabled(true);
    t->resizeColumnsToContents();
    ui_->summary->setText(
        reports_.empty()
            ? QStringLiteral("No prompts checked.")
            : QStringLiteral("%1 prompts, %2 failing.").arg(reports_.size()).arg(failing));
    ui_->saveReport->setEnabled(!reports_.empty());
}

// Returns false, leaving the current sound as it is, if the row has no item or the file no longer
// opens.
bool CheckPromptsBox::openRow(int row) {
    const QTableWidgetItem* item = ui_->table->item(row, 0);
    if (item == nullptr) return false;
    const auto i = static_cast<size_t>(item->data(kReportRole).toInt());
    // The row may have moved, so the stored index picks the report, and phones_ at that index
    // answers with the format used in the check.
    const OpenResult o = openSoundFile(reports_[i].file, [&] { return phones_[i]; });
    if (o.status != OpenStatus::Ok) {
        ui::showError(this, ui::fromPath(reports_[i].file), openMessage(o.status));
        return false;
    }
    shell_.makeCurrent(o.sound);
    return true;
}

// Writes every report in the order checked, whatever way the table is sorted at the moment.
bool CheckPromptsBox::saveReport(const QString& path) {
    if (writeReportFile(ui::toPath(path), checkHtml(reports_, limits_))) return true;
    ui::showError(this, kCaption, ui::toPath(path) + ": the report could not be written.");
    return false;
}

// exec() blocks until the dialog is closed. The result is 0 even when prompts failed.
int runCheckPromptsBox(ShellContext& shell) {
    CheckPromptsBox box(shell);
    box.exec();
    return 0;
}

}  // namespace telvane
