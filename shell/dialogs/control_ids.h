#pragma once
// Control ids: the number each dialog control carries in its dynamic property "ctlId" (set in
// its .ui file). A number means the same control in every dialog that has it; the format and
// rate button ids (sound/sound_format.h) are stored in the settings file by their numbers.

#include <QWidget>

namespace telvane {

namespace ctl {

// Every dialog.
inline constexpr int kOk = 1;  // the dialog's own action: OK, Convert, Filter, Group, Exit…
inline constexpr int kCancel = 2;
inline constexpr int kProgressBar = 1089;
inline constexpr int kHelp = 1150;
inline constexpr int kSaveAsDefault = 40001;

// The Format conversion, Batch conversion and effect dialogs.
inline constexpr int kSourceRate = 1062;       // the rate a wave source was recorded at
inline constexpr int kSourceRateLabel = 1063;  // "Recorded at:"
inline constexpr int kLowPass = 1065;
inline constexpr int kLowPassFrequency = 1066;
inline constexpr int kHighPass = 1067;
inline constexpr int kHighPassFrequency = 1068;
inline constexpr int kRejectDtmf = 1069;
inline constexpr int kLowPassStrong = 1113;
inline constexpr int kLowPassWeak = 1115;
inline constexpr int kLeaderTrailer = 1118;
inline constexpr int kNormalize = 1119;
inline constexpr int kSilenceThreshold = 1125;
inline constexpr int kVolumeNorm = 1126;
inline constexpr int kCenter = 1137;

}  // namespace ctl

namespace ui {

inline constexpr const char* kControlIdProperty = "ctlId";

// The id a control carries; 0 when it carries none.
int controlId(const QObject* control);

// The first T below root that carries that id; nullptr if none.
template <class T = QWidget>
T* findControl(const QWidget* root, int id) {
    for (T* w : root->findChildren<T*>()) {
        const QVariant v = w->property(kControlIdProperty);
        if (v.isValid() && v.toInt() == id) return w;
    }
    return nullptr;
}

}  // namespace ui

}  // namespace telvane
