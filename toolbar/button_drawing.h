#pragma once
// Drawing one button into an image of the toolbar's client area: frame and face, the glyph as
// it is, embossed when disabled, and the dither of checked and indeterminate buttons.

#include <QImage>
#include <functional>

#include "toolbar/toolbar.h"

namespace telvane::tb {

struct ButtonColours {
    QRgb face = 0, shadow = 0, hilight = 0, frame = 0;
};

// Where a glyph is: the strip's picture and the x of the glyph's left column in it.
struct GlyphRef {
    const QImage* image = nullptr;
    int x = 0;
};

// Finds the glyph with that index; false when it cannot be had (the button stays blank).
using GlyphLookup = std::function<bool(int glyph, GlyphRef& out)>;

struct DrawTools {
    ButtonColours colours;
    GlyphLookup glyph;
    QImage* mask = nullptr;          // 24 x 22, Format_Mono
    const QImage* dither = nullptr;  // 8 x 8 pattern, aligned on the client origin
};

// Frame and face of a w x h button at (x, y).
void drawBlankButton(QImage& dst, int x, int y, int w, int h, bool pressed,
                     const ButtonColours& colours);

// Clears the face-sized area of the mask to 1 and puts 0 on the glyph's ink (pixels that are
// neither face nor highlight) at the offset.
void createMask(QImage& mask, const GlyphRef& glyph, int offX, int offY, int faceW, int faceH,
                const ButtonColours& colours);

// The button at (x, y), 24 x 22.
void drawButton(QImage& dst, int x, int y, const TBBUTTON& button, const DrawTools& tools);

}  // namespace telvane::tb
