/*
 * Ties menu and toolbar command ids to the functions that run their dialogs, by filling the main
 * window's handler table. Setting an id again replaces its handler, and the ids that the window's
 * constructor fills itself are left alone here.
 */
#include "shell/app/command_handlers.h"

#include "batch/dialogs/batch_status_window.h"
#include "check/dialogs/check_prompts_box.h"
#include "commands/commands.h"
#include "devices/dialogs/playback_box.h"
#include "devices/dialogs/prompter_box.h"
#include "devices/dialogs/record_box.h"
#include "devices/dialogs/wave_devices_box.h"
#include "pipeline/dialogs/convert_box.h"
#include "pipeline/dialogs/effect_boxes.h"
#include "shell/app/main_window.h"
#include "shell/dialogs/external_programs_box.h"
#include "shell/dialogs/settings_boxes.h"
#include "telephony/dialogs/dtmf_box.h"
#include "telephony/dialogs/indexed_commands.h"

namespace telvane {

void installCommandHandlers(MainWindow& window) {
    window.setCommandHandler(cmd::kConvert, runConvertBox);
    // Batch takes its own route: command() branches to batch() before it looks in the handler
    // table, since the same menu item also stops a run in progress. A plain handler set for kBatch
    // would never be called.
    window.setBatchCommand(batchCommand());
    window.setCommandHandler(cmd::kGroup, runGroupCommand);
    window.setCommandHandler(cmd::kUngroup, runUngroupCommand);

    // A handler's nonzero result stops playback and sets the view's sound again if the command's
    // entry has refresh set; zero skips that.
    window.setCommandHandler(cmd::kFilter, runFilterBox);
    window.setCommandHandler(cmd::kCenter, runCenterBox);
    window.setCommandHandler(cmd::kNormalize, runNormalizeBox);
    window.setCommandHandler(cmd::kLeaderTrailer, runSilenceBox);

    window.setCommandHandler(cmd::kPrompter, runPrompterBox);
    window.setCommandHandler(cmd::kRecord, runRecordBox);
    window.setCommandHandler(cmd::kPlayback, runPlaybackBox);
    window.setCommandHandler(cmd::kDtmf, runDtmfBox);
    window.setCommandHandler(cmd::kCheckPrompts, runCheckPromptsBox);

    window.setCommandHandler(cmd::kDirectories, runDirectoriesBox);
    window.setCommandHandler(cmd::kBatchDefaults, runBatchDefaultsBox);
    window.setCommandHandler(cmd::kOutputFormat, runOutputFormatBox);
    window.setCommandHandler(cmd::kInputFormat, runInputFormatBox);
    window.setCommandHandler(cmd::kMiscellaneous, runMiscellaneousBox);
    window.setCommandHandler(cmd::kPrompterDefaults, runPrompterDefaultsBox);
    window.setCommandHandler(cmd::kGroupDefaults, runGroupDefaultsBox);
    window.setCommandHandler(cmd::kSoundDevices, runWaveDevicesBox);
    // Nonzero here also renames the Program 1 to 4 items and enables the configured ones.
    window.setCommandHandler(cmd::kExternalPrograms, runExternalProgramsBox);
}

}  // namespace telvane
