#include "shell/dialogs/window_support.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QMessageBox>
#include <QScreen>
#include <QWidget>

#include "shell/commands.h"

static void initTelvaneQrc() { Q_INIT_RESOURCE(telvane); }

namespace telvane::ui {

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

void centreOnScreen(QWidget* window) {
    QScreen* screen =
        window->screen() != nullptr ? window->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QRect s = screen->geometry();
    const QSize size = window->isVisible() ? window->frameGeometry().size() : window->size();
    window->move(s.x() + (s.width() - size.width()) / 2, s.y() + (s.height() - size.height()) / 2);
}

namespace {

class DialogCentring : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            auto* dialog = qobject_cast<QDialog*>(watched);
            if (dialog != nullptr && dialog->isWindow()) centreOnScreen(dialog);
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
