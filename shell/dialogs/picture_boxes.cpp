#include "shell/dialogs/picture_boxes.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>

#include "platform/version.h"
#include "shell/dialogs/window_support.h"
#include "ui_AboutBox.h"
#include "ui_QuorvelBox.h"
#include "ui_SignonBox.h"

namespace telvane {

PictureBox::PictureBox(QWidget* owner, QSize size)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint) {
    ui::initResources();
    setFixedSize(size);
}

void PictureBox::mouseReleaseEvent(QMouseEvent* event) {
    // Only a release over the picture ends it: a press that wanders off and lets go elsewhere
    // leaves it up.
    if ((event->button() == Qt::LeftButton || event->button() == Qt::RightButton) &&
        rect().contains(event->position().toPoint())) {
        accept();
        return;
    }
    QDialog::mouseReleaseEvent(event);
}

AboutBox::AboutBox(QWidget* owner) : PictureBox(owner, {422, 262}), ui_(new Ui::AboutBox) {
    ui_->setupUi(this);
    setFixedSize(422, 262);
    // The build's version, in the picture's lower right corner.
    auto* version = new QLabel(QStringLiteral("Version %1").arg(QLatin1String(kVersion)), this);
    version->setObjectName(QStringLiteral("version"));
    version->adjustSize();
    version->move(width() - version->width() - 8, height() - version->height() - 6);
}
AboutBox::~AboutBox() = default;

QuorvelBox::QuorvelBox(QWidget* owner) : PictureBox(owner, {342, 222}), ui_(new Ui::QuorvelBox) {
    ui_->setupUi(this);
    setFixedSize(342, 222);
}
QuorvelBox::~QuorvelBox() = default;

SignonBox::SignonBox(QWidget* owner)
    // Above the others: a window manager would otherwise put the main window, maximised and
    // activated after it, on top of it.
    : QDialog(owner, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      ui_(new Ui::SignonBox) {
    ui::initResources();
    ui_->setupUi(this);
    setFixedSize(422, 262);
    // The main window stays the active one while the picture is up.
    setAttribute(Qt::WA_ShowWithoutActivating);
}
SignonBox::~SignonBox() = default;

void SignonBox::keyPressEvent(QKeyEvent* event) {
    event->accept();
    emit dismissed();
}

void SignonBox::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton) {
        emit dismissed();
        return;
    }
    QDialog::mousePressEvent(event);
}

}  // namespace telvane
