#include "shell/app/main_window.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QHelpEvent>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProcess>
#include <QProxyStyle>
#include <QScreen>
#include <QShortcut>
#include <QToolTip>
#include <filesystem>

#include "commands/commands.h"
#include "commands/recent_files.h"
#include "shell/app/open_command.h"
#include "shell/app/sound_view.h"
#include "shell/app/view_player.h"
#include "shell/dialogs/help_window.h"
#include "shell/dialogs/path_text.h"
#include "shell/dialogs/picture_boxes.h"
#include "shell/dialogs/window_support.h"

#if defined(TELVANE_HAVE_TOOLBAR)
#include "toolbar/toolbar.h"
#include "toolbar/toolbar_state.h"
#endif

namespace telvane {
namespace {

// How often a file from outside that waits for a dialog or a batch run looks again.
constexpr int kPendingOpenMs = 250;

struct MenuItem {
    const char* text;
    int id;  // 0: a separator
};

struct MenuPopup {
    const char* title;
    int id;  // not 0: a command on the menu bar itself
    std::vector<MenuItem> items;
};

// "TelvaneMenu". The position of a pop-up counts ("&Prompter" included): the program items
// are in pop-up 2, the batch item in pop-up 3.
const std::vector<MenuPopup>& menuTable() {
    static const std::vector<MenuPopup> table{
        {"&File", 0, {{"&Open...", cmd::kOpen}, {nullptr, 0}, {"E&xit", cmd::kExit}}},
        {"&Prompter", cmd::kPrompter, {}},
        {"&Utilities",
         0,
         {{"&Record...", cmd::kRecord},
          {"&Playback...", cmd::kPlayback},
          {nullptr, 0},
          {"&DTMF generation...", cmd::kDtmf},
          {"&Check prompts...", cmd::kCheckPrompts},
          {nullptr, 0},
          {"Program &1", cmd::kProgram1},
          {"Program &2", cmd::kProgram2},
          {"Program &3", cmd::kProgram3},
          {"Program &4", cmd::kProgram4}}},
        {"&Conversion",
         0,
         {{"&Convert current...", cmd::kConvert},
          {nullptr, 0},
          {kBatchMenuText, cmd::kBatch},
          {nullptr, 0},
          {"&Group to indexed...", cmd::kGroup},
          {"&Ungroup indexed...", cmd::kUngroup}}},
        {"&Effects",
         0,
         {{"&Filter...", cmd::kFilter},
          {nullptr, 0},
          {"&Center...", cmd::kCenter},
          {"&Normalize...", cmd::kNormalize},
          {nullptr, 0},
          {"&Leader/Trailer...", cmd::kLeaderTrailer}}},
        {"&Defaults",
         0,
         {{"&External programs...", cmd::kExternalPrograms},
          {nullptr, 0},
          {"&Input format...", cmd::kInputFormat},
          {"&Output format...", cmd::kOutputFormat},
          {"&Directories...", cmd::kDirectories},
          {nullptr, 0},
          {"&Batch conversion...", cmd::kBatchDefaults},
          {"&Prompter...", cmd::kPrompterDefaults},
          {"Group/Ungroup...", cmd::kGroupDefaults},
          {"&Miscellaneous...", cmd::kMiscellaneous},
          {nullptr, 0},
          {"&Sound Devices...", cmd::kSoundDevices}}},
        {"&Help",
         0,
         {{"&Contents", cmd::kHelpContents},
          {"&Search...", cmd::kHelpSearch},
          {nullptr, 0},
          {"&About Telvane...", cmd::kAbout},
          {"About &Quorvel...", cmd::kAboutQuorvel}}},
    };
    return table;
}

// Puts what follows a separator of the menu bar at its right end: the "&Help" menu.
class MenuBarStyle : public QProxyStyle {
  public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override {
        if (hint == SH_DrawMenuBarSeparator) return 1;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};

#if defined(TELVANE_HAVE_TOOLBAR)
TBBUTTON button(int16_t bitmap, int id, uint8_t style) {
    return TBBUTTON{bitmap, static_cast<int16_t>(static_cast<uint16_t>(id)), TBSTATE_ENABLED,
                    style};
}
#endif

}  // namespace

MainWindow::MainWindow(const SettingsPaths& paths, QWidget* parent) : QMainWindow(parent) {
    ui::initResources();
    setObjectName(QStringLiteral("TelvaneClass"));
    setWindowIcon(QIcon(QStringLiteral(":/bitmaps/TelvaneIcon.png")));
    setMinimumSize(480, 260);

    settings_ = loadSettings(paths);
    createProgramDirectory(settings_);
    openFilterIndex_ = 1;

    view_ = new SoundView(this);
    setCentralWidget(view_);
    view_->installEventFilter(this);
    // Space plays the sound from the view's cursor (and stops it again).
    player_ = new ViewPlayer(*this);
    auto* space = new QShortcut(QKeySequence(Qt::Key_Space), this);
    connect(space, &QShortcut::activated, player_, &ViewPlayer::toggle);
    // M marks the cursor's place (or unmarks it); a click on a mark plays from it.
    auto* mark = new QShortcut(QKeySequence(Qt::Key_M), this);
    connect(mark, &QShortcut::activated, this, [this] { view_->togglePlayMark(view_->cursor()); });
    connect(view_, &SoundView::playMarkClicked, player_, &ViewPlayer::playFrom);
    buildMenu();
    recent_ = loadRecentFiles(settings_.iniPath);
    buildRecentMenu();
    updateProgramItems();
    installDefaultHandlers();
    // No search among the children here: focus moves while dialogs are torn down.
    focusWatch_ =
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
            if (now != nullptr && now->window() != this) return;
            focusFromPrompterButton_ = qobject_cast<QAbstractButton*>(old) != nullptr &&
                                       old->window()->objectName() == QLatin1String("PrompterBox");
        });
    setWindowTitle(QString::fromStdString(mainCaption(sound_)));

    signonTimer_.setSingleShot(true);
    signonTimer_.setInterval(kSignonMs);
    connect(&signonTimer_, &QTimer::timeout, this, &MainWindow::dropSignon);

    setAcceptDrops(true);
    pendingTimer_.setInterval(kPendingOpenMs);
    connect(&pendingTimer_, &QTimer::timeout, this, &MainWindow::openPending);
}

MainWindow::~MainWindow() {
    // The children go after this body, each focus change with them.
    disconnect(focusWatch_);
    shutdown();
}

void MainWindow::buildMenu() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("TelvaneMenu"));
    auto* style = new MenuBarStyle;
    style->setParent(bar);
    bar->setStyle(style);
    auto addCommand = [this](QAction* a, int id) {
        a->setObjectName(QStringLiteral("action%1").arg(id));
        a->setProperty("ctlId", id);
        actions_[id] = a;
        connect(a, &QAction::triggered, this, [this, id] { command(id); });
    };
    for (const MenuPopup& p : menuTable()) {
        if (p.id != 0) {
            addCommand(bar->addAction(QString::fromLatin1(p.title)), p.id);
            popups_ << nullptr;
            continue;
        }
        if (QLatin1String(p.title) == QLatin1String("&Help")) bar->addSeparator();
        QMenu* menu = bar->addMenu(QString::fromLatin1(p.title));
        menu->setObjectName(QString::fromLatin1(p.title).remove('&') + QStringLiteral("Menu"));
        popups_ << menu;
        // A command chosen while the Prompter is open hands the focus back to it.
        connect(menu, &QMenu::aboutToHide, this,
                [this] { QTimer::singleShot(0, this, [this] { handFocusToPrompter(); }); });
        for (const MenuItem& item : p.items) {
            if (item.text == nullptr)
                menu->addSeparator();
            else
                addCommand(menu->addAction(QString::fromLatin1(item.text)), item.id);
        }
    }
    // The keys a desktop program answers to. F1 in a dialog opens that dialog's page instead.
    action(cmd::kOpen)->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    action(cmd::kExit)->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    action(cmd::kHelpContents)->setShortcut(QKeySequence(Qt::Key_F1));
}

void MainWindow::updateProgramItems() {
    for (int slot = 0; slot < 4; ++slot) {
        QAction* a = action(cmd::kProgram1 + slot);
        const ExternalProgram& p = settings_.programs[static_cast<size_t>(slot)];
        a->setText(QString::fromStdString(programMenuText(slot, p)));
        a->setEnabled(p.configured());
    }
}

void MainWindow::installDefaultHandlers() {
    handlers_[cmd::kOpen] = [](ShellContext& shell) { return runOpenCommand(shell) ? 1 : 0; };
    handlers_[cmd::kHelpContents] = [](ShellContext&) {
        help::showContents();
        return 1;
    };
    handlers_[cmd::kHelpSearch] = [](ShellContext&) {
        help::showSearch();
        return 1;
    };
    handlers_[cmd::kAbout] = [](ShellContext& shell) {
        AboutBox box(shell.mainWindow());
        return box.exec();
    };
    handlers_[cmd::kAboutQuorvel] = [](ShellContext& shell) {
        QuorvelBox box(shell.mainWindow());
        return box.exec();
    };
    for (int slot = 0; slot < 4; ++slot)
        handlers_[cmd::kProgram1 + slot] = [this, slot](ShellContext&) {
            startProgram(slot);
            return 1;
        };
}

void MainWindow::setCommandHandler(int id, CommandHandler handler) {
    handlers_[id] = std::move(handler);
}

void MainWindow::setBatchCommand(BatchCommand batch) { batch_ = std::move(batch); }

QAction* MainWindow::action(int id) const {
    const auto it = actions_.find(id);
    return it == actions_.end() ? nullptr : it->second;
}

QMenu* MainWindow::popup(int index) const {
    return index >= 0 && index < popups_.size() ? popups_[index] : nullptr;
}

void MainWindow::command(int id) {
    const CommandInfo* info = findCommand(id);
    if (info == nullptr) return;
    const auto refusals = commandRefusals(id, commandFacts(settings_, sound_));
    for (const Refusal& r : refusals)
        ui::showError(this, QString::fromStdString(r.caption), r.text);
    if (!refusals.empty()) return;

    if (id == cmd::kExit) {
        close();
        return;
    }
    if (id == cmd::kBatch) {
        batch();
        return;
    }
    const auto it = handlers_.find(id);
    if (it == handlers_.end() || !it->second) {
        ui::showNotAvailable(this, QString::fromLatin1(info->name));
        return;
    }
    // The handler may plug in another one for the same id: keep this one alive while it runs.
    const CommandHandler handler = it->second;
    const int result = handler(*this);
    if (result != 0 && info->refresh) refreshSoundView();
    // The Utilities menu names the programs as configured.
    if (result != 0 && id == cmd::kExternalPrograms) updateProgramItems();
}

void MainWindow::batch() {
    if (batchRunning_) {
        if (ui::askYesNo(this, QStringLiteral("Telvane"), kAbortBatchText) && batch_.stop)
            batch_.stop();
        return;
    }
    if (!batch_.choose || !batch_.run) {
        ui::showNotAvailable(this, QStringLiteral("Batch Conversion"));
        return;
    }
    if (!batch_.choose(*this)) return;
    QAction* item = action(cmd::kBatch);
    item->setText(QString::fromLatin1(kStopBatchMenuText));
    batchRunning_ = true;
    batch_.run(*this);
    batchRunning_ = false;
    item->setText(QString::fromLatin1(kBatchMenuText));
}

void MainWindow::startProgram(int slot) {
    const ExternalProgram& p = settings_.programs[static_cast<size_t>(slot)];
    if (!p.configured()) return;
    const ProgramStart s = programStart(p, sound_);
    QStringList args;
    for (const std::string& a : s.arguments) args << ui::fromPath(a);
    // A program that cannot be started says nothing, as before.
    QProcess::startDetached(ui::fromPath(s.program), args);
}

void MainWindow::makeCurrent(const CurrentSound& sound) {
    sound_ = sound;
    sound_.loaded = true;
    setWindowTitle(QString::fromStdString(mainCaption(sound_)));
    player_->stop();
    view_->setSound(sound_);
}

void MainWindow::refreshSoundView() {
    player_->stop();
    view_->setSound(sound_);
}

void MainWindow::start() {
    signon_ = new SignonBox(this);
    connect(signon_, &SignonBox::dismissed, this, &MainWindow::dropSignon);
    ui::centreOnScreen(signon_);
    signon_->show();
    signonTimer_.start();

    // Without a window manager a maximised window keeps its first size: give it the screen.
    if (QScreen* s = screen()) setGeometry(s->availableGeometry());
    showMaximized();
    activateWindow();
    repaint();
    if (signon_) signon_->raise();
    createToolbar();
}

void MainWindow::dropSignon() {
    signonTimer_.stop();
    if (signon_) {
        signon_->hide();
        signon_->deleteLater();
        signon_ = nullptr;
    }
}

void MainWindow::createToolbar() {
#if defined(TELVANE_HAVE_TOOLBAR)
    if (toolbar_) return;
    // Glyphs 0..6 of bitmap 130; separators 7 pixels wide.
    const TBBUTTON buttons[] = {
        button(0, cmd::kOpen, TBSTYLE_BUTTON),         button(7, cmd::kHelpContents, TBSTYLE_SEP),
        button(1, cmd::kPlayback, TBSTYLE_BUTTON),     button(2, cmd::kRecord, TBSTYLE_BUTTON),
        button(7, cmd::kHelpContents, TBSTYLE_SEP),    button(3, cmd::kPrompter, TBSTYLE_BUTTON),
        button(7, cmd::kHelpContents, TBSTYLE_SEP),    button(4, cmd::kConvert, TBSTYLE_BUTTON),
        button(5, cmd::kBatch, TBSTYLE_BUTTON),        button(7, cmd::kHelpContents, TBSTYLE_SEP),
        button(6, cmd::kHelpContents, TBSTYLE_BUTTON),
    };
    toolbar_ =
        CreateToolbar(view_, WS_VISIBLE | WS_BORDER, cmd::kToolbar, 9, ":/bitmaps/toolbar130.bmp",
                      130, buttons, static_cast<int16_t>(std::size(buttons)));
    if (toolbar_) {
        view_->setTopMargin(toolbar_->height());
        toolbar_->installEventFilter(this);
    }
#endif
}

// The command of the toolbar button under x, 0 for none: the buttons are laid out from the left
// edge, each a fixed step wide, separators as wide as they say.
int MainWindow::toolbarCommandAt(int x) const {
#if defined(TELVANE_HAVE_TOOLBAR)
    if (!toolbar_) return 0;
    const auto count = ToolbarSendMessage(toolbar_, TBM_BUTTONCOUNT, 0, 0);
    int left = tb::kFirstButtonX;
    for (intptr_t i = 0; i < count; ++i) {
        TBBUTTON b{};
        if (!ToolbarSendMessage(toolbar_, TBM_GETBUTTON, static_cast<uintptr_t>(i),
                                reinterpret_cast<intptr_t>(&b)))
            break;
        if ((b.fsState & TBSTATE_HIDDEN) != 0) continue;
        const bool separator = (b.fsStyle & TBSTYLE_SEP) != 0;
        const int step = separator ? b.iBitmap : tb::kButtonAdvance;
        if (x >= left && x < left + step) return separator ? 0 : static_cast<uint16_t>(b.idCommand);
        left += step;
    }
#else
    (void)x;
#endif
    return 0;
}

bool MainWindow::toolbarTip(QEvent* event) {
    if (event->type() != QEvent::ToolTip) return false;
    auto* help = static_cast<QHelpEvent*>(event);
    const CommandInfo* info = findCommand(toolbarCommandAt(help->pos().x()));
    if (info != nullptr)
        QToolTip::showText(help->globalPos(), QString::fromLatin1(info->name), toolbar_);
    else
        QToolTip::hideText();
    return true;
}

bool MainWindow::toolbarCommand(QEvent* event) {
#if defined(TELVANE_HAVE_TOOLBAR)
    if (event->type() != ToolbarCommandEvent::eventType()) return false;
    const auto* e = static_cast<ToolbarCommandEvent*>(event);
    // Press and release notifications carry the toolbar's id 400, which is no command.
    if (e->message() == WM_COMMAND) command(e->id());
    return true;
#else
    (void)event;
    return false;
#endif
}

bool MainWindow::event(QEvent* event) {
    if (toolbarCommand(event)) return true;
    // After the press that activated the window has been dealt with (it may open a menu).
    if (event->type() == QEvent::WindowActivate)
        QTimer::singleShot(0, this, [this] { handFocusToPrompter(); });
    return QMainWindow::event(event);
}

// The modeless dialog of ours (the Prompter) shown last, if any.
QDialog* MainWindow::openModeless() const {
    QDialog* open = nullptr;
    for (QDialog* d : findChildren<QDialog*>())
        if (d->isVisible() && d->isWindow() && !d->isModal() && d != signon_) open = d;
    return open;
}

// While the Prompter is open the speaker's keys must reach it, so the main window does not keep
// the focus; the beep says a click took it from one of the Prompter's buttons. Menus and modal
// dialogs are left alone until they close.
QDialog* MainWindow::openPrompter() const {
    QDialog* open = openModeless();
    return open != nullptr && open->objectName() == QLatin1String("PrompterBox") ? open : nullptr;
}

void MainWindow::handFocusToPrompter() {
    QDialog* prompter = openPrompter();
    if (prompter == nullptr || QApplication::activeWindow() != this) return;
    if (QApplication::activePopupWidget() != nullptr ||
        QApplication::activeModalWidget() != nullptr)
        return;
    if (focusFromPrompterButton_) QApplication::beep();
    focusFromPrompterButton_ = false;
    prompter->activateWindow();
    prompter->raise();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (toolbar_ && watched == toolbar_.data() && toolbarTip(event)) return true;
    if (watched == view_) {
        if (toolbarCommand(event)) return true;
#if defined(TELVANE_HAVE_TOOLBAR)
        // The toolbar spans the client area: it takes the new width (and keeps its height).
        if (event->type() == QEvent::Resize && toolbar_)
            toolbar_->resize(view_->width(), toolbar_->height());
#endif
    }
    return QMainWindow::eventFilter(watched, event);
}

// "Recent files" between Open and the separator before Exit: rebuilt, without the files that
// have gone, each time the File menu opens.
void MainWindow::buildRecentMenu() {
    QMenu* file = popup(0);
    recentMenu_ = new QMenu(QStringLiteral("&Recent files"), file);
    recentMenu_->setObjectName(QStringLiteral("RecentMenu"));
    file->insertMenu(file->actions().value(1), recentMenu_);
    connect(file, &QMenu::aboutToShow, this, &MainWindow::refreshRecentMenu);
    refreshRecentMenu();
}

void MainWindow::refreshRecentMenu() {
    const std::vector<std::string> kept = existingRecentFiles(recent_);
    if (kept != recent_) {
        recent_ = kept;
        saveRecentFiles(settings_.iniPath, recent_);
    }
    recentMenu_->clear();
    for (size_t n = 0; n < recent_.size(); ++n) {
        const QString path = ui::fromPath(recent_[n]);
        QAction* a = recentMenu_->addAction(QStringLiteral("&%1 %2").arg(n + 1).arg(
            QString(path).replace('&', QStringLiteral("&&"))));
        a->setData(path);
        connect(a, &QAction::triggered, this, [this, path] { openFromOutside(path); });
    }
    recentMenu_->menuAction()->setEnabled(!recent_.empty());
}

void MainWindow::noteOpened(const std::string& path) {
    recent_ = withRecentFile(recent_, path);
    // Kept at once, so that a later crash does not lose it.
    saveRecentFiles(settings_.iniPath, recent_);
    refreshRecentMenu();
}

void MainWindow::openFromOutside(const QString& path) {
    pendingOpen_ = path;
    openPending();
}

// A dialog or a batch run owns the program until it ends: opening meanwhile would replace the
// sound under it.
void MainWindow::openPending() {
    if (pendingOpen_.isEmpty()) {
        pendingTimer_.stop();
        return;
    }
    if (shutDown_) return;
    if (batchRunning_ || QApplication::activeModalWidget() != nullptr ||
        QApplication::activePopupWidget() != nullptr) {
        if (!pendingTimer_.isActive()) pendingTimer_.start();
        return;
    }
    pendingTimer_.stop();
    const QString path = pendingOpen_;
    pendingOpen_.clear();
    openNamedFile(*this, path);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (!urls.isEmpty() && urls.first().isLocalFile()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty() || !urls.first().isLocalFile()) return;
    event->acceptProposedAction();
    const QString path = urls.first().toLocalFile();
    // After the drop has ended: opening may ask for a phone file's format.
    QTimer::singleShot(0, this, [this, path] { openFromOutside(path); });
}

QWidget* MainWindow::raiseFromSecondStart() {
    if (isMinimized()) showMaximized();
    show();
    raise();
    activateWindow();
    QWidget* front = this;
    QWidget* dialog = QApplication::activeModalWidget();
    if (dialog == nullptr) dialog = openModeless();
    if (dialog != nullptr && dialog != this) {
        dialog->raise();
        dialog->activateWindow();
        front = dialog;
    }
    return front;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (batchRunning_) {
        ui::showError(this, QStringLiteral("Telvane"), kCloseDuringBatchText);
        event->ignore();
        return;
    }
    event->accept();
    shutdown();
    emit closed();
}

void MainWindow::shutdown() {
    if (shutDown_) return;
    shutDown_ = true;
    player_->stop();
    if (signon_) delete signon_.data();
    signonTimer_.stop();
    saveDirectoriesAtExit(settings_);
    help::close();
}

}  // namespace telvane
