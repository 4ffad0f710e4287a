#pragma once
// "VoiceFormatBox": how a headerless phone file is coded. It ends only through OK.

#include <QDialog>
#include <memory>

#include "sound/open_sound.h"

class QAbstractButton;
class QButtonGroup;

namespace Ui {
class VoiceFormatBox;
}

namespace telvane {

class VoiceFormatBox : public QDialog {
    Q_OBJECT
  public:
    // Starts with the buttons of [Input] Format and Rate; a value without a button selects none.
    VoiceFormatBox(QWidget* owner, const QString& fileTitle, int inputFormatId, uint32_t inputRate);
    ~VoiceFormatBox() override;

    // The choice on OK.
    PhoneChoice choice() const;
    // The button with that control id, nullptr if none.
    QAbstractButton* button(int ctlId) const;

  public slots:
    // Escape and the window's close do nothing: the dialog ends only through OK.
    void reject() override;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void updateOk();

    std::unique_ptr<Ui::VoiceFormatBox> ui_;
    QButtonGroup* formats_;
    QButtonGroup* rates_;
};

// Runs the dialog for a file and gives its choice.
PhoneChoice askPhoneFormat(QWidget* owner, const QString& fileTitle, int inputFormatId,
                           uint32_t inputRate);

}  // namespace telvane
