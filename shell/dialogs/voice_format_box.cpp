/*
 * Asks how a phone file is coded and returns a format with a rate. Two button groups, keyed by
 * control id, hold the whole state: the constructor checks the preset buttons, toggles switch OK
 * on or off, and choice() translates the checked ids once the modal loop has ended.
 */
#include "shell/dialogs/voice_format_box.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QPushButton>
#include <QRadioButton>

#include "shell/dialogs/control_ids.h"
#include "sound/sound_format.h"
#include "ui_VoiceFormatBox.h"

namespace telvane {

VoiceFormatBox::VoiceFormatBox(QWidget* owner, const QString& fileTitle, int inputFormatId,
                               uint32_t inputRate)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      ui_(new Ui::VoiceFormatBox),
      formats_(new QButtonGroup(this)),
      rates_(new QButtonGroup(this)) {
    ui_->setupUi(this);
    setWindowTitle(QStringLiteral("Phone format : %1").arg(fileTitle));
    for (QRadioButton* b : ui_->formatGroup->findChildren<QRadioButton*>())
        formats_->addButton(b, ui::controlId(b));
    for (QRadioButton* b : ui_->rateGroup->findChildren<QRadioButton*>())
        rates_->addButton(b, ui::controlId(b));

    if (QAbstractButton* b = formats_->button(inputFormatId)) b->setChecked(true);
    if (const auto id = inputRateId(inputRate))
        if (QAbstractButton* b = rates_->button(*id)) b->setChecked(true);

    // A choice is needed for both: an [Input] value without a button leaves OK off until then.
    connect(formats_, &QButtonGroup::idToggled, this, [this] { updateOk(); });
    connect(rates_, &QButtonGroup::idToggled, this, [this] { updateOk(); });
    // accept() is the one way out, so the test made for enabling OK is repeated here before the
    // dialog may end.
    connect(ui_->okButton, &QPushButton::clicked, this, [this] {
        if (formats_->checkedId() >= 0 && rates_->checkedId() >= 0) accept();
    });
    // The presets were checked before the toggles were connected, so OK needs this first
    // evaluation.
    updateOk();
    adjustSize();
    setFixedSize(size());
}

VoiceFormatBox::~VoiceFormatBox() = default;

void VoiceFormatBox::updateOk() {
    ui_->okButton->setEnabled(formats_->checkedId() >= 0 && rates_->checkedId() >= 0);
}

// With nothing checked checkedId() is -1; a lookup that yields no value leaves that field as
// PhoneChoice initialises it.
PhoneChoice VoiceFormatBox::choice() const {
    PhoneChoice c;
    if (const auto f = phoneFormatOfId(formats_->checkedId())) c.format = *f;
    if (const auto r = rateOfId(rates_->checkedId())) c.rate = *r;
    return c;
}

QAbstractButton* VoiceFormatBox::button(int ctlId) const {
    if (ctlId == 1) return ui_->okButton;
    if (QAbstractButton* b = formats_->button(ctlId)) return b;
    return rates_->button(ctlId);
}

// QDialog sends Escape here, so the empty body keeps exec() running.
void VoiceFormatBox::reject() {}

void VoiceFormatBox::closeEvent(QCloseEvent* event) { event->ignore(); }

PhoneChoice askPhoneFormat(QWidget* owner, const QString& fileTitle, int inputFormatId,
                           uint32_t inputRate) {
    VoiceFormatBox box(owner, fileTitle, inputFormatId, inputRate);
    box.exec();
    return box.choice();
}

}  // namespace telvane
