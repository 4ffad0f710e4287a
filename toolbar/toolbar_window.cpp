/*
 * Turns mouse events and messages into changes of one toolbar's state, tells the owner about
 * presses, releases and clicks, and paints the buttons. Qt mouse events and the WM_ mouse messages
 * meet in leftButtonDown, mouseMoved and leftButtonUp, which share the capture position and the
 * pending release. State changes lead to repaint requests, and paintEvent draws on an off-screen
 * canvas with objects that all toolbars share. The owner is called synchronously and may change
 * the buttons or delete the toolbar, so code that follows a send has to allow for both.
 */
#include "toolbar/toolbar_window.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <cstring>

#include "toolbar/color_map.h"
#include "toolbar/shared_objects.h"

namespace telvane::tb {

namespace {

// While this is false, create gives nullptr.
bool g_classDeclared = false;

// The state bits in the order of the set and query messages.
constexpr uint8_t wStateMasks[5] = {TBSTATE_ENABLED, TBSTATE_CHECKED, TBSTATE_PRESSED,
                                    TBSTATE_HIDDEN, TBSTATE_INDETERMINATE};

// makeLong(100, TBN_PRESS) gives 0x02010064: the command id low, the notification code high.
intptr_t makeLong(uint16_t low, uint16_t high) {
    return static_cast<intptr_t>(static_cast<uint32_t>(low) | (static_cast<uint32_t>(high) << 16));
}

// The cast through 16 bits restores the sign: 0xFFFF becomes -1, as needed for a point dragged
// left of or above the toolbar.
int16_t lowWord(intptr_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF)); }
int16_t highWord(intptr_t v) {
    return static_cast<int16_t>(static_cast<uint16_t>((v >> 16) & 0xFFFF));
}

QRect toQRect(const ItemRect& r) {
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

}  // namespace

void declareToolbarClass() {
    if (g_classDeclared) return;
    ToolbarCommandEvent::eventType();
    g_classDeclared = true;
}

bool toolbarClassDeclared() { return g_classDeclared; }

ToolbarWindow::ToolbarWindow(QWidget* parent, uint32_t ws, uint16_t wID)
    : QWidget(parent), ws_(ws), wID_(wID) {
    // Qt does not erase the background of such a widget, so paintEvent has to cover the border and
    // the client area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::ArrowCursor);
    setProperty("ctlId", static_cast<int>(wID));
    setProperty("windowClass", QString::fromLatin1(szToolbarClass));
}

ToolbarWindow* ToolbarWindow::create(QWidget* parent, uint32_t ws, uint16_t wID) {
    // A child window needs its parent.
    if (parent == nullptr || !toolbarClassDeclared()) return nullptr;
    auto* window = new ToolbarWindow(parent, ws | WS_CHILD, wID);
    // The holds flags tell the destructor how far onCreate got, so deleting a half-made window is
    // correct.
    if (!window->onCreate()) {
        delete window;
        return nullptr;
    }
    window->setGeometry(0, 0, 10, 10);
    // Qt holds back the resize event of a hidden widget until it is shown, so the final size is
    // set by a direct call.
    window->onSize();
    if (ws & WS_VISIBLE) {
        window->show();
    } else {
        window->hide();
    }
    return window;
}

bool ToolbarWindow::onCreate() {
    if (!createDitherBrush(false)) return false;
    // Each flag is set straight after its resource is taken; set later, a failure in between would
    // leak a reference.
    holdsDither_ = true;
    if (!initGlobalObjects()) return false;
    holdsGlobals_ = true;
    if (resourceFails(Resource::Header)) return false;
    hdr_ = std::make_unique<TBHDR>();
    hwndCommand_ = parentWidget();
    return true;
}

ToolbarWindow::~ToolbarWindow() {
    // The mapped strips go with the header; a caller's own pictures are only referred to.
    hdr_.reset();
    // A failed creation gives back exactly what it took.
    if (holdsGlobals_) freeGlobalObjects();
    if (holdsDither_) freeDitherBrush();
}

// Button positions, hit tests and recorded invalidations are relative to the top left of this
// rectangle, not of the widget.
QRect ToolbarWindow::clientRect() const {
    const int b = (ws_ & WS_BORDER) ? kBorderWidth : 0;
    return rect().adjusted(b, b, -b, -b);
}

// At the height of 27 this gives (27 - 22) / 2 = 2 without a border and (25 - 22) / 2 = 1 with
// one.
int ToolbarWindow::buttonTop() const { return (clientRect().height() - kButtonHeight) / 2; }

void ToolbarWindow::onSize() {
    // As wide as the parent's client area, the border outside it; the toolbar reacts only to
    // its own size, so it does not follow the parent later.
    const int width =
        (parentWidget() != nullptr ? parentWidget()->width() : this->width()) + 2 * kBorderWidth;
    // setGeometry leads back here through resizeEvent, and this comparison ends the loop. A parent
    // 400 pixels wide gives a toolbar of 402.
    if (geometry() != QRect(0, 0, width, kToolbarHeight)) {
        setGeometry(0, 0, width, kToolbarHeight);
    }
}

void ToolbarWindow::resizeEvent(QResizeEvent*) { onSize(); }

void ToolbarWindow::changeEvent(QEvent* event) {
    // Colours are checked at every paint; a palette change needs that paint.
    if (event->type() == QEvent::PaletteChange) update();
    QWidget::changeEvent(event);
}

// --- repainting -------------------------------------------------------------------------

void ToolbarWindow::invalidateButton(int position) {
    ItemRect r;
    if (!itemRect(*hdr_, position, buttonTop(), r)) return;
    const QRect rect = toQRect(r);
    // The record keeps client coordinates; update needs widget coordinates, so the border offset
    // is added just there.
    invalidations_.push_back({rect, false});
    update(rect.translated(clientRect().topLeft()));
}

void ToolbarWindow::invalidateAll() {
    invalidations_.push_back({QRect(QPoint(0, 0), clientRect().size()), true});
    update();
}

void ToolbarWindow::repaintButtonNow(int position) {
    ItemRect r;
    if (!itemRect(*hdr_, position, buttonTop(), r)) return;
    const QRect rect = toQRect(r);
    invalidations_.push_back({rect, false});
    // repaint draws before it returns, so a button looks pressed before leftButtonDown notifies
    // the owner. An update would wait for the event loop, which a slow handler holds up.
    if (isVisible()) repaint(rect.translated(clientRect().topLeft()));
}

void ToolbarWindow::applyRepaint(Repaint what, int position) {
    if (what == Repaint::Everything) {
        invalidateAll();
    } else if (what == Repaint::Button) {
        invalidateButton(position);
    }
}

// --- messages ---------------------------------------------------------------------------

bool ToolbarWindow::sendCommand(uintptr_t wParam, intptr_t lParam) {
    // The pointer turns null when the owner deletes the toolbar during the send. After a false
    // result the caller must return without touching a member.
    QPointer<ToolbarWindow> self(this);
    if (hwndCommand_ != nullptr) {
        ToolbarCommandEvent event(WM_COMMAND, wParam, lParam, wID_);
        QCoreApplication::sendEvent(hwndCommand_, &event);
    }
    return !self.isNull();
}

// Needs no guard like the one in sendCommand, because neither this method nor wndProc touches a
// member after the send.
void ToolbarWindow::forward(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    if (hwndCommand_ == nullptr) return;
    ToolbarCommandEvent event(msg, wParam, lParam, wID_);
    QCoreApplication::sendEvent(hwndCommand_, &event);
}

intptr_t ToolbarWindow::wndProc(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    TBHDR& hdr = *hdr_;
    switch (msg) {
        case TBM_SETENABLED:
        case TBM_SETCHECKED:
        case TBM_SETPRESSED:
        case TBM_SETHIDDEN:
        case TBM_SETINDETERMINATE: {
            const int pos = positionFromId(hdr, wParam);
            if (pos < 0) return 0;
            // The set messages are numbered in the order of wStateMasks: TBM_SETHIDDEN -
            // TBM_SETENABLED is 3, which picks TBSTATE_HIDDEN. The query messages below index it
            // the same way.
            const Repaint what =
                setStateBit(hdr, pos, wStateMasks[msg - TBM_SETENABLED], lowWord(lParam) != 0);
            applyRepaint(what, pos);
            // Setting a check that is already there leaves the group alone. After a check is
            // cleared, makeGroupConsistent returns -1, so a group may end up with no checked
            // member.
            if (msg == TBM_SETCHECKED && what != Repaint::None &&
                (hdr.buttons[pos].fsStyle & TBSTYLE_GROUP)) {
                const int other = makeGroupConsistent(hdr, pos);
                if (other >= 0) invalidateButton(other);
            }
            return 1;
        }
        case TBM_ISENABLED:
        case TBM_ISCHECKED:
        case TBM_ISPRESSED:
        case TBM_ISHIDDEN:
        case TBM_ISINDETERMINATE: {
            const int pos = positionFromId(hdr, wParam);
            if (pos < 0) return -1;
            return hdr.buttons[pos].fsState & wStateMasks[msg - TBM_ISENABLED];
        }
        case TBM_SETSTATE: {
            const int pos = positionFromId(hdr, wParam);
            if (pos < 0) return 0;
            // Other group members keep their state here; the unchecking belongs to TBM_SETCHECKED
            // and to clicks.
            applyRepaint(setState(hdr, pos, static_cast<uint8_t>(lParam & 0xFF)), pos);
            return 1;
        }
        case TBM_GETSTATE: {
            const int pos = positionFromId(hdr, wParam);
            return pos < 0 ? -1 : hdr.buttons[pos].fsState;
        }
        case TBM_ADDBITMAP: {
            const auto* info = reinterpret_cast<const TBBMINFO*>(lParam);
            if (info == nullptr) return -1;
            // The signed cast brings back a negative count that CreateToolbar widened, and
            // addBitmap then refuses it.
            return addBitmap(hdr, static_cast<intptr_t>(wParam), info->hInst, info->wID, info->hbm);
        }
        case TBM_ADDBUTTONS: {
            const auto* buttons = reinterpret_cast<const TBBUTTON*>(lParam);
            if (!insertButtons(hdr, hdr.buttons.size(), buttons, wParam)) return 0;
            invalidateAll();
            return 1;
        }
        case TBM_INSERTBUTTON: {
            const auto* button = reinterpret_cast<const TBBUTTON*>(lParam);
            if (!insertButtons(hdr, wParam, button, 1)) return 0;
            invalidateAll();
            return 1;
        }
        case TBM_DELETEBUTTON:
            if (!deleteButton(hdr, wParam)) return 0;
            invalidateAll();
            return 1;
        case TBM_GETBUTTON: {
            auto* out = reinterpret_cast<TBBUTTON*>(lParam);
            // wParam is unsigned, so a negative position is huge and fails the same test.
            if (wParam >= hdr.buttons.size() || out == nullptr) return 0;
            std::memcpy(out, &hdr.buttons[wParam], sizeof(TBBUTTON));
            return 1;
        }
        case TBM_BUTTONCOUNT:
            return hdr.iNumButtons();
        case TBM_COMMANDTOINDEX:
            return positionFromId(hdr, wParam);

        case WM_SIZE:
            onSize();
            return 0;
        case WM_PAINT:
            repaint();
            return 0;
        case WM_LBUTTONDOWN:
            leftButtonDown(lowWord(lParam), highWord(lParam));
            return 0;
        case WM_MOUSEMOVE:
            mouseMoved(lowWord(lParam), highWord(lParam));
            return 0;
        case WM_LBUTTONUP:
            leftButtonUp(lowWord(lParam), highWord(lParam));
            return 0;
        case WM_DRAWITEM:
        case WM_MEASUREITEM:
        case WM_VKEYTOITEM:
        case WM_CHARTOITEM:
        case WM_COMMAND:
            forward(msg, wParam, lParam);
            return 0;
        default:
            return 0;
    }
}

// --- mouse ------------------------------------------------------------------------------

void ToolbarWindow::leftButtonDown(int x, int y) {
    TBHDR& hdr = *hdr_;
    const int pos = hitTest(hdr, x, y, buttonTop());
    // Separators and empty space give negative values, so a press there starts no capture and
    // sends nothing.
    if (pos < 0) return;
    // A press that never saw its release leaves no button stuck down.
    const int previous = hdr.captureButton;
    if (previous >= 0 && previous != pos && (hdr.buttons[previous].fsState & TBSTATE_ENABLED) &&
        (hdr.buttons[previous].fsState & TBSTATE_PRESSED)) {
        hdr.buttons[previous].fsState &= ~TBSTATE_PRESSED;
        invalidateButton(previous);
    }
    // A disabled button is captured too: the owner still gets the press and release notifications,
    // but the state stays as it is and no command follows.
    hdr.captureButton = pos;
    TBBUTTON& b = hdr.buttons[pos];
    if (b.fsState & TBSTATE_ENABLED) {
        b.fsState |= TBSTATE_PRESSED;
        repaintButtonNow(pos);
    }
    releasePending_ = true;
    // The id is kept apart from the button, because the owner may delete or change the button
    // before the release, which must still name the one that was pressed.
    releaseCommand_ = static_cast<uint16_t>(b.idCommand);
    // Stays the last statement, as the owner may delete the toolbar while handling it.
    sendCommand(wID_, makeLong(releaseCommand_, TBN_PRESS));
}

void ToolbarWindow::mouseMoved(int x, int y) {
    TBHDR& hdr = *hdr_;
    const int pos = hdr.captureButton;
    if (pos < 0) return;
    TBBUTTON& b = hdr.buttons[pos];
    if (!(b.fsState & TBSTATE_ENABLED)) return;
    const bool over = hitTest(hdr, x, y, buttonTop()) == pos;
    // The pressed bit follows the pointer: leaving the held button raises it, coming back lowers
    // it again. Moves that do not cross its edge cause no repaint.
    if (over != ((b.fsState & TBSTATE_PRESSED) != 0)) {
        b.fsState ^= TBSTATE_PRESSED;
        repaintButtonNow(pos);
    }
}

void ToolbarWindow::leftButtonUp(int x, int y) {
    if (!releasePending_) return;
    // Cleared before the send, so that a second release arriving while the owner handles this one
    // is ignored.
    releasePending_ = false;
    if (!sendCommand(wID_, makeLong(releaseCommand_, TBN_RELEASE))) return;
    // The owner may have changed the buttons meanwhile; the capture follows its button.
    TBHDR& hdr = *hdr_;
    const int pos = hdr.captureButton;
    // The owner may have deleted the held button; deleteButton then left -1 here and no click is
    // completed.
    if (pos < 0) return;
    TBBUTTON& b = hdr.buttons[pos];
    const bool enabled = (b.fsState & TBSTATE_ENABLED) != 0;
    // A click counts when the button is enabled now and the pointer is still on it, whatever held
    // at the press.
    if (enabled && hitTest(hdr, x, y, buttonTop()) == pos) {
        const ClickOutcome outcome = completeClick(hdr, pos);
        if (outcome.unchecked >= 0) invalidateButton(outcome.unchecked);
        invalidateButton(pos);
        // The state is settled and the repaints are queued before the command goes out, since the
        // owner may delete the buttons or the whole toolbar while handling it.
        hdr.captureButton = -1;
        // The unsigned cast stops sign extension: an id stored as -25536 goes out as 40000.
        if (outcome.sendCommand) sendCommand(static_cast<uint16_t>(b.idCommand), 0);
        return;
    }
    // Released elsewhere: the button comes up even when no move took it off first.
    if (enabled && (b.fsState & TBSTATE_PRESSED)) {
        b.fsState &= ~TBSTATE_PRESSED;
        invalidateButton(pos);
    }
    hdr.captureButton = -1;
}

namespace {

// With a border, widget point (9, 3) becomes client point (8, 2).
QPoint clientPoint(const QMouseEvent* event, const QRect& client) {
    return event->position().toPoint() - client.topLeft();
}

}  // namespace

void ToolbarWindow::mousePressEvent(QMouseEvent* event) {
    // Qt sends the moves and the release to the widget that accepted the press, even when the
    // pointer has left it, so no explicit mouse grab is needed.
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    const QPoint p = clientPoint(event, clientRect());
    leftButtonDown(p.x(), p.y());
}

void ToolbarWindow::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    // Qt reports no single button for a move, so the set of held buttons is tested instead.
    if (!(event->buttons() & Qt::LeftButton)) return;
    const QPoint p = clientPoint(event, clientRect());
    mouseMoved(p.x(), p.y());
}

void ToolbarWindow::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    const QPoint p = clientPoint(event, clientRect());
    leftButtonUp(p.x(), p.y());
}

// The release that follows finds releasePending_ false and is ignored as well, so a double click
// on an enabled push button sends its command once.
void ToolbarWindow::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double click is not a press of its own.
    event->accept();
}

// --- painting ---------------------------------------------------------------------------

bool ToolbarWindow::selectStrip(int k, int first) {
    SharedObjects& s = shared();
    GlyphStrip& strip = hdr_->bitmaps[k];
    // A strip mapped under other system colours is made again.
    if (strip.hasModule && strip.mapped && strip.colourGeneration != s.colourGeneration) {
        // The shared surface must let go of the image before the next line frees it.
        if (s.hdcGlyphs->bitmap == strip.hbm) s.hdcGlyphs->bitmap = nullptr;
        strip.mapped.reset();
        strip.hbm = nullptr;
        s.nSelectedBM = -1;
    }
    // The index alone would not do: toolbars share nSelectedBM, and strip 0 of another one has the
    // same index. The image pointer tells them apart.
    if (k == s.nSelectedBM && strip.hbm != nullptr && s.hdcGlyphs->bitmap == strip.hbm) {
        return true;
    }
    if (strip.hbm == nullptr) {
        // A strip that failed is skipped for the rest of this paint; otherwise its file would be
        // tried again for each button that uses it. The next paint has a new serial and tries once
        // more.
        if (!strip.hasModule || strip.failedPaint == paintSerial_) return false;
        QImage image;
        if (!resourceFails(Resource::MappedBitmap)) {
            image = createMappedBitmap(strip.module, colorMapTargets());
        }
        if (image.isNull()) {
            strip.failedPaint = paintSerial_;
            return false;
        }
        // The image lives on the heap, so hbm stays valid when the vector of strips grows and
        // moves its elements.
        strip.mapped = std::make_unique<QImage>(std::move(image));
        strip.hbm = strip.mapped.get();
        strip.colourGeneration = s.colourGeneration;
    }
    s.hdcGlyphs->bitmap = strip.hbm;
    s.hdcGlyphs->first = first;
    s.nSelectedBM = k;
    return true;
}

bool ToolbarWindow::selectGlyph(int glyph, GlyphRef& out) {
    int first = 0;
    const int k = stripOfGlyph(*hdr_, glyph, first);
    if (k < 0 || !selectStrip(k, first)) return false;
    const GlyphSurface& surface = *shared().hdcGlyphs;
    out.image = surface.bitmap;
    // In a strip that starts at glyph 10, glyph 12 lies at x = 32.
    out.x = (glyph - surface.first) * kGlyphWidth;
    return true;
}

void ToolbarWindow::paintEvent(QPaintEvent* event) {
    ++paintSerial_;
    if (paintSerial_ == 0) ++paintSerial_;  // 0 marks a strip that never failed
    // Has to come before the strips are selected: a colour change advances colourGeneration, by
    // which selectStrip recognises outdated images, and remakes the dither brush used below.
    getSysColors();
    SharedObjects& s = shared();
    QPainter painter(this);
    const QRect client = clientRect();
    if (ws_ & WS_BORDER) {
        const QColor frame = QColor::fromRgb(s.rgbFrame);
        const QRect all = rect();
        painter.fillRect(all.left(), all.top(), all.width(), kBorderWidth, frame);
        // QRect's bottom() and right() are the last row and column inside the rectangle, so these
        // lines stay within the widget.
        painter.fillRect(all.left(), all.bottom(), all.width(), kBorderWidth, frame);
        painter.fillRect(all.left(), all.top(), kBorderWidth, all.height(), frame);
        painter.fillRect(all.right(), all.top(), kBorderWidth, all.height(), frame);
    }
    if (client.width() <= 0 || client.height() <= 0) return;

    // The background in the button-face colour, then the buttons that touch the update area.
    QImage canvas(client.size(), QImage::Format_RGB32);
    if (canvas.isNull()) return;
    canvas.fill(QColor::fromRgb(s.rgbFace));

    GlyphSurface& glyphs = *s.hdcGlyphs;
    // Put back after the loop; otherwise the shared surface would keep pointing at an image that
    // may go away with this toolbar.
    const GlyphSurface previous = glyphs;
    s.nSelectedBM = -1;
    {
        // Keep the strip of glyph 0 selected for the common case of one strip. Buttons
        // whose strip cannot be had are still drawn, blank: they still take clicks, so they
        // must not vanish.
        GlyphRef unused;
        selectGlyph(0, unused);
    }

    DrawTools tools;
    tools.colours = {s.rgbFace, s.rgbShadow, s.rgbHilight, s.rgbFrame};
    // Drawing asks for glyphs by index, so a toolbar with several strips switches between them as
    // its buttons need.
    tools.glyph = [this](int glyph, GlyphRef& out) { return selectGlyph(glyph, out); };
    tools.mask = s.hdcMono->bitmap;
    const QImage dither = s.hbrDither != nullptr ? s.hbrDither->textureImage() : QImage();
    // Points to the local image above, which therefore has to live until the last drawButton call.
    tools.dither = dither.isNull() ? nullptr : &dither;

    // The event region is in widget coordinates and the buttons are in client coordinates, hence
    // the shift by the border.
    const QRegion area = event->region().translated(-client.topLeft());
    const int top = buttonTop();
    // This walk must match hitTest and itemRect, or clicks land beside the picture. A push button,
    // a separator of 8 and another push button start at x = 8, 31 and 39.
    int x = kFirstButtonX;
    for (const TBBUTTON& b : hdr_->buttons) {
        if (isHiddenButton(b)) continue;
        if (isSeparator(b)) {
            x += b.iBitmap;
            continue;
        }
        if (area.intersects(QRect(x, top, kButtonWidth, kButtonHeight))) {
            drawButton(canvas, x, top, b, tools);
        }
        x += kButtonAdvance;
    }

    glyphs = previous;
    s.nSelectedBM = -1;
    // Buttons outside the update area are missing from the canvas. Qt clips the painter to that
    // area, so their earlier picture stays on screen.
    painter.drawImage(client.topLeft(), canvas);
}

}  // namespace telvane::tb
