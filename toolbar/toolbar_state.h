#pragma once
// The state of one toolbar and the rules on it: layout, hit testing, state changes, groups,
// glyph strips. Nothing here paints; the window turns the results into repaints.

#include <QImage>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "toolbar/toolbar.h"

namespace telvane::tb {

inline constexpr int kButtonWidth = 24;
inline constexpr int kButtonHeight = 22;
inline constexpr int kButtonAdvance = 23;  // neighbours share one pixel column
inline constexpr int kGlyphWidth = 16;
inline constexpr int kGlyphHeight = 15;
inline constexpr int kFirstButtonX = 8;
inline constexpr int kToolbarHeight = 27;
inline constexpr int kDefaultSeparator = 8;
inline constexpr int kBorderWidth = 1;

// One glyph strip of a toolbar.
struct GlyphStrip {
    int16_t nButtons = 0;
    bool hasModule = false;
    std::string module;  // path of the strip's BMP when hasModule
    uint16_t wID = 0;
    const QImage* hbm = nullptr;     // the device form in use, or none
    std::unique_ptr<QImage> mapped;  // owned device form of a module strip
    unsigned colourGeneration = 0;   // system colours the mapped form was made with
    unsigned failedPaint = 0;        // the paint in which making it failed: not tried again
};

// The state of one toolbar window.
struct TBHDR {
    int captureButton = -1;  // position that holds the mouse, or -1
    std::vector<GlyphStrip> bitmaps;
    std::vector<TBBUTTON> buttons;
    int16_t nBitmaps() const { return static_cast<int16_t>(bitmaps.size()); }
    int16_t iNumButtons() const { return static_cast<int16_t>(buttons.size()); }
};

struct ItemRect {
    int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
    bool operator==(const ItemRect&) const = default;
};

inline bool isSeparator(const TBBUTTON& b) { return (b.fsStyle & TBSTYLE_SEP) != 0; }
inline bool isHiddenButton(const TBBUTTON& b) { return (b.fsState & TBSTATE_HIDDEN) != 0; }
inline int advanceOf(const TBBUTTON& b) { return isSeparator(b) ? b.iBitmap : kButtonAdvance; }

// Position >= 0 of the button under the client point, -1 - i inside separator i, else negative.
// top is the first client row of the buttons as painted: a bordered toolbar paints them one row
// higher than an unbordered one, and a click must land on the button the user sees.
int hitTest(const TBHDR& hdr, int x, int y, int top);

// The rectangle of the button at position, or false for none (past the end, hidden).
bool itemRect(const TBHDR& hdr, int position, int top, ItemRect& out);

// The first position with that command id (compared on 16 bits), else -1.
int positionFromId(const TBHDR& hdr, uintptr_t id);

// How the toolbar must be repainted after a change.
enum class Repaint { None, Button, Everything };

// Sets or clears one state bit of the button at position; Button or Everything when it changed.
Repaint setStateBit(TBHDR& hdr, int position, uint8_t bit, bool on);
// Replaces the state byte; Everything when the hidden bit changed.
Repaint setState(TBHDR& hdr, int position, uint8_t state);

// Unchecks the first other checked member of the group around position, when the button at
// position is checked. Returns that member's position, or -1.
int makeGroupConsistent(TBHDR& hdr, int position);

// The end of a completed click on the button at position (its pressed bit is cleared here).
struct ClickOutcome {
    bool sendCommand = false;
    int unchecked = -1;  // a group member that lost its check, or -1
};
ClickOutcome completeClick(TBHDR& hdr, int position);

// Inserts count buttons before position (past the end appends). Separators with a width of 0 or
// less get 8. False, and nothing changed, when the buttons cannot be held.
bool insertButtons(TBHDR& hdr, uintptr_t position, const TBBUTTON* buttons, uintptr_t count);
bool deleteButton(TBHDR& hdr, uintptr_t position);

// Adds a strip (or finds or enlarges the same one); the index of its first glyph, or -1.
// module nullptr: image is the caller's own picture.
int addBitmap(TBHDR& hdr, intptr_t count, const char* module, uint16_t wID, const QImage* image);

// The strip holding the glyph and the index of the strip's first glyph; -1 for none.
int stripOfGlyph(const TBHDR& hdr, int glyph, int& start);

}  // namespace telvane::tb
