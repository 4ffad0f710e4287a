#pragma once
// The drawing objects and system colours all toolbars share, counted by reference.

#include <QBrush>
#include <QImage>
#include <array>
#include <cstdint>

#include "toolbar/color_map.h"

namespace telvane::tb {

// Where a glyph strip is read from while painting: glyph i of the strip whose first glyph is
// `first` lies at x = (i - first) * 16 of `bitmap`.
struct GlyphSurface {
    const QImage* bitmap = nullptr;
    int first = 0;
};

// Holds the one monochrome mask all toolbars draw into.
struct MonoSurface {
    QImage* bitmap = nullptr;
};

struct SharedObjects {
    GlyphSurface* hdcGlyphs = nullptr;
    MonoSurface* hdcMono = nullptr;
    QImage* hbmMono = nullptr;  // 24 x 22, Format_Mono, index 1 = set
    int nSelectedBM = -1;
    int iInitCount = 0;

    QBrush* hbrDither = nullptr;  // 8 x 8 checkerboard of face and highlight
    int iDitherCount = 0;

    QRgb rgbFace = 0, rgbShadow = 0, rgbHilight = 0, rgbFrame = 0;
    // Every colour the drawing and the glyph mapping depend on, as last seen.
    bool coloursSeen = false;
    std::array<QRgb, 7> saved{};
    // Advances with each colour change; mapped strips made under another one are stale.
    unsigned colourGeneration = 1;
};

SharedObjects& shared();

// The dither brush: a new one, or one more reference on the one there is. With force, remade
// from the current colours keeping its count (nothing when none is in use).
bool createDitherBrush(bool force);
void freeDitherBrush();

// The glyph surface, the mask surface and the mask: made with the first reference.
bool initGlobalObjects();
void freeGlobalObjects();

// The current value of a system colour, from the application palette.
QRgb sysColor(uint32_t index);

// Reads the system colours into the shared record; on a change remakes the dither brush and
// advances the colour generation. True when something changed.
bool getSysColors();

// bgrto of each ColorMap row from the current system colours.
std::array<uint32_t, kColorMapSize> colorMapTargets();

// Fault injection for tests: the n-th next making of a resource fails.
enum class Resource {
    DitherBrush,
    GlyphSurface,
    MonoSurface,
    MonoBitmap,
    Header,
    Buttons,
    Strips,
    MappedBitmap,
    Count
};
void failResource(Resource what, int nth = 1);
void clearResourceFaults();
bool resourceFails(Resource what);

}  // namespace telvane::tb
