/*
 * Works on a toolbar's plain data: finds the button under a point, the place of a button, and the
 * effect of state changes, clicks, insertions and new glyph strips. The layout is not stored;
 * hitTest and itemRect both walk the buttons from kFirstButtonX, skipping hidden ones and adding
 * advanceOf, so they must stay in step. The state setters return what needs repainting and leave
 * that to the caller. Insertion and deletion shift captureButton so that it keeps naming the same
 * button.
 */
#include "toolbar/toolbar_state.h"

#include <cstring>
#include <new>

#include "toolbar/shared_objects.h"

namespace telvane::tb {

// Each visible button takes its advance off x until x turns negative. With two push buttons, x =
// 31 becomes 23, then 0, then -23, which gives position 1: the shared column belongs to the right
// neighbour.
int hitTest(const TBHDR& hdr, int x, int y, int top) {
    x -= kFirstButtonX;
    if (x < 0) return -1;
    y -= top;
    if (y < 0 || y >= kButtonHeight) return -1;
    const int n = static_cast<int>(hdr.buttons.size());
    for (int i = 0; i < n; ++i) {
        const TBBUTTON& b = hdr.buttons[i];
        if (isHiddenButton(b)) continue;
        x -= advanceOf(b);
        // Separator 0 gives -1, just like a point left of the row, so callers can rely on the sign
        // alone.
        if (x < 0) return isSeparator(b) ? -1 - i : i;
    }
    return -1 - n;
}

// Two push buttons span 8 to 32 and 31 to 55, as the width is one more than the advance.
bool itemRect(const TBHDR& hdr, int position, int top, ItemRect& out) {
    if (position < 0 || position >= static_cast<int>(hdr.buttons.size())) return false;
    const TBBUTTON& b = hdr.buttons[position];
    if (isHiddenButton(b)) return false;
    int left = kFirstButtonX;
    for (int i = 0; i < position; ++i) {
        if (!isHiddenButton(hdr.buttons[i])) left += advanceOf(hdr.buttons[i]);
    }
    out.left = left;
    out.right = left + (isSeparator(b) ? b.iBitmap : kButtonWidth);
    out.top = top;
    out.bottom = top + kButtonHeight;
    return true;
}

int positionFromId(const TBHDR& hdr, uintptr_t id) {
    const auto wanted = static_cast<uint16_t>(id);
    for (size_t i = 0; i < hdr.buttons.size(); ++i) {
        // idCommand is signed: id 40000 is stored as -25536, and the cast brings back 40000 for
        // the comparison.
        if (static_cast<uint16_t>(hdr.buttons[i].idCommand) == wanted) return static_cast<int>(i);
    }
    return -1;
}

Repaint setStateBit(TBHDR& hdr, int position, uint8_t bit, bool on) {
    uint8_t state = hdr.buttons[position].fsState;
    state = on ? (state | bit) : (state & ~bit);
    if (state == hdr.buttons[position].fsState) return Repaint::None;
    hdr.buttons[position].fsState = state;
    return bit == TBSTATE_HIDDEN ? Repaint::Everything : Repaint::Button;
}

Repaint setState(TBHDR& hdr, int position, uint8_t state) {
    const uint8_t old = hdr.buttons[position].fsState;
    if (state == old) return Repaint::None;
    hdr.buttons[position].fsState = state;
    return ((state ^ old) & TBSTATE_HIDDEN) ? Repaint::Everything : Repaint::Button;
}

int makeGroupConsistent(TBHDR& hdr, int position) {
    auto& buttons = hdr.buttons;
    if (position < 0 || position >= static_cast<int>(buttons.size())) return -1;
    auto inGroup = [&](int i) { return (buttons[i].fsStyle & TBSTYLE_GROUP) != 0; };
    if (!(buttons[position].fsState & TBSTATE_CHECKED) || !inGroup(position)) return -1;
    // The group is the unbroken run of TBSTYLE_GROUP buttons around position; a neighbour without
    // that style ends it.
    int first = position;
    while (first > 0 && inGroup(first - 1)) --first;
    int last = position;
    while (last + 1 < static_cast<int>(buttons.size()) && inGroup(last + 1)) ++last;
    for (int i = first; i <= last; ++i) {
        if (i != position && (buttons[i].fsState & TBSTATE_CHECKED)) {
            buttons[i].fsState &= ~TBSTATE_CHECKED;
            return i;
        }
    }
    return -1;
}

ClickOutcome completeClick(TBHDR& hdr, int position) {
    ClickOutcome outcome;
    TBBUTTON& b = hdr.buttons[position];
    b.fsState &= ~TBSTATE_PRESSED;
    if (b.fsStyle & TBSTYLE_CHECK) {
        if (b.fsStyle & TBSTYLE_GROUP) {
            // The checked member of a group stays checked and says nothing.
            if (b.fsState & TBSTATE_CHECKED) return outcome;
            // Must be set first: makeGroupConsistent does nothing for an unchecked position.
            b.fsState |= TBSTATE_CHECKED;
            // By position: several buttons may share a command id.
            outcome.unchecked = makeGroupConsistent(hdr, position);
        } else {
            b.fsState ^= TBSTATE_CHECKED;
        }
    }
    outcome.sendCommand = true;
    return outcome;
}

bool insertButtons(TBHDR& hdr, uintptr_t position, const TBBUTTON* buttons, uintptr_t count) {
    const size_t n = hdr.buttons.size();
    // iNumButtons is 16 bits wide.
    if (count > static_cast<uintptr_t>(INT16_MAX) - n) return false;
    if (count == 0) return true;
    if (buttons == nullptr) return false;
    if (resourceFails(Resource::Buttons)) return false;
    try {
        // Growing the storage first puts the step that can fail before the change, so a failure
        // leaves the buttons as they were.
        hdr.buttons.reserve(n + count);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const size_t at = position < n ? position : n;
    hdr.buttons.insert(hdr.buttons.begin() + static_cast<std::ptrdiff_t>(at), buttons,
                       buttons + count);
    for (size_t i = at; i < at + count; ++i) {
        TBBUTTON& b = hdr.buttons[i];
        // A negative width would pull the following buttons back over earlier ones.
        if (isSeparator(b) && b.iBitmap <= 0) b.iBitmap = kDefaultSeparator;
    }
    // With the capture at 2, three buttons inserted at 1 move it to 5.
    if (hdr.captureButton >= static_cast<int>(at)) hdr.captureButton += static_cast<int>(count);
    return true;
}

bool deleteButton(TBHDR& hdr, uintptr_t position) {
    if (position >= hdr.buttons.size()) return false;
    hdr.buttons.erase(hdr.buttons.begin() + static_cast<std::ptrdiff_t>(position));
    const int at = static_cast<int>(position);
    if (hdr.captureButton == at) {
        hdr.captureButton = -1;
    } else if (hdr.captureButton > at) {
        --hdr.captureButton;
    }
    return true;
}

namespace {

bool sameStrip(const GlyphStrip& s, const char* module, uint16_t wID, const QImage* image) {
    if (s.wID != wID) return false;
    if (module != nullptr) return s.hasModule && s.module == module;
    return !s.hasModule && s.hbm == image;
}

}  // namespace

// A strip may grow only as the last one, or glyph indices already handed out would shift. With A
// of 10 glyphs and B of 5, asking for B with 9 grows it and gives 10; asking for A with 12 instead
// appends a strip that starts at 15.
int addBitmap(TBHDR& hdr, intptr_t count, const char* module, uint16_t wID, const QImage* image) {
    if (count < 0 || count > INT16_MAX) return -1;
    int sum = 0;
    for (size_t k = 0; k < hdr.bitmaps.size(); ++k) {
        GlyphStrip& s = hdr.bitmaps[k];
        if (sameStrip(s, module, wID, image)) {
            if (s.nButtons >= count) return sum;
            if (k + 1 == hdr.bitmaps.size()) {
                s.nButtons = static_cast<int16_t>(count);
                return sum;
            }
        }
        sum += s.nButtons;
    }
    if (resourceFails(Resource::Strips)) return -1;
    try {
        GlyphStrip strip;
        strip.nButtons = static_cast<int16_t>(count);
        strip.hasModule = module != nullptr;
        if (module != nullptr) strip.module = module;
        strip.wID = wID;
        strip.hbm = module != nullptr ? nullptr : image;
        hdr.bitmaps.push_back(std::move(strip));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return sum;
}

// A glyph that is negative or past the last strip gives -1 and leaves start untouched.
int stripOfGlyph(const TBHDR& hdr, int glyph, int& start) {
    int first = 0;
    for (size_t k = 0; k < hdr.bitmaps.size(); ++k) {
        const int n = hdr.bitmaps[k].nButtons;
        if (glyph >= first && glyph < first + n) {
            start = first;
            return static_cast<int>(k);
        }
        first += n;
    }
    return -1;
}

}  // namespace telvane::tb
