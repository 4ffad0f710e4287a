/*
 * Reads a control's number from its property, giving 0 for null.
 */
#include "shell/dialogs/control_ids.h"

#include <QVariant>

namespace telvane::ui {

int controlId(const QObject* control) {
    return control != nullptr ? control->property(kControlIdProperty).toInt() : 0;
}

}  // namespace telvane::ui
