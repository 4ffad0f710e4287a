/*
 * Runs the modal dialogs that edit the program's settings, from directories and sound formats to
 * tones and devices. A constructor fills the controls from the Settings and then calls
 * connectButtons, which looks the buttons up by control id. OK and "Save as default" both go
 * through finish: validate may refuse and keep the dialog open, apply copies the controls into the
 * Settings, and the second button also writes them out. Directory checks work by changing the
 * process's current directory, so a successful OK can leave it moved. Path fields are filled by
 * showPath and read by pathIn to keep the exact bytes of a name.
 */
#include "shell/dialogs/settings_boxes.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <filesystem>
#include <initializer_list>
#include <system_error>

#include "shell/dialogs/control_ids.h"
#include "shell/dialogs/directory_chooser.h"
#include "shell/dialogs/help_window.h"
#include "shell/dialogs/path_text.h"
#include "shell/dialogs/window_support.h"
#include "sound/sound_format.h"
#include "telephony/dtmf.h"
#include "ui_BatchOptBox.h"
#include "ui_ConvertOptBox.h"
#include "ui_DefDirBox.h"
#include "ui_DefGroupBox.h"
#include "ui_DefPromptBox.h"
#include "ui_InputOptBox.h"
#include "ui_TonesBox.h"
#include "ui_WaveDevBox.h"

namespace telvane {
namespace {

// Stands for an absent choice, both as an entry of the device lists and as the stored device name.
constexpr const char* kNone = "[None]";

// These two convert as UTF-8 and serve plain texts; paths go through showPath and pathIn instead.
QString qs(const std::string& s) { return QString::fromStdString(s); }
std::string ss(const QString& s) { return s.toStdString(); }

// The field's text, or `fallback` when it is empty.
std::string textOr(const QLineEdit* field, const std::string& fallback) {
    return field->text().isEmpty() ? fallback : ss(field->text());
}

// The same for a field that showPath filled.
std::string pathOr(const QLineEdit* field, const std::string& fallback) {
    return field->text().isEmpty() ? fallback : ui::pathIn(field);
}

// A field read as an unsigned 16-bit number; nullopt for anything else (empty, letters, a sign,
// more than 65535). Blanks around the digits are allowed.
std::optional<uint16_t> readUnsigned16(const QLineEdit* field) {
    const QString t = field->text().trimmed();
    if (t.isEmpty()) return std::nullopt;
    // Leading zeros count for nothing ("000150" is 150): the value, not the length, decides.
    uint32_t v = 0;
    for (const QChar c : t) {
        // Only the ASCII digits count; QChar's own digit test would let digits of other scripts
        // through and spoil the subtraction below.
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
        v = v * 10 + static_cast<uint32_t>(c.unicode() - '0');
        // Tested after each digit, so v never exceeds 65535 * 10 + 9 = 655359 and cannot overflow
        // 32 bits however long the text is. "70000" is refused at its last digit.
        if (v > 0xFFFF) return std::nullopt;
    }
    return static_cast<uint16_t>(v);
}

// The radio buttons of a group box, by control id.
QButtonGroup* groupOf(QWidget* box, QObject* owner) {
    // The group's ids are the control ids, so checkedId() can be compared with the id constants
    // directly. The owner deletes the group.
    auto* group = new QButtonGroup(owner);
    for (QRadioButton* b : box->findChildren<QRadioButton*>())
        group->addButton(b, ui::controlId(b));
    return group;
}

void check(QButtonGroup* group, int id) {
    // An id without a button changes nothing, which can leave the group with no button checked.
    // setChecked does not emit idClicked, so the click handlers stay out of it.
    if (QAbstractButton* b = group->button(id)) b->setChecked(true);
}

// Settings dialogs are small and keep their size; path fields get room to show a path.
void fitToContents(QDialog* box, int minWidth = 0) {
    // The natural size is taken first and then only widened: a box 380 wide with a minimum of 460
    // becomes 460, one 500 wide stays 500.
    box->adjustSize();
    box->setFixedSize(qMax(box->width(), minWidth), box->height());
}

constexpr int kPathBoxWidth = 460;

}  // namespace

bool checkDirectoryEntry(QWidget* owner, const QString& entry) {
    // The entry is tested by moving the current directory into it, and on success the directory
    // stays moved. An empty entry passes without a move.
    if (entry.isEmpty() || QDir::setCurrent(entry)) return true;
    ui::showError(owner, entry, kBadDirectoryText);
    return false;
}

namespace {

// `entry` taken from `start`, without ".", ".." and doubled or trailing separators.
std::string absoluteFrom(const std::filesystem::path& start, const std::string& entry) {
    // From "/home/u" the entry "../data//in/" gives "/home/data/in/", and the next line drops the
    // last separator. It works on the text alone, so the path need not exist.
    std::string clean = (start / entry).lexically_normal().string();
    // The size test keeps the root directory "/" whole.
    if (clean.size() > 1 && clean.back() == '/') clean.pop_back();
    return clean;
}

// An empty path does not count as relative, so an empty field is never turned into the start
// directory.
bool isRelative(const std::string& path) { return !path.empty() && path.front() != '/'; }

// The directory check of a dialog's fields, in order. The check moves the current directory into
// each entry: a relative entry is taken from where the current directory was when OK was pressed
// (not from the field checked before it), and is kept as the absolute path it named, which goes
// on naming that directory wherever the current directory is later. So are the dialog's file
// path fields (`files`, which are not checked). All of it works on the entries' bytes, so that a
// name which is not valid UTF-8 is checked and kept as it is.
bool checkDirectoryFields(QWidget* owner, std::initializer_list<QLineEdit*> fields,
                          std::initializer_list<QLineEdit*> files = {}) {
    std::error_code error;
    const std::filesystem::path start = std::filesystem::current_path(error);
    // These fields are rewritten before any directory is checked and stay absolute even when a
    // directory is then refused.
    for (QLineEdit* field : files) {
        const std::string path = ui::pathIn(field);
        if (isRelative(path)) ui::showPath(field, absoluteFrom(start, path));
    }
    for (QLineEdit* field : fields) {
        const std::string entry = ui::pathIn(field);
        // Passes unchecked; apply decides what an empty field stands for.
        if (entry.empty()) continue;
        const bool relative = isRelative(entry);
        const std::string directory = relative ? absoluteFrom(start, entry) : entry;
        // This overload reports through error instead of throwing, whether the path is missing, is
        // a file or may not be entered.
        std::filesystem::current_path(directory, error);
        if (error) {
            // A refused OK leaves the current directory where it was, for the next try.
            std::filesystem::current_path(start, error);
            // The field still shows what was typed, because it is rewritten only after its check
            // succeeds.
            ui::showError(owner, field->text(), kBadDirectoryText);
            return false;
        }
        // An absolute entry is left as typed; only a relative one is replaced.
        if (relative) ui::showPath(field, directory);
    }
    return true;
}

}  // namespace

// Gives an empty string when cancelled, which the callers take as "leave the field alone".
QString chooseFileAt(QWidget* owner, const QString& title, const QString& current) {
    const QFileInfo info(current);
    // Starts in the directory of the current file, or in the process's current directory when
    // there is none.
    QFileDialog dialog(owner, title, current.isEmpty() ? QDir::currentPath() : info.absolutePath());
    dialog.setObjectName(QStringLiteral("FileChooser"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // AnyFile also accepts a name that does not exist yet, such as a log still to be written.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilter(QStringLiteral("All files (*)"));
    if (!current.isEmpty()) dialog.selectFile(info.fileName());
    if (dialog.exec() != QDialog::Accepted) return {};
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return {};
    return QDir::toNativeSeparators(QDir::cleanPath(chosen.first()));
}

// ---------------------------------------------------------------------------------------------

SettingsBox::SettingsBox(QWidget* owner, Settings& settings, const char* resource, int helpContext)
    : QDialog(owner), settings_(settings), resource_(resource), helpContext_(helpContext) {
    // The same name is later given to saveDialogKeys, so it selects what "Save as default" writes
    // as well as naming the widget.
    setObjectName(QString::fromLatin1(resource));
}

SettingsBox::~SettingsBox() = default;

QWidget* SettingsBox::control(int ctlId) const { return ui::findControl(this, ctlId); }

QAbstractButton* SettingsBox::button(int ctlId) const {
    return ui::findControl<QAbstractButton>(this, ctlId);
}

QLineEdit* SettingsBox::edit(int ctlId) const { return ui::findControl<QLineEdit>(this, ctlId); }

// Called from the derived constructors after setupUi; in the base constructor the buttons would
// not exist yet.
void SettingsBox::connectButtons() {
    connect(button(ctl::kOk), &QAbstractButton::clicked, this, [this] { finish(false); });
    connect(button(ctl::kSaveAsDefault), &QAbstractButton::clicked, this, [this] { finish(true); });
    connect(button(ctl::kCancel), &QAbstractButton::clicked, this, &QDialog::reject);
    connect(button(ctl::kHelp), &QAbstractButton::clicked, this,
            [this] { help::showContext(helpContext_); });
}

void SettingsBox::finish(bool save) {
    // Nothing has reached the settings at this point, so a refusal leaves them unchanged and the
    // dialog open for correction.
    if (!validate()) return;
    apply(settings_);
    // The settings are applied either way; a file that cannot take them is said so, not hidden.
    if (save && !saveDialogKeys(settings_, resource_))
        ui::showError(this, windowTitle(), kDefaultsNotSavedText + settings_.iniPath);
    accept();
}

// --- Directories -----------------------------------------------------------------------------

DefDirBox::DefDirBox(QWidget* owner, Settings& settings)
    : SettingsBox(owner, settings, "DefDirBox", 1085), ui_(new Ui::DefDirBox) {
    ui_->setupUi(this);
    ui::showPath(ui_->waveEdit, settings.waveDirectory);
    ui::showPath(ui_->phoneEdit, settings.phoneDirectory);
    ui_->extensionEdit->setText(qs(settings.phoneExtensions));

    // "Save on exit" means something only while the directory follows changes.
    auto pair = [this](QCheckBox* follow, QCheckBox* save, bool following, bool saving) {
        follow->setChecked(following);
        // A stored save flag without its follow flag shows unchecked and disabled, and apply then
        // stores it as false.
        save->setChecked(following && saving);
        save->setEnabled(following);
        // clicked comes from the user only, so the setChecked calls above do not run this handler.
        connect(follow, &QCheckBox::clicked, this, [save](bool on) {
            // Cleared as well as disabled, so switching the follow box on again starts with saving
            // off.
            if (!on) save->setChecked(false);
            save->setEnabled(on);
        });
    };
    pair(ui_->waveFollow, ui_->waveSave, settings.changeWave, settings.saveWave);
    pair(ui_->phoneFollow, ui_->phoneSave, settings.changePhone, settings.savePhone);

    auto browse = [this](QPushButton* b, const QString& title, QLineEdit* field) {
        // The title and field are captured by value because the slot runs long after this
        // constructor has returned.
        connect(b, &QPushButton::clicked, this, [this, title, field] {
            const QString dir = chooseDirectory(this, title, QString());
            // Plain setText leaves the bytes remembered by showPath in place, but pathIn uses them
            // only while the text equals the one shown then; a newly chosen directory is encoded
            // from its text.
            if (!dir.isEmpty()) field->setText(dir);
        });
    };
    browse(ui_->waveBrowse, QStringLiteral("Wave files directory"), ui_->waveEdit);
    browse(ui_->phoneBrowse, QStringLiteral("Phone files directory"), ui_->phoneEdit);
    connectButtons();
    fitToContents(this, kPathBoxWidth);
}

DefDirBox::~DefDirBox() = default;

// After a successful check the current directory is the last field that was not empty: the phone
// directory if given, else the wave directory.
bool DefDirBox::validate() { return checkDirectoryFields(this, {ui_->waveEdit, ui_->phoneEdit}); }

void DefDirBox::apply(Settings& s) {
    // Empty fields are stored as the program's directory, and an empty extension list as "vox".
    s.waveDirectory = pathOr(ui_->waveEdit, s.programDirectory);
    s.phoneDirectory = pathOr(ui_->phoneEdit, s.programDirectory);
    s.phoneExtensions = textOr(ui_->extensionEdit, "vox");
    s.changeWave = ui_->waveFollow->isChecked();
    s.changePhone = ui_->phoneFollow->isChecked();
    // Repeats the rule of the check boxes, so saving is never stored without following.
    s.saveWave = s.changeWave && ui_->waveSave->isChecked();
    s.savePhone = s.changePhone && ui_->phoneSave->isChecked();
}

// --- Batch conversion defaults ---------------------------------------------------------------

BatchOptBox::BatchOptBox(QWidget* owner, Settings& settings)
    : SettingsBox(owner, settings, "BatchOptBox", 1070), ui_(new Ui::BatchOptBox) {
    ui_->setupUi(this);
    ui::showPath(ui_->fromEdit, settings.batchFrom);
    ui::showPath(ui_->toEdit, settings.batchTo);
    ui::showPath(ui_->logEdit, settings.batchLog);

    // The choosers start from the settings, whatever the fields hold meanwhile.
    connect(ui_->fromBrowse, &QPushButton::clicked, this, [this] {
        const QString dir = chooseDirectory(this, QStringLiteral("Convert from directory"),
                                            ui::fromPath(settings_.batchFrom));
        if (!dir.isEmpty()) ui_->fromEdit->setText(dir);
    });
    connect(ui_->toBrowse, &QPushButton::clicked, this, [this] {
        const QString dir = chooseDirectory(this, QStringLiteral("Convert to directory"),
                                            ui::fromPath(settings_.batchTo));
        if (!dir.isEmpty()) ui_->toEdit->setText(dir);
    });
    connect(ui_->logBrowse, &QPushButton::clicked, this, [this] {
        const QString file = chooseFileAt(this, QStringLiteral("Conversion log file"),
                                          ui::fromPath(settings_.batchLog));
        if (!file.isEmpty()) ui_->logEdit->setText(file);
    });
    connectButtons();
    fitToContents(this, kPathBoxWidth);
}

BatchOptBox::~BatchOptBox() = default;

bool BatchOptBox::validate() {
    // The log is only made absolute, not checked: "logs/run.log" typed while in "/home/u" is kept
    // as "/home/u/logs/run.log", whether or not it exists.
    return checkDirectoryFields(this, {ui_->fromEdit, ui_->toEdit}, {ui_->logEdit});
}

void BatchOptBox::apply(Settings& s) {
    s.batchFrom = pathOr(ui_->fromEdit, s.programDirectory);
    s.batchTo = pathOr(ui_->toEdit, s.programDirectory);
    // Without an entry the log goes into the program's directory under a fixed name.
    s.batchLog = pathOr(ui_->logEdit, s.programDirectory + "/telvanebatch.log");
}

// --- Default output format -------------------------------------------------------------------

ConvertOptBox::ConvertOptBox(QWidget* owner, Settings& settings)
    : SettingsBox(owner, settings, "ConvertOptBox", 1123), ui_(new Ui::ConvertOptBox) {
    ui_->setupUi(this);
    formats_ = groupOf(ui_->formatGroup, this);
    rates_ = groupOf(ui_->rateGroup, this);

    // Needs rates_, so it comes after the groups are made. It only enables and disables buttons;
    // which rate is checked is set separately below.
    enableRatesOf(settings.convertFormat);
    check(formats_, settings.convertFormat);
    // A high rate beside a phone format (a hand edit) shows on its disabled button.
    if (const auto id = outputRateId(settings.convertRate)) check(rates_, *id);

    connect(formats_, &QButtonGroup::idClicked, this, [this](int id) {
        // A rate the format does not take gives way to the first one it takes (6000 Hz for a
        // phone file).
        const auto rate = rateOfId(rates_->checkedId());
        // A rate the new format also takes stays as it is, so going back and forth between such
        // formats does not lose it.
        if (rate && !outputRateOffered(id, *rate)) {
            // The order matters: the first of these that the format takes is checked, and the loop
            // ends there.
            for (int r : {ids::kOut6000, ids::kOut8000, ids::kOut16000})
                if (outputRateOffered(id, *rateOfId(r))) {
                    check(rates_, r);
                    break;
                }
        }
        enableRatesOf(id);
    });
    connectButtons();
    fitToContents(this);
}

ConvertOptBox::~ConvertOptBox() = default;

void ConvertOptBox::enableRatesOf(int format) {
    // A format without a button (a hand edit) offers what a phone file takes.
    if (!isOutputFormatId(format)) format = ids::kOutOki;
    // Leaves the checked button checked even when it becomes disabled, which is why the click
    // handler replaces the rate before calling this.
    for (QAbstractButton* b : rates_->buttons())
        b->setEnabled(outputRateOffered(format, rateOfId(rates_->id(b)).value_or(0)));
}

void ConvertOptBox::apply(Settings& s) {
    // checkedId() is -1 when no button is checked, so a stored format that has no button survives
    // OK.
    if (formats_->checkedId() >= 0) s.convertFormat = static_cast<int16_t>(formats_->checkedId());
    if (const auto rate = rateOfId(rates_->checkedId())) s.convertRate = *rate;
}

// --- Default input format --------------------------------------------------------------------

InputOptBox::InputOptBox(QWidget* owner, Settings& settings)
    : SettingsBox(owner, settings, "InputOptBox", 1108), ui_(new Ui::InputOptBox) {
    ui_->setupUi(this);
    formats_ = groupOf(ui_->formatGroup, this);
    rates_ = groupOf(ui_->rateGroup, this);
    check(formats_, settings.inputFormat);
    // A rate without a button leaves the group unchecked. All rates stay enabled here, since this
    // dialog does not tie them to the format.
    if (const auto id = inputRateId(settings.inputRate)) check(rates_, *id);
    connectButtons();
    fitToContents(this);
}

InputOptBox::~InputOptBox() = default;

void InputOptBox::apply(Settings& s) {
    // As in the output dialog, a group with nothing checked leaves the stored value alone.
    if (formats_->checkedId() >= 0) s.inputFormat = static_cast<int16_t>(formats_->checkedId());
    if (const auto rate = rateOfId(rates_->checkedId())) s.inputRate = *rate;
}

// --- Miscellaneous parameters ----------------------------------------------------------------

namespace {

// The eight fields; the 32-bit settings show and take their low 16 bits.
struct ToneField {
    int id;
    // In each row of the table exactly one of the two member pointers is set; the null one tells
    // the loops which type the setting has.
    uint32_t Settings::*u32;
    int16_t Settings::*i16;
};
// Named because validate needs this field by itself.
constexpr int kToneAmplitudeId = 1104;
// Both the constructor and apply walk this table, so a row added here is shown and stored without
// further code.
constexpr ToneField kToneFields[] = {
    {1103, &Settings::dtmfToneLength, nullptr},
    {kToneAmplitudeId, nullptr, &Settings::dtmfToneAmplitude},
    {1105, &Settings::dtmfInterLength, nullptr},
    {1106, &Settings::dtmfSilenceLength, nullptr},
    {1107, &Settings::headerLength, nullptr},
    {1108, &Settings::trailerLength, nullptr},
    {1109, nullptr, &Settings::silenceThreshold},
    {1110, nullptr, &Settings::volumeNorm},
};

}  // namespace

TonesBox::TonesBox(QWidget* owner, Settings& settings)
    : SettingsBox(owner, settings, "TonesBox", 1117), ui_(new Ui::TonesBox) {
    ui_->setupUi(this);
    for (const ToneField& f : kToneFields) {
        // A 32-bit 70000 shows as 70000 - 65536 = 4464. A signed setting of -1 shows as 65535,
        // which apply turns back into -1.
        const uint16_t shown = f.u32 != nullptr ? static_cast<uint16_t>(settings.*f.u32 & 0xFFFF)
                                                : static_cast<uint16_t>(settings.*f.i16);
        edit(f.id)->setText(QString::number(shown));
    }
    connectButtons();
    fitToContents(this);
}

TonesBox::~TonesBox() = default;

bool TonesBox::validate() {
    QLineEdit* amplitude = edit(kToneAmplitudeId);
    // An amplitude that cannot be read is tested as 0, the value apply would store for it. The
    // other fields are not checked.
    if (dtmfAmplitudeInRange(readUnsigned16(amplitude).value_or(0))) return true;
    ui::showError(this, windowTitle(), kDtmfAmplitudeText);
    // With the text selected, the next key typed replaces the refused value.
    amplitude->setFocus();
    amplitude->selectAll();
    return false;
}

void TonesBox::apply(Settings& s) {
    for (const ToneField& f : kToneFields) {
        // An empty field, "-5" or "70000" cannot be read and is stored as 0.
        const uint16_t v = readUnsigned16(edit(f.id)).value_or(0);
        if (f.u32 != nullptr)
            s.*f.u32 = v;
        else
            s.*f.i16 = static_cast<int16_t>(v);
    }
}

// --- Prompter parameters ---------------------------------------------------------------------

namespace {

// Read in both directions: from the stored rate to its button when the dialog opens, and from a
// clicked button to the pending rate.
constexpr std::pair<int, uint16_t> kPromptRates[] = {
    {1024, 44100}, {1025, 22050}, {1026, 11025}, {1027, 8117},
    {1028, 8000},  {1029, 6053},  {1030, 6000},
};
// The button checked when the stored rate is not in the table.
constexpr int kPromptRate6000 = 1030;
constexpr int kPrompt8Bits = 1031;
constexpr int kPrompt16Bits = 1032;

// An empty entry is saved as "[None]"; read back, it is the empty entry again, so that the
// directory check does not refuse what the dialog itself wrote.
std::string promptEntry(const std::string& value) { return value == kNone ? std::string() : value; }

}  // namespace

DefPromptBox::DefPromptBox(QWidget* owner, Settings& settings)
    : SettingsBox(owner, settings, "DefPromptBox", 1133),
      ui_(new Ui::DefPromptBox),
      rate_(settings.promptRate),
      resolution_(settings.promptRes) {
    ui_->setupUi(this);
    ui::showPath(ui_->directoryEdit, promptEntry(settings.promptDirectory));
    ui::showPath(ui_->scriptEdit, promptEntry(settings.promptText));

    QButtonGroup* rates = groupOf(ui_->rateGroup, this);
    QButtonGroup* bits = groupOf(ui_->resolutionGroup, this);
    int rateId = kPromptRate6000;
    for (const auto& [id, rate] : kPromptRates)
        if (rate == settings.promptRate) rateId = id;
    check(rates, rateId);
    // Anything but 8 shows as 16 bits, while resolution_ keeps the stored value until a button is
    // clicked.
    check(bits, settings.promptRes == 8 ? kPrompt8Bits : kPrompt16Bits);
    // Only a click changes what is pending: a rate without a button survives OK.
    connect(rates, &QButtonGroup::idClicked, this, [this](int id) {
        // With a stored rate of 9000 the 6000 button is checked at the start and OK keeps 9000;
        // clicking that button, though already checked, makes it 6000.
        for (const auto& [buttonId, rate] : kPromptRates)
            if (buttonId == id) rate_ = rate;
    });
    connect(bits, &QButtonGroup::idClicked, this,
            [this](int id) { resolution_ = id == kPrompt8Bits ? 8 : 16; });

    connect(ui_->directoryBrowse, &QPushButton::clicked, this, [this] {
        const QString dir = chooseDirectory(this, QStringLiteral("Save to directory"),
                                            ui::fromPath(promptEntry(settings_.promptDirectory)));
        if (!dir.isEmpty()) ui_->directoryEdit->setText(dir);
    });
    connect(ui_->scriptBrowse, &QPushButton::clicked, this, [this] {
        const QString file = chooseFileAt(this, QStringLiteral("Default prompt file"),
                                          ui::fromPath(promptEntry(settings_.promptText)));
        if (!file.isEmpty()) ui_->scriptEdit->setText(file);
    });
    connectButtons();
    fitToContents(this, kPathBoxWidth);
}

DefPromptBox::~DefPromptBox() = default;

bool DefPromptBox::validate() {
    // The script file is made absolute but need not exist; only the directory is checked.
    return checkDirectoryFields(this, {ui_->directoryEdit}, {ui_->scriptEdit});
}

void DefPromptBox::apply(Settings& s) {
    // Empty entries stay empty here, where the directory, batch and group dialogs put in the
    // program's directory.
    s.promptDirectory = ui::pathIn(ui_->directoryEdit);
    s.promptText = ui::pathIn(ui_->scriptEdit);
    s.promptRate = rate_;
    s.promptRes = resolution_;
}

// --- Group/Ungroup defaults ------------------------------------------------------------------

DefGroupBox::DefGroupBox(QWidget* owner, Settings& settings)
    : SettingsBox(owner, settings, "DefGroupBox", 1100), ui_(new Ui::DefGroupBox) {
    ui_->setupUi(this);
    ui::showPath(ui_->directoryEdit, settings.indexedDirectory);
    ui_->extensionEdit->setText(qs(settings.indexedExtension));
    ui_->countEdit->setText(QString::number(settings.indexNr));
    rates_ = groupOf(ui_->rateGroup, this);
    // A rate that none of the buttons has, such as 11025, shows as 6053, and OK then stores 6053.
    // The prompter dialog differs: it keeps such a rate until a click.
    const int rateId = settings.indexRate == 6000   ? ids::kOut6000
                       : settings.indexRate == 8117 ? ids::kOut8117
                       : settings.indexRate == 8000 ? ids::kOut8000
                                                    : ids::kOut6053;
    check(rates_, rateId);
    connect(ui_->directoryBrowse, &QPushButton::clicked, this, [this] {
        browseDirectoryInto(this, QStringLiteral("Save indexed to"), ui_->directoryEdit);
    });
    connectButtons();
    fitToContents(this, kPathBoxWidth);
}

DefGroupBox::~DefGroupBox() = default;

void DefGroupBox::apply(Settings& s) {
    s.indexedDirectory = pathOr(ui_->directoryEdit, s.programDirectory);
    s.indexedExtension = textOr(ui_->extensionEdit, "vap");
    const uint16_t count = readUnsigned16(ui_->countEdit).value_or(0);
    // An empty, unreadable or zero count is stored as 512.
    s.indexNr = count == 0 ? 512 : count;
    const int id = rates_->checkedId();
    s.indexRate = id == ids::kOut6000   ? 6000
                  : id == ids::kOut8117 ? 8117
                  : id == ids::kOut8000 ? 8000
                                        : 6053;
}

// --- Sound devices ---------------------------------------------------------------------------

namespace {

// Devices in order, then "[None]", then the mapper when there is one.
void fillDevices(QComboBox* list, const std::vector<std::string>& names, const DeviceChoice& choice,
                 bool mapper) {
    for (const std::string& n : names) list->addItem(qs(n));
    list->addItem(QString::fromLatin1(kNone));
    if (mapper) list->addItem(QStringLiteral("Sound Mapper"));
    const int n = static_cast<int>(names.size());
    // With two devices, positions 0 and 1 are the devices, 2 is "[None]" and 3 the mapper if
    // present. "[None]" is the fallback, also for a stored -1 when there is no mapper and for an
    // index past the end.
    int entry = n;
    if (choice.index >= 0 && choice.index < n)
        entry = choice.index;
    else if (choice.index == -1 && mapper)
        entry = n + 1;
    list->setCurrentIndex(entry);
}

// The reverse of fillDevices, so both must agree on the order of entries. It sets the device
// choice and the name stored for it together; without any devices both keep their old values.
void takeDevice(const QComboBox* list, const std::vector<std::string>& names,
                const std::string& mapperName, DeviceChoice& choice, std::string& key) {
    const int n = static_cast<int>(names.size());
    if (n == 0) return;  // nothing to choose: the list's selection means nothing
    const int s = list->currentIndex();
    // No selection counts as "[None]". The index stored is the device count, 2 for two devices,
    // which fillDevices maps back to "[None]".
    if (s == n || s < 0) {
        choice.index = static_cast<int16_t>(n);
        choice.present = false;
        key = kNone;
    } else if (s == n + 1) {
        // -1 means the mapper, and fillDevices looks for the same number.
        choice.index = -1;
        choice.present = true;
        key = mapperName;
    } else {
        choice.index = static_cast<int16_t>(s);
        choice.present = true;
        key = names[static_cast<size_t>(s)];
    }
}

}  // namespace

WaveDevBox::WaveDevBox(QWidget* owner, Settings& settings, WaveDeviceNames devices)
    : SettingsBox(owner, settings, "WaveDevBox", 1147),
      ui_(new Ui::WaveDevBox),
      devices_(std::move(devices)) {
    ui_->setupUi(this);
    // The box keeps its own copy of the names: apply turns list positions back into names through
    // the same vectors, so they must not change in between.
    fillDevices(ui_->recordList, devices_.inputs, settings.recordDevice,
                settings.waveMapperPresent);
    fillDevices(ui_->playbackList, devices_.outputs, settings.playbackDevice,
                settings.waveMapperPresent);
    connectButtons();
    fitToContents(this, 320);
}

WaveDevBox::~WaveDevBox() = default;

QComboBox* WaveDevBox::recordList() const { return ui_->recordList; }
QComboBox* WaveDevBox::playbackList() const { return ui_->playbackList; }

void WaveDevBox::apply(Settings& s) {
    takeDevice(ui_->recordList, devices_.inputs, devices_.inputMapper, s.recordDevice, s.deviceIn);
    takeDevice(ui_->playbackList, devices_.outputs, devices_.outputMapper, s.playbackDevice,
               s.deviceOut);
}

// --- Entries ---------------------------------------------------------------------------------

namespace {

// The box lives on the stack for one modal run, and on OK finish has applied the settings before
// exec returns. The result is 1 after Cancel too, so it does not tell whether anything changed.
template <typename Box>
int runBox(ShellContext& shell) {
    Box box(shell.mainWindow(), shell.settings());
    box.exec();
    return 1;
}

}  // namespace

int runDirectoriesBox(ShellContext& shell) { return runBox<DefDirBox>(shell); }
int runBatchDefaultsBox(ShellContext& shell) { return runBox<BatchOptBox>(shell); }
int runOutputFormatBox(ShellContext& shell) { return runBox<ConvertOptBox>(shell); }
int runInputFormatBox(ShellContext& shell) { return runBox<InputOptBox>(shell); }
int runMiscellaneousBox(ShellContext& shell) { return runBox<TonesBox>(shell); }
int runPrompterDefaultsBox(ShellContext& shell) { return runBox<DefPromptBox>(shell); }
int runGroupDefaultsBox(ShellContext& shell) { return runBox<DefGroupBox>(shell); }

int runSoundDevicesBox(ShellContext& shell) { return runWaveDevBox(shell, WaveDeviceNames{}); }

// Does the same as runBox, which cannot be used here because this constructor also takes the
// device names.
int runWaveDevBox(ShellContext& shell, const WaveDeviceNames& devices) {
    WaveDevBox box(shell.mainWindow(), shell.settings(), devices);
    box.exec();
    return 1;
}

}  // namespace telvane
