/*
 * Keeps the drawing resources and system colours that the toolbars share. Surfaces and mask are
 * counted together and the dither brush has a count of its own; each is made for the first user
 * and deleted with the last. getSysColors() must run before the first brush is made, since the
 * brush takes its colours from there. When a colour changes, it rebuilds the brush and raises a
 * generation number by which a strip loaded in older colours can be recognised.
 */
#include "toolbar/shared_objects.h"

#include <QGuiApplication>
#include <QPalette>
#include <new>

namespace telvane::tb {

namespace {

SharedObjects g_shared;
// One countdown for each kind of resource; 0 means that it does not fail on request.
std::array<int, static_cast<size_t>(Resource::Count)> g_faults{};

QBrush* makeDitherBrush(QRgb face, QRgb hilight) {
    if (resourceFails(Resource::DitherBrush)) return nullptr;
    QImage pattern(8, 8, QImage::Format_RGB32);
    if (pattern.isNull()) return nullptr;
    // Rows alternate 0xAA and 0x55: bit 1 (highlight) where x + y is even.
    for (int y = 0; y < 8; ++y) {
        // The tile has an even side, so the checkerboard continues across its edges without a
        // seam.
        for (int x = 0; x < 8; ++x) pattern.setPixel(x, y, ((x + y) % 2 == 0) ? hilight : face);
    }
    return new (std::nothrow) QBrush(pattern);
}

QPalette::ColorRole roleOf(uint32_t index) {
    switch (index) {
        case COLOR_WINDOW:
            return QPalette::Base;
        case COLOR_WINDOWFRAME:
            return QPalette::Shadow;
        case COLOR_HIGHLIGHT:
            return QPalette::Highlight;
        case COLOR_BTNFACE:
            return QPalette::Button;
        case COLOR_BTNSHADOW:
            return QPalette::Dark;
        case COLOR_BTNTEXT:
            return QPalette::ButtonText;
        case COLOR_BTNHIGHLIGHT:
            return QPalette::Light;
        default:
            return QPalette::Window;
    }
}

}  // namespace

SharedObjects& shared() { return g_shared; }

// Without force this adds a user and must be paired with freeDitherBrush(). With force it only
// rebuilds an existing brush in the current colours and leaves the count alone.
bool createDitherBrush(bool force) {
    SharedObjects& s = g_shared;
    if (!force && s.hbrDither != nullptr) {
        ++s.iDitherCount;
        return true;
    }
    if (force && s.hbrDither == nullptr) return true;
    // The new brush is made before the old one is deleted, so a failure leaves the old brush and
    // its count in place.
    QBrush* brush = makeDitherBrush(s.rgbFace, s.rgbHilight);
    if (brush == nullptr) return false;
    delete s.hbrDither;
    s.hbrDither = brush;
    if (!force) s.iDitherCount = 1;
    return true;
}

void freeDitherBrush() {
    SharedObjects& s = g_shared;
    // A surplus call is ignored, so the count cannot go below zero.
    if (s.iDitherCount <= 0) return;
    if (--s.iDitherCount == 0) {
        delete s.hbrDither;
        s.hbrDither = nullptr;
    }
}

// All or nothing: the count rises only on success, so only a call that returned true is to be
// matched by freeGlobalObjects().
bool initGlobalObjects() {
    SharedObjects& s = g_shared;
    if (s.iInitCount == 0) {
        GlyphSurface* glyphs =
            resourceFails(Resource::GlyphSurface) ? nullptr : new (std::nothrow) GlyphSurface;
        MonoSurface* mono =
            resourceFails(Resource::MonoSurface) ? nullptr : new (std::nothrow) MonoSurface;
        QImage* mask = nullptr;
        if (!resourceFails(Resource::MonoBitmap)) {
            mask = new (std::nothrow) QImage(24, 22, QImage::Format_Mono);
            if (mask != nullptr && mask->isNull()) {
                delete mask;
                mask = nullptr;
            }
        }
        // Whichever parts were made are released again; deleting a null pointer does nothing.
        if (glyphs == nullptr || mono == nullptr || mask == nullptr) {
            delete glyphs;
            delete mono;
            delete mask;
            return false;
        }
        mask->setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
        // The surface only borrows the mask. hbmMono is the pointer it is deleted through, and the
        // loan is ended first in freeGlobalObjects().
        mono->bitmap = mask;
        s.hdcGlyphs = glyphs;
        s.hdcMono = mono;
        s.hbmMono = mask;
    }
    ++s.iInitCount;
    return true;
}

void freeGlobalObjects() {
    SharedObjects& s = g_shared;
    if (s.iInitCount <= 0) return;
    if (--s.iInitCount == 0) {
        s.hdcMono->bitmap = nullptr;
        delete s.hdcGlyphs;
        delete s.hdcMono;
        delete s.hbmMono;
        s.hdcGlyphs = nullptr;
        s.hdcMono = nullptr;
        s.hbmMono = nullptr;
        // Forgotten together with the surfaces, so the next first user does not start with a
        // selection left from the deleted ones.
        s.nSelectedBM = -1;
    }
}

QRgb sysColor(uint32_t index) {
    const QPalette palette = QGuiApplication::palette();
    // The active group is named explicitly, so the colours do not depend on which window has the
    // focus.
    return palette.color(QPalette::Active, roleOf(index)).rgb();
}

bool getSysColors() {
    SharedObjects& s = g_shared;
    s.rgbFace = sysColor(COLOR_BTNFACE);
    s.rgbShadow = sysColor(COLOR_BTNSHADOW);
    s.rgbHilight = sysColor(COLOR_BTNHIGHLIGHT);
    s.rgbFrame = sysColor(COLOR_WINDOWFRAME);
    // The glyph mapping also uses text, selection and window colours: a change of any of
    // them must remap the strips too.
    const std::array<QRgb, 7> now = {s.rgbFace,
                                     s.rgbShadow,
                                     s.rgbHilight,
                                     s.rgbFrame,
                                     sysColor(COLOR_BTNTEXT),
                                     sysColor(COLOR_HIGHLIGHT),
                                     sysColor(COLOR_WINDOW)};
    // coloursSeen makes the first call report a change even if the colours happen to equal the
    // initial contents of saved.
    if (s.coloursSeen && now == s.saved) return false;
    s.coloursSeen = true;
    s.saved = now;
    // Must come after the assignments above, because the brush is built from rgbFace and
    // rgbHilight.
    createDitherBrush(true);
    ++s.colourGeneration;
    return true;
}

std::array<uint32_t, kColorMapSize> colorMapTargets() {
    std::array<uint32_t, kColorMapSize> to{};
    // Entry m belongs to row m of ColorMap, the order mapColorTable() expects.
    for (int m = 0; m < kColorMapSize; ++m) to[m] = bgrOfRgb(sysColor(ColorMap[m].sysColor));
    return to;
}

// The nth request from now fails and later ones succeed again. With nth = 2 the countdown goes 2,
// 1, 0: the first request passes, the second fails, the third finds 0 and passes.
void failResource(Resource what, int nth) { g_faults[static_cast<size_t>(what)] = nth; }

void clearResourceFaults() { g_faults.fill(0); }

// Each call uses up one step of the countdown, so it must be asked exactly once per attempt to
// make the resource.
bool resourceFails(Resource what) {
    int& countdown = g_faults[static_cast<size_t>(what)];
    if (countdown <= 0) return false;
    return --countdown == 0;
}

}  // namespace telvane::tb
