/*
 * Draws a button in layers, each relying on the one before: frame and face, then the glyph or its
 * embossing, then the dither. A one-bit mask of the glyph's ink links the last two, telling the
 * embossing where to draw and the dither what to spare. The mask is scratch space lent by the
 * caller and rewritten for each button that needs it. Without a glyph the drawing ends after the
 * frame.
 */
#include "toolbar/button_drawing.h"

#include <QPainter>

#include "toolbar/toolbar_state.h"

namespace telvane::tb {

namespace {

// Spans such as w - 4 turn negative for a very small button; those are skipped.
void fill(QPainter& p, int x, int y, int w, int h, QRgb colour) {
    if (w > 0 && h > 0) p.fillRect(x, y, w, h, QColor::fromRgb(colour));
}

// Writes straight into the row, so it needs its own clipping and an image with 32 bits per pixel.
// Buttons may reach past the right edge of a narrow toolbar.
void put(QImage& dst, int x, int y, QRgb colour) {
    if (x >= 0 && y >= 0 && x < dst.width() && y < dst.height()) {
        reinterpret_cast<QRgb*>(dst.scanLine(y))[x] = colour;
    }
}

// Reads the stored bit, not the colour the mask's colour table gives it.
bool maskBit(const QImage& mask, int x, int y) { return mask.pixelIndex(x, y) != 0; }

// Alpha is ignored, so an opaque picture matches a colour given without alpha.
bool sameColour(QRgb a, QRgb b) { return ((a ^ b) & 0x00FFFFFFu) == 0; }

}  // namespace

void drawBlankButton(QImage& dst, int x, int y, int w, int h, bool pressed,
                     const ButtonColours& c) {
    QPainter p(&dst);
    fill(p, x, y, w, h, c.face);
    // The frame leaves the four corner pixels in the face colour.
    fill(p, x + 1, y, w - 2, 1, c.frame);
    fill(p, x + 1, y + h - 1, w - 2, 1, c.frame);
    fill(p, x, y + 1, 1, h - 2, c.frame);
    fill(p, x + w - 1, y + 1, 1, h - 2, c.frame);
    if (pressed) {
        // One column is drawn over its full inner height, and no shadow follows at the right or
        // bottom, which makes the face look sunken.
        fill(p, x + 1, y + 1, 1, h - 2, c.shadow);
        fill(p, x + 1, y + 1, w - 2, 1, c.shadow);
        return;
    }
    fill(p, x + 1, y + 1, 1, h - 3, c.hilight);
    fill(p, x + 1, y + 1, w - 3, 1, c.hilight);
    // Drawn after the highlight, so the shadow takes the pixels where the two meet at the top
    // right and bottom left.
    fill(p, x + w - 2, y + 1, 1, h - 2, c.shadow);
    fill(p, x + 1, y + h - 2, w - 2, 1, c.shadow);
    fill(p, x + w - 3, y + 2, 1, h - 4, c.shadow);
    fill(p, x + 2, y + h - 3, w - 4, 1, c.shadow);
}

void createMask(QImage& mask, const GlyphRef& glyph, int offX, int offY, int faceW, int faceH,
                const ButtonColours& c) {
    // The mask must be at least faceW x faceH; the largest face drawButton() asks for is 21 x 19.
    // Bits outside the face keep their old values.
    for (int y = 0; y < faceH; ++y) {
        for (int x = 0; x < faceW; ++x) mask.setPixel(x, y, 1);
    }
    if (glyph.image == nullptr) return;
    const QImage& src = *glyph.image;
    for (int gy = 0; gy < kGlyphHeight; ++gy) {
        for (int gx = 0; gx < kGlyphWidth; ++gx) {
            const int mx = offX + gx, my = offY + gy;
            const int sx = glyph.x + gx;
            if (mx >= faceW || my >= faceH || sx < 0 || sx >= src.width() || gy >= src.height()) {
                continue;  // outside the face or the picture: stays 1
            }
            const QRgb pixel = src.pixel(sx, gy);
            const bool background = sameColour(pixel, c.face) || sameColour(pixel, c.hilight);
            mask.setPixel(mx, my, background ? 1 : 0);
        }
    }
}

void drawButton(QImage& dst, int x, int y, const TBBUTTON& button, const DrawTools& tools) {
    const ButtonColours& c = tools.colours;
    // A copy, so the simplifications below do not reach the button's stored state.
    uint8_t state = button.fsState;
    if (state & TBSTATE_INDETERMINATE) {
        if ((state & TBSTATE_PRESSED) || !(state & TBSTATE_ENABLED)) {
            state &= ~TBSTATE_INDETERMINATE;
        } else {
            // Dropping the enabled bit sends the button down the mask path below, and dropping the
            // checked bit keeps it at the raised offset.
            state = TBSTATE_INDETERMINATE;  // drawn as disabled, with the dither
        }
    }
    const bool down = (state & (TBSTATE_PRESSED | TBSTATE_CHECKED)) != 0;
    int faceW = down ? kButtonWidth : kButtonWidth - 2;
    int faceH = down ? kButtonHeight : kButtonHeight - 2;

    // Only pressed sinks the frame. A checked button keeps the raised one, although its glyph is
    // laid out as if it were down.
    drawBlankButton(dst, x, y, kButtonWidth, kButtonHeight, (state & TBSTATE_PRESSED) != 0, c);

    GlyphRef glyph;
    if (!tools.glyph || !tools.glyph(button.iBitmap, glyph) || glyph.image == nullptr) return;

    const int ox = x + 2, oy = y + 2;
    faceW -= 3;
    faceH -= 3;
    // Raised: 22 - 3 = 19 and (19 - 16) / 2 = 1, so the glyph starts at x + 3. Down: 24 - 3 = 21
    // and 5 / 2 = 2, so it starts at x + 4.
    const int offX = (faceW - kGlyphWidth) / 2;
    const int offY = down ? 2 : 1;

    if (state & TBSTATE_ENABLED) {
        const QRect source =
            QRect(glyph.x, 0, kGlyphWidth, kGlyphHeight).intersected(glyph.image->rect());
        if (!source.isEmpty()) {
            QPainter p(&dst);
            // The subtraction keeps a glyph cut off on its left in place: with glyph.x = -4 the
            // source starts at 0 and is drawn 4 pixels further right.
            p.drawImage(QPoint(ox + offX + source.x() - glyph.x, oy + offY), *glyph.image, source);
        }
    }

    QImage* mask = tools.mask;
    if (mask == nullptr) return;
    bool maskMade = false;
    if (!(state & TBSTATE_ENABLED)) {
        createMask(*mask, glyph, offX, offY, faceW, faceH, c);
        maskMade = true;
        // Embossed: highlight one pixel right and down, shadow on the ink itself; the
        // indeterminate look has the shadow only.
        if (!(state & TBSTATE_INDETERMINATE)) {
            for (int my = 0; my < faceH; ++my) {
                for (int mx = 0; mx < faceW; ++mx) {
                    if (!maskBit(*mask, mx, my)) put(dst, ox + mx + 1, oy + my + 1, c.hilight);
                }
            }
        }
        for (int my = 0; my < faceH; ++my) {
            for (int mx = 0; mx < faceW; ++mx) {
                if (!maskBit(*mask, mx, my)) put(dst, ox + mx, oy + my, c.shadow);
            }
        }
        if (state & TBSTATE_CHECKED) {
            // Spare the embossing from the dither: a pixel stays 1 only where it and the one
            // up and left of it are 1.
            const QImage before = mask->copy();
            // Reading from the copy stops the clearing from spreading. Ink at (5, 5) clears (6,
            // 6); read from the mask itself, that would then clear (7, 7) and so on down the
            // diagonal.
            for (int my = 1; my <= faceH && my < mask->height(); ++my) {
                for (int mx = 1; mx <= faceW && mx < mask->width(); ++mx) {
                    if (!maskBit(before, mx - 1, my - 1)) mask->setPixel(mx, my, 0);
                }
            }
        }
    }

    if ((state & (TBSTATE_CHECKED | TBSTATE_INDETERMINATE)) && tools.dither != nullptr) {
        // A mask made above must not be rebuilt, or the spared highlight pixels would be dithered
        // over.
        if (!maskMade) createMask(*mask, glyph, offX, offY, faceW, faceH, c);
        const QImage& dither = *tools.dither;
        for (int my = 0; my < faceH; ++my) {
            for (int mx = 0; mx < faceW; ++mx) {
                if (!maskBit(*mask, mx, my)) continue;
                const int px = ox + mx, py = oy + my;
                // Using client coordinates lets the checkerboards of neighbouring buttons line up:
                // client pixel (33, 5) reads pattern pixel (1, 5).
                put(dst, px, py, dither.pixel(px & 7, py & 7));
            }
        }
    }
}

}  // namespace telvane::tb
