// The library's entry points and its load and unload hooks.

#include "toolbar/toolbar.h"
#include "toolbar/toolbar_window.h"

using telvane::tb::ToolbarWindow;

namespace {

// Loading declares the window class; unloading is the library exit.
struct LibraryHooks {
    LibraryHooks() { telvane::tb::declareToolbarClass(); }
    ~LibraryHooks() { WEP(0); }
};
const LibraryHooks hooks;

}  // namespace

extern "C" {

QWidget* CreateToolbar(QWidget* parent, uint32_t ws, uint16_t wID, int16_t nBitmaps,
                       const char* bitmapPath, uint16_t wBMID, const TBBUTTON* lpButtons,
                       int16_t iNumButtons) {
    ToolbarWindow* toolbar = ToolbarWindow::create(parent, ws, wID);
    if (toolbar == nullptr) return nullptr;
    // Their results are not needed: a strip that cannot be had leaves blank buttons, and
    // the caller can count the buttons.
    const TBBMINFO strip = {nBitmaps, bitmapPath, wBMID, nullptr};
    toolbar->wndProc(TBM_ADDBITMAP, static_cast<uintptr_t>(static_cast<intptr_t>(nBitmaps)),
                     reinterpret_cast<intptr_t>(&strip));
    toolbar->wndProc(TBM_ADDBUTTONS, static_cast<uintptr_t>(static_cast<intptr_t>(iNumButtons)),
                     reinterpret_cast<intptr_t>(lpButtons));
    return toolbar;
}

intptr_t ToolbarWndProc(QWidget* toolbar, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    auto* window = qobject_cast<ToolbarWindow*>(toolbar);
    if (window == nullptr) return 0;
    return window->wndProc(msg, wParam, lParam);
}

int WEP(int) { return 1; }

}  // extern "C"

ToolbarCommandEvent::ToolbarCommandEvent(uint32_t message, uintptr_t wParam, intptr_t lParam,
                                         uint16_t controlId)
    : QEvent(eventType()),
      message_(message),
      wParam_(wParam),
      lParam_(lParam),
      controlId_(controlId) {}

ToolbarCommandEvent::~ToolbarCommandEvent() = default;

QEvent::Type ToolbarCommandEvent::eventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

int ToolbarCommandEvent::id() const { return static_cast<uint16_t>(wParam_ & 0xFFFF); }

int ToolbarCommandEvent::notifyCode() const {
    if (message_ != WM_COMMAND) return 0;
    return static_cast<uint16_t>((static_cast<uintptr_t>(lParam_) >> 16) & 0xFFFF);
}

int ToolbarCommandEvent::buttonId() const {
    if (notifyCode() == 0) return id();
    return static_cast<uint16_t>(static_cast<uintptr_t>(lParam_) & 0xFFFF);
}
