#pragma once
// The toolbar window: its messages, mouse handling and painting.

#include <QPointer>
#include <QRect>
#include <QWidget>
#include <memory>
#include <vector>

#include "toolbar/button_drawing.h"
#include "toolbar/toolbar.h"
#include "toolbar/toolbar_state.h"

namespace telvane::tb {

inline constexpr const char* szToolbarClass = "TELVANETB";

// Declares the window class; done once when the library is loaded.
void declareToolbarClass();
bool toolbarClassDeclared();

class ToolbarWindow : public QWidget {
    Q_OBJECT

  public:
    // nullptr when the window cannot be made (no parent, or its objects cannot be had).
    static ToolbarWindow* create(QWidget* parent, uint32_t ws, uint16_t wID);
    ~ToolbarWindow() override;

    // The window procedure for the toolbar and standard messages callers can send.
    intptr_t wndProc(uint32_t msg, uintptr_t wParam, intptr_t lParam);

    uint16_t controlId() const { return wID_; }
    TBHDR& header() { return *hdr_; }
    // The client area in widget coordinates (inside the border, when there is one).
    QRect clientRect() const;
    // First client row of the buttons.
    int buttonTop() const;

    // What was marked for repainting, in client coordinates; erase is true for the whole
    // toolbar with its background.
    struct Invalidation {
        QRect rect;
        bool erase;
    };
    const std::vector<Invalidation>& invalidations() const { return invalidations_; }
    void clearInvalidations() { invalidations_.clear(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    ToolbarWindow(QWidget* parent, uint32_t ws, uint16_t wID);
    bool onCreate();
    void onSize();

    void leftButtonDown(int x, int y);
    void mouseMoved(int x, int y);
    void leftButtonUp(int x, int y);

    void invalidateButton(int position);
    void invalidateAll();
    void repaintButtonNow(int position);
    void applyRepaint(Repaint what, int position);

    // A WM_COMMAND to the owner; false when this toolbar did not survive it.
    bool sendCommand(uintptr_t wParam, intptr_t lParam);
    void forward(uint32_t msg, uintptr_t wParam, intptr_t lParam);

    bool selectGlyph(int glyph, GlyphRef& out);
    bool selectStrip(int strip, int first);

    uint32_t ws_;
    uint16_t wID_;
    bool holdsDither_ = false;
    bool holdsGlobals_ = false;
    std::unique_ptr<TBHDR> hdr_;
    QPointer<QWidget> hwndCommand_;
    std::vector<Invalidation> invalidations_;
    // A press was told to the owner and its release is still to come (with that command id,
    // even when the owner has removed the button meanwhile).
    unsigned paintSerial_ = 0;
    bool releasePending_ = false;
    uint16_t releaseCommand_ = 0;
};

}  // namespace telvane::tb
