/*
 * Shows message boxes, fits captions, places windows and gives dialogs their common behaviour. One
 * event filter on the application prepares each top-level dialog as it is shown and passes key
 * presses to a helper that corrects where Tab lands among radio buttons. That helper acts on the
 * focus change following the key, so the key must be recorded first. A separate scope object
 * disables a dialog's controls and restores them when it ends.
 */
#include "shell/dialogs/window_support.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QButtonGroup>
#include <QDialog>
#include <QEvent>
#include <QFileDialog>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMessageBox>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QWidget>
#include <algorithm>

#include "commands/commands.h"
#include "shell/dialogs/control_ids.h"

// Q_INIT_RESOURCE declares an external function, so it has to be used outside any namespace;
// inside one the name would not link.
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

void showSummary(QWidget* owner, const QString& caption, const std::string& text,
                 bool nothingMade) {
    if (nothingMade) QApplication::beep();
    QMessageBox box(nothingMade ? QMessageBox::Warning : QMessageBox::Information, caption,
                    displayText(text), QMessageBox::Ok, owner);
    box.setObjectName(QStringLiteral("SummaryBox"));
    box.exec();
}

void showNotAvailable(QWidget* owner, const QString& caption) {
    QMessageBox box(QMessageBox::Information, caption, QString::fromLatin1(kNotAvailableText),
                    QMessageBox::Ok, owner);
    box.exec();
}

// The tooltip takes the text the button has at this moment, so the text must be set before the
// call.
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
    // On a screen 1920 wide the limit is 960. A window 500 wide leaves 500 - 96 = 404, and one 150
    // wide gets 96 rather than 54, so the room never shrinks to nothing.
    if (qobject_cast<const QMessageBox*>(window) == nullptr)
        room = std::min(room, std::max(window->width() - kTitleButtonsRoom, kTitleButtonsRoom));
    const QFontMetrics metrics(QApplication::font("QMdiSubWindowTitleBar"));
    return metrics.elidedText(caption, Qt::ElideMiddle, room);
}

// Only shrinks, each dimension by itself: with 1920 x 1040 available the bound is 1728 x 936, and
// a smaller window keeps its size.
void boundToScreen(QWidget* window) {
    if (const QScreen* screen = window->screen())
        window->resize(window->size().boundedTo(screen->availableGeometry().size() * 9 / 10));
}

void centreOnScreen(QWidget* window) {
    QScreen* screen =
        window->screen() != nullptr ? window->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QRect s = screen->geometry();
    // The frame counts only once the window is visible; before that the plain size has to do.
    const QSize size = window->isVisible() ? window->frameGeometry().size() : window->size();
    // The screen's origin is added because a second screen need not start at 0: at x 1920, 1920
    // wide, a 600 wide window goes to 1920 + 660 = 2580.
    window->move(s.x() + (s.width() - size.width()) / 2, s.y() + (s.height() - size.height()) / 2);
}

namespace {

// File names in the file dialogs' lists keep both ends: the extension tells one from another.
void elideFileNames(QDialog* dialog) {
    if (qobject_cast<QFileDialog*>(dialog) == nullptr) return;
    for (QAbstractItemView* view : dialog->findChildren<QAbstractItemView*>())
        view->setTextElideMode(Qt::ElideMiddle);
}

// F1 in a dialog does what its Help button does.
void helpOnF1(QDialog* dialog) {
    // A dialog can be shown more than once. A second F1 shortcut would make the key ambiguous, and
    // activated would no longer fire.
    if (dialog->property("helpKey").toBool()) return;
    QAbstractButton* b = findControl<QAbstractButton>(dialog, ctl::kHelp);
    if (b == nullptr) return;
    auto* key = new QShortcut(QKeySequence(Qt::Key_F1), dialog);
    QObject::connect(key, &QShortcut::activated, b, [b] {
        if (b->isVisible() && b->isEnabled()) b->click();
    });
    dialog->setProperty("helpKey", true);
}

// The radio buttons that one choice is made among: the button's group, else its exclusive
// siblings.
QList<QAbstractButton*> choiceOf(QAbstractButton* button) {
    if (QButtonGroup* group = button->group()) return group->buttons();
    QList<QAbstractButton*> out;
    if (!button->autoExclusive() || button->parentWidget() == nullptr) return out;
    for (QRadioButton* r :
         button->parentWidget()->findChildren<QRadioButton*>(QString(), Qt::FindDirectChildrenOnly))
        if (r->autoExclusive()) out << r;
    return out;
}

// Qt::TabFocus is one bit of the policy, so the mask also accepts strong and wheel focus.
bool takesTab(const QWidget* w) {
    return (w->focusPolicy() & Qt::TabFocus) != 0 && w->isVisible() && w->isEnabled();
}

// Tab moves into a choice at its chosen button, and out of it in one step.
class RadioTabbing : public QObject {
  public:
    explicit RadioTabbing(QApplication& app) : QObject(&app) {
        connect(&app, &QApplication::focusChanged, this, &RadioTabbing::moved);
    }
    void keyPressed(int key) { tabbing_ = key == Qt::Key_Tab || key == Qt::Key_Backtab; }

  private:
    // Runs after Qt has already moved the focus and redirects it if a Tab landed on an unchecked
    // radio button. Mouse clicks and other keys pass untouched.
    void moved(QWidget* old, QWidget* now) {
        const bool tab = tabbing_;
        // Cleared before any setFocus() below, which comes back into this method; the nested call
        // then returns at once.
        tabbing_ = false;
        auto* radio = qobject_cast<QRadioButton*>(now);
        if (!tab || radio == nullptr || radio->isChecked()) return;
        const QList<QAbstractButton*> choice = choiceOf(radio);
        QAbstractButton* chosen = nullptr;
        for (QAbstractButton* b : choice)
            if (b->isChecked() && b->isVisible() && b->isEnabled()) chosen = b;
        if (chosen == nullptr) return;
        const bool back = (QApplication::keyboardModifiers() & Qt::ShiftModifier) != 0;
        // Coming from outside, the focus goes to the chosen button: with A chosen among A, B and
        // C, Shift+Tab landing on C is sent to A. If the old widget belongs to the choice, as when
        // Tab goes from A to B, the focus is leaving and the walk below applies.
        if (!choice.contains(qobject_cast<QAbstractButton*>(old))) {
            chosen->setFocus(back ? Qt::BacktabFocusReason : Qt::TabFocusReason);
            return;
        }
        // Leaving the choice: the first widget past it in the tab chain.
        QWidget* w = now;
        // Skips the choice's own buttons and whatever cannot take Tab. The focus chain is a ring,
        // so arriving back at `now` means there is nowhere else to go and the focus stays.
        do {
            w = back ? w->previousInFocusChain() : w->nextInFocusChain();
        } while (w != now && w->window() == now->window() &&
                 (choice.contains(qobject_cast<QAbstractButton*>(w)) || !takesTab(w)));
        if (w != now) w->setFocus(back ? Qt::BacktabFocusReason : Qt::TabFocusReason);
    }

    bool tabbing_ = false;
};

class DialogCentring : public QObject {
  public:
    DialogCentring(QApplication& app) : QObject(&app), tabbing_(new RadioTabbing(app)) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // An application filter sees one press at several objects, such as the window and the
        // parents it propagates to; only the delivery to the focus widget counts. It comes before
        // Qt moves the focus, so the flag is ready in time.
        if (event->type() == QEvent::KeyPress && watched == QApplication::focusWidget())
            tabbing_->keyPressed(static_cast<QKeyEvent*>(event)->key());
        if (event->type() == QEvent::Show) {
            auto* dialog = qobject_cast<QDialog*>(watched);
            // A dialog embedded in another widget is not a window and keeps its title and place.
            if (dialog != nullptr && dialog->isWindow()) {
                // A message box grows to its caption: a long path must not carry it off screen.
                const QString title = fitCaption(dialog, dialog->windowTitle());
                if (title != dialog->windowTitle()) dialog->setWindowTitle(title);
                elideFileNames(dialog);
                helpOnF1(dialog);
                centreOnScreen(dialog);
            }
        }
        // The filter only observes; true would swallow the event.
        return false;
    }

  private:
    RadioTabbing* tabbing_;
};

}  // namespace

// Later calls do nothing, so events are not handled twice. The application owns the filter.
void installDialogCentring(QApplication& app) {
    static DialogCentring* filter = nullptr;
    if (filter != nullptr) return;
    filter = new DialogCentring(app);
    app.installEventFilter(filter);
}

void initResources() {
    static bool done = false;
    if (done) return;
    initTelvaneQrc();
    done = true;
}

// Controls without an id are left alone. Only those enabled now are recorded, so one that was
// already disabled is not switched on at the end.
OnlyCancelLive::OnlyCancelLive(QWidget* dialog) {
    for (QWidget* w : dialog->findChildren<QWidget*>()) {
        const int id = controlId(w);
        if (id == 0 || id == ctl::kCancel || id == ctl::kProgressBar) continue;
        if (w->isEnabled()) {
            w->setEnabled(false);
            disabled_.emplace_back(w);
        }
    }
}

OnlyCancelLive::~OnlyCancelLive() {
    // The pointers turn null when their widget is destroyed, so controls deleted in the meantime
    // are skipped.
    for (const QPointer<QWidget>& w : disabled_)
        if (w) w->setEnabled(true);
}

}  // namespace telvane::ui
