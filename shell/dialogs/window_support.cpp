#include "shell/dialogs/window_support.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFileDialog>
#include <QFontMetrics>
#include <QMessageBox>
#include <QScreen>
#include <QWidget>
#include <algorithm>

#include "shell/commands.h"

static void initTelvaneQrc() { Q_INIT_RESOURCE(telvane); }

namespace telvane::ui {

// What the buttons and the icon of a title bar take of its width.
constexpr int kTitleButtonsRoom = 96;

QString displayText(const std::string& text) {
    QString s = QString::fromStdString(text);
    s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return s;
}

void showError(QWidget* owner, const QString& caption, const std::string& text) {
    QApplication::beep();
    QMessageBox box(QMessageBox::Critical, caption, displayText(text), QMessageBox::Ok, owner);
    box.exec();
}

bool askYesNo(QWidget* owner, const QString& caption, const std::string& text) {
    QMessageBox box(QMessageBox::Question, caption, displayText(text),
                    QMessageBox::Yes | QMessageBox::No, owner);
    return box.exec() == QMessageBox::Yes;
}

void showNotAvailable(QWidget* owner, const QString& caption) {
    QMessageBox box(QMessageBox::Information, caption, QString::fromLatin1(kNotAvailableText),
                    QMessageBox::Ok, owner);
    box.exec();
}

void markPictureButton(QAbstractButton* button) {
    button->setToolTip(button->text());
    button->setProperty("pictureFace", true);
}

QString fitCaption(const QWidget* window, const QString& caption) {
    const QScreen* screen =
        window->screen() != nullptr ? window->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) return caption;
    // A message box widens to its caption; any other window keeps its width, less the buttons of
    // the title bar.
    int room = screen->availableGeometry().width() / 2;
    if (qobject_cast<const QMessageBox*>(window) == nullptr)
        room = std::min(room, std::max(window->width() - kTitleButtonsRoom, kTitleButtonsRoom));
    const QFontMetrics metrics(QApplication::font("QMdiSubWindowTitleBar"));
    return metrics.elidedText(caption, Qt::ElideMiddle, room);
}

void centreOnScreen(QWidget* window) {
    QScreen* screen =
        window->screen() != nullptr ? window->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QRect s = screen->geometry();
    const QSize size = window->isVisible() ? window->frameGeometry().size() : window->size();
    window->move(s.x() + (s.width() - size.width()) / 2, s.y() + (s.height() - size.height()) / 2);
}

namespace {

// File names in the file dialogs' lists keep both ends: the extension tells one from another.
void elideFileNames(QDialog* dialog) {
    if (qobject_cast<QFileDialog*>(dialog) == nullptr) return;
    for (QAbstractItemView* view : dialog->findChildren<QAbstractItemView*>())
        view->setTextElideMode(Qt::ElideMiddle);
}

class DialogCentring : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            auto* dialog = qobject_cast<QDialog*>(watched);
            if (dialog != nullptr && dialog->isWindow()) {
                // A message box grows to its caption: a long path must not carry it off screen.
                const QString title = fitCaption(dialog, dialog->windowTitle());
                if (title != dialog->windowTitle()) dialog->setWindowTitle(title);
                elideFileNames(dialog);
                centreOnScreen(dialog);
            }
        }
        return false;
    }
};

}  // namespace

void installDialogCentring(QApplication& app) {
    static DialogCentring* filter = nullptr;
    if (filter != nullptr) return;
    filter = new DialogCentring(&app);
    app.installEventFilter(filter);
}

void initResources() {
    static bool done = false;
    if (done) return;
    initTelvaneQrc();
    done = true;
}

}  // namespace telvane::ui
