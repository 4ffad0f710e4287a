#pragma once
// The Open command: the file dialog with its three file types, the checks of the chosen file,
// the phone format question and making the file the current sound.

#include <QString>
#include <QStringList>
#include <functional>

#include "shell/dialogs/shell_context.h"
#include "sound/open_sound.h"

class QFileDialog;

namespace telvane {

// The dialog's filter entries, as Qt takes them: each description as the user sees it, with the
// patterns Qt matches in a last pair of parentheses (shown only in the description's form).
QStringList openNameFilters(const std::string& phoneExtensions);

// The file type (1..3) of a filter as the dialog reports it (with or without its patterns);
// 0 for none of them.
int openFileTypeIndex(const std::string& phoneExtensions, const QString& filter);

// Sets up an Open dialog for the settings and the remembered file type (1..3): its filters,
// its starting directory and the move to the wave or phone directory when the user picks
// another file type.
void prepareOpenDialog(QFileDialog& dialog, const Settings& settings, int filterIndex);

// Runs the whole command. True when a new sound is current.
bool runOpenCommand(ShellContext& shell);

// The part after the dialog: path and the file type (1..3) it was picked with.
bool openChosenFile(ShellContext& shell, const QString& path, int fileType);

// A file named from outside the program (its command line, a second start, a drop, the recent
// files): opened as the Open command opens the file chosen with the type its name stands for.
bool openNamedFile(ShellContext& shell, const QString& path);

}  // namespace telvane
