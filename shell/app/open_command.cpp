/*
 * Takes a file from its choice, in a dialog or by name, to being the shell's current sound. Both
 * ways end in openChosenFile, which needs a path and a file type; runOpenCommand gets the type
 * from the filter left selected, openNamedFile from the file's name. File types count from 1 in
 * the order openFileTypes gives them, so the filter list and every index into it must be built
 * from the same phone extensions. The settings and the shell's remembered filter carry what the
 * next dialog starts with.
 */
#include "shell/app/open_command.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <algorithm>

#include "check/phone_guess.h"
#include "commands/recent_files.h"
#include "platform/file.h"
#include "shell/dialogs/path_text.h"
#include "shell/dialogs/voice_format_box.h"
#include "shell/dialogs/window_support.h"

namespace telvane {

namespace {

// Where the Open dialog was left when a file was last chosen in it: "All files" starts there,
// as a dialog that moves the current directory would, without moving the program's own.
QString& lastOpenDirectory() {
    // Empty until a dialog is first accepted, then kept for the life of the process;
    // prepareOpenDialog reads the empty value as "use the current directory".
    static QString directory;
    return directory;
}

}  // namespace

QStringList openNameFilters(const std::string& phoneExtensions) {
    QStringList filters;
    for (const OpenFileType& t : openFileTypes(phoneExtensions)) {
        QStringList patterns;
        for (const std::string& p : t.patterns) patterns << QString::fromStdString(p);
        // A description "Phone files (*.vox;*.pcm)" becomes "Phone files (*.vox;*.pcm) (*.vox
        // *.pcm)": Qt takes its patterns from the last parentheses and wants them separated by
        // spaces.
        filters << QString::fromStdString(t.description) + QStringLiteral(" (") +
                       patterns.join(' ') + QLatin1Char(')');
    }
    return filters;
}

int openFileTypeIndex(const std::string& phoneExtensions, const QString& filter) {
    const QStringList full = openNameFilters(phoneExtensions);
    const std::vector<OpenFileType> types = openFileTypes(phoneExtensions);
    // Both lists come from the same extensions, so position i means the same entry in each. The
    // second comparison catches a filter reported without its pattern part.
    for (int i = 0; i < full.size(); ++i)
        if (filter == full[i] ||
            filter.simplified() ==
                QString::fromStdString(types[static_cast<size_t>(i)].description))
            return i + 1;
    return 0;
}

void prepareOpenDialog(QFileDialog& dialog, const Settings& settings, int filterIndex) {
    dialog.setObjectName(QStringLiteral("OpenDialog"));
    dialog.setWindowTitle(QStringLiteral("Open"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // The user sees "Phone files (*.vox;*.pcm)"; Qt matches by the patterns behind it.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    const QStringList filters = openNameFilters(settings.phoneExtensions);
    dialog.setNameFilters(filters);
    // An index of 0 becomes 1 and one past the end becomes the last entry, which keeps the lookup
    // below in range. The list must hold at least one filter for these bounds to be valid.
    const int index = std::clamp(filterIndex, 1, static_cast<int>(filters.size()));
    dialog.selectNameFilter(filters[index - 1]);

    // Sound files are wave files' kin: they start in the wave directory too.
    const QString wave = ui::fromPath(settings.waveDirectory);
    const QString phone = ui::fromPath(settings.phoneDirectory);
    // An empty directory setting leaves the dialog where it is.
    if ((index == 1 || index == 4) && !wave.isEmpty()) dialog.setDirectory(wave);
    if (index == 2 && !phone.isEmpty()) dialog.setDirectory(phone);
    if (index == 3)
        dialog.setDirectory(lastOpenDirectory().isEmpty() ? QDir::currentPath()
                                                          : lastOpenDirectory());

    // Picking the wave or the phone entry moves to that directory; "All files" stays.
    const std::string extensions = settings.phoneExtensions;
    // The strings are captured by copy because this function has returned by the time the user
    // picks a filter. The dialog is the connection's context as well as its sender, so the
    // captured reference is not used after it is gone.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog, extensions, wave, phone](const QString& filter) {
                         const int picked = openFileTypeIndex(extensions, filter);
                         if ((picked == 1 || picked == 4) && !wave.isEmpty())
                             dialog.setDirectory(wave);
                         if (picked == 2 && !phone.isEmpty()) dialog.setDirectory(phone);
                     });
}

bool runOpenCommand(ShellContext& shell) {
    QFileDialog dialog(shell.mainWindow());
    prepareOpenDialog(dialog, shell.settings(), shell.openFilterIndex());
    if (dialog.exec() != QDialog::Accepted) return false;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return false;
    // Stored before the file is opened, so the place is remembered even when the file is then
    // refused.
    lastOpenDirectory() = QFileInfo(files.first()).absolutePath();
    const int type =
        openFileTypeIndex(shell.settings().phoneExtensions, dialog.selectedNameFilter());
    // A filter that matches no entry gives 0 and is treated as type 3, the one that starts in the
    // last used directory.
    return openChosenFile(shell, files.first(), type > 0 ? type : 3);
}

bool openNamedFile(ShellContext& shell, const QString& path) {
    // A relative name is resolved against the current directory here, so the recent files and the
    // settings get a full path.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const std::string file = ui::toPath(absolute);
    return openChosenFile(shell, absolute, fileTypeOfName(file, shell.settings().phoneExtensions));
}

bool openChosenFile(ShellContext& shell, const QString& path, int fileType) {
    Settings& settings = shell.settings();
    QWidget* owner = shell.mainWindow();
    const std::string file = ui::toPath(QDir::toNativeSeparators(path));
    const QString title = ui::fromPath(platform::fileNameOf(file));

    // The callback uses this function's locals by reference, so it is valid only while this call
    // lasts.
    const OpenResult r = openSoundFile(file, [&] {
        // The dialog starts on the coding the content points to, where it does.
        int formatId = settings.inputFormat;
        uint32_t rate = settings.inputRate;
        if (const auto guess = guessPhoneFile(file)) {
            // Coding and rate are replaced independently: a guess can settle one of them and leave
            // the other at the value from the settings.
            if (const auto format = clearGuess(*guess)) formatId = outputIdOf(*format) - 10;
            if (guess->rate) rate = *guess->rate;
        }
        return askPhoneFormat(owner, title, formatId, rate);
    });
    // Comes before the status test on purpose: a file that got past the length test sets the
    // remembered type even if opening it fails later.
    if (r.pastLengthTest) shell.setOpenFilterIndex(fileType);
    if (r.status != OpenStatus::Ok) {
        const QString caption =
            r.status == OpenStatus::NoMemory ? QStringLiteral("Telvane") : ui::fromPath(file);
        ui::showError(owner, caption, openMessage(r.status));
        return false;
    }
    // The followed directory is changed only after a successful open, and only for the kind of
    // file that was opened.
    if (r.isPhone) {
        if (settings.changePhone) settings.phoneDirectory = followDirectory(file);
    } else {
        if (settings.changeWave) settings.waveDirectory = followDirectory(file);
    }
    // Reached only on success, so a refused file neither replaces the current sound nor enters the
    // recent files.
    shell.makeCurrent(r.sound);
    shell.noteOpened(file);
    return true;
}

}  // namespace telvane
