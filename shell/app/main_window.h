#pragma once
// The program's one top-level window, "TelvaneClass": the menu "TelvaneMenu", the toolbar, the
// sound view, the command table and the shell's state (settings, current sound, batch).

#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <map>
#include <string>
#include <vector>

#include "shell/dialogs/picture_boxes.h"
#include "shell/dialogs/shell_context.h"

class QAction;
class QMenu;

class QDialog;

namespace telvane {

class SoundView;
class ViewPlayer;

class MainWindow : public QMainWindow, public ShellContext {
    Q_OBJECT
  public:
    static constexpr int kSignonMs = 5000;

    // Creation: loads the settings found at paths; no sound is current.
    explicit MainWindow(const SettingsPaths& paths, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The rest of start-up: sign-on picture, the window shown maximised, the toolbar.
    void start();

    // A command of the menu or the toolbar; ids that are no command are ignored.
    void command(int id);
    // Plugs a dialog in behind a command (replacing what served it before).
    void setCommandHandler(int id, CommandHandler handler);
    void setBatchCommand(BatchCommand batch);

    // A later start of the program asked for this copy: it comes to the front, and so does its
    // active dialog. Gives the window brought to the front last.
    QWidget* raiseFromSecondStart();

    // A file named from outside (command line, second start, a drop): opened as File > Open
    // would. While a dialog or a batch run has the program, it waits for them to end.
    void openFromOutside(const QString& path);

    // File > Recent files, newest first.
    const std::vector<std::string>& recentFiles() const { return recent_; }
    QMenu* recentMenu() const { return recentMenu_; }

    // ShellContext
    QWidget* mainWindow() override { return this; }
    Settings& settings() override { return settings_; }
    const CurrentSound& currentSound() const override { return sound_; }
    void makeCurrent(const CurrentSound& sound) override;
    void refreshSoundView() override;
    int openFilterIndex() const override { return openFilterIndex_; }
    void setOpenFilterIndex(int index) override { openFilterIndex_ = index; }
    bool batchRunning() const override { return batchRunning_; }
    void noteOpened(const std::string& path) override;

    QAction* action(int id) const;
    QMenu* popup(int index) const;
    SignonBox* signon() const { return signon_; }
    QTimer* signonTimer() { return &signonTimer_; }
    QWidget* toolbar() const { return toolbar_; }
    SoundView* soundView() const { return view_; }
    ViewPlayer* player() const { return player_; }

  signals:
    // The window has closed for good; the program ends.
    void closed();

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void buildMenu();
    void installDefaultHandlers();
    void updateProgramItems();
    void startProgram(int slot);
    void batch();
    void dropSignon();
    void createToolbar();
    bool toolbarCommand(QEvent* event);
    int toolbarCommandAt(int x) const;
    bool toolbarTip(QEvent* event);
    void shutdown();
    QDialog* openModeless() const;
    QDialog* openPrompter() const;
    void handFocusToPrompter();
    void buildRecentMenu();
    void refreshRecentMenu();
    void openPending();

    Settings settings_;
    CurrentSound sound_;
    int openFilterIndex_ = 1;
    bool batchRunning_ = false;
    bool shutDown_ = false;
    std::map<int, CommandHandler> handlers_;
    BatchCommand batch_;
    std::map<int, QAction*> actions_;
    QList<QMenu*> popups_;
    SoundView* view_ = nullptr;
    ViewPlayer* player_ = nullptr;
    QPointer<SignonBox> signon_;
    QTimer signonTimer_;
    QPointer<QWidget> toolbar_;
    bool focusFromPrompterButton_ = false;
    QMetaObject::Connection focusWatch_;
    std::vector<std::string> recent_;
    QMenu* recentMenu_ = nullptr;
    QString pendingOpen_;
    QTimer pendingTimer_;
};

}  // namespace telvane
