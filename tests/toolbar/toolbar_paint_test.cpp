// What the toolbar paints, pixel by pixel, on an offscreen surface.

#include <QtTest>
#include <functional>
#include <memory>
#include <set>

#include "toolbar/shared_objects.h"
#include "toolbar/toolbar_window.h"
#include "toolbar_fixtures.h"

using namespace telvane::tb;
using namespace toolbar_test;

namespace {

// Glyph 0 of the test strip; glyph 1 is blank.
struct GlyphPixel {
    // Both are relative to the glyph's own 16 x 15 cell, not to the button or the strip.
    int x, y;
    uint8_t index;
    // False for a colour that createMask() counts as background once the strip is mapped, so the
    // embossing and the dither treat that pixel as face.
    bool ink;
};
// Covers the mapped colours other than the light grey background, plus red, which has no row in
// ColorMap and must come through unchanged. White is not ink because it is mapped to the highlight
// colour, which createMask() takes for background.
const GlyphPixel kGlyph[] = {
    {5, 5, kBlack, true},     {8, 2, kDarkGrey, true}, {2, 12, kBlue, true},
    {12, 12, kMagenta, true}, {14, 1, kRed, true},     {10, 10, kWhite, false},
};

// Restates ColorMap independently of the code under test: from a strip's colour index to the
// system colour the loaded strip should show there.
QRgb mapped(uint8_t index, const Colours& c) {
    switch (index) {
        case kBlack:
            return c.text;
        case kDarkGrey:
            return c.shadow;
        case kLightGrey:
            return c.face;
        case kWhite:
            return c.hilight;
        case kBlue:
            return c.selection;
        case kMagenta:
            return c.window;
        case kRed:
            return qRgb(255, 0, 0);
        default:
            return 0;
    }
}

// Client pixel of a bordered toolbar's picture.
QRgb px(const QImage& img, int cx, int cy) { return img.pixel(cx + 1, cy + 1); }

// Drops the alpha byte and pads with zeros, so qRgb(0, 200, 0) is shown as 00c800.
QString hex(QRgb c) { return QString::number(c & 0xFFFFFF, 16).rightJustified(6, '0'); }

// Compares a client area with what it should be; the first difference, or empty.
QString compareArea(const QImage& img, int x0, int y0, int w, int h,
                    const std::function<QRgb(int, int)>& expected) {
    // The difference is returned as text rather than asserted here, because QVERIFY and QCOMPARE
    // only return from the function they stand in; the calling test would carry on after a
    // failure.
    for (int y = y0; y < y0 + h; ++y) {
        for (int x = x0; x < x0 + w; ++x) {
            // The alpha is forced on so that only the red, green and blue parts of the expected
            // colour matter when it is compared with an opaque pixel.
            const QRgb want = expected(x, y) | 0xFF000000u;
            const QRgb got = px(img, x, y);
            if (got != want) {
                return QString("(%1,%2): %3, expected %4").arg(x).arg(y).arg(hex(got), hex(want));
            }
        }
    }
    return {};
}

// Client positions of the ink when the glyph's top left corner is at (x, y). On a raised first
// button that corner is (11, 4), so the black pixel (5, 5) is expected at (16, 9).
std::set<std::pair<int, int>> inkAt(int x, int y) {
    std::set<std::pair<int, int>> ink;
    for (const GlyphPixel& g : kGlyph) {
        if (g.ink) ink.insert({x + g.x, y + g.y});
    }
    return ink;
}

// The parity is taken from client coordinates, not from the button's corner. Client pixel (10, 3)
// sums to 13 and is face, while its neighbour (11, 3) sums to 14 and is highlight.
QRgb dither(int cx, int cy, const Colours& c) { return (cx + cy) % 2 == 0 ? c.hilight : c.face; }

constexpr int kTop = 1;  // first client row of the buttons of a bordered toolbar

}  // namespace

class ToolbarPaintTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Path of the strip file inside dir, written once and read by the toolbars of all tests that
    // name no other picture.
    std::string strip;
    std::unique_ptr<Owner> owner;

    // An empty path selects the shared strip and a null parent selects the owner made for the
    // current test, so a test names only what differs from the usual toolbar.
    QWidget* make(const std::vector<TBBUTTON>& buttons, const std::string& path = {},
                  Owner* parent = nullptr) {
        const std::string& p = path.empty() ? strip : path;
        return CreateToolbar(parent != nullptr ? parent : owner.get(), kProgramStyle, kToolbarId, 2,
                             p.c_str(), 1, buttons.data(), static_cast<int16_t>(buttons.size()));
    }

  private slots:
    // Qt Test runs this once before the first test; a failure here skips the tests, so they may
    // rely on the strip file being there.
    void initTestCase() {
        QVERIFY(dir.isValid());
        std::vector<Pixel> pixels;
        for (const GlyphPixel& g : kGlyph) pixels.push_back({g.x, g.y, g.index});
        strip = writeStrip(dir, "strip.bmp", stripBmp(2, pixels));
        QVERIFY(!strip.empty());
    }
    // Runs before each test. The palette is application-wide, so it is set back here in case the
    // previous test left another one, and this happens before any toolbar exists.
    void init() {
        usePalette(kColoursA);
        owner = std::make_unique<Owner>();
    }
    // Qt Test calls this after a failed test as well, so no owner is carried into the next one.
    void cleanup() { owner.reset(); }

    void borderAndBackground() {
        QWidget* tb = make({{1, 1, TBSTATE_ENABLED, 0}});
        QVERIFY(tb);
        const QImage img = grabToolbar(tb);
        // A client area of 300 x 25 with one border pixel on each side.
        QCOMPARE(img.size(), QSize(302, 27));
        const Colours& c = kColoursA;
        QCOMPARE(img.pixel(0, 0), c.frame);
        QCOMPARE(img.pixel(301, 26), c.frame);
        QCOMPARE(img.pixel(150, 0), c.frame);
        QCOMPARE(px(img, 0, 0), c.face);
        // Row 24 is the last client row, and (7, 10) below is the column just left of the first
        // button, which starts at x = 8.
        QCOMPARE(px(img, 200, 24), c.face);
        QCOMPARE(px(img, 7, 10), c.face);
    }

    void raisedAndPressedFrames() {
        QWidget* tb = make({{1, 1, TBSTATE_ENABLED, 0}});
        const Colours& c = kColoursA;
        const int x = 8, y = kTop;
        const QImage up = grabToolbar(tb);
        // Frame with face-coloured corners, highlight top and left, a double shadow.
        QCOMPARE(px(up, x, y), c.face);
        // A button is 24 x 22, so its far corner is at (x + 23, y + 21).
        QCOMPARE(px(up, x + 23, y + 21), c.face);
        QCOMPARE(px(up, x + 1, y), c.frame);
        QCOMPARE(px(up, x + 22, y + 21), c.frame);
        QCOMPARE(px(up, x, y + 1), c.frame);
        QCOMPARE(px(up, x + 23, y + 20), c.frame);
        QCOMPARE(px(up, x + 1, y + 1), c.hilight);
        QCOMPARE(px(up, x + 21, y + 1), c.hilight);
        QCOMPARE(px(up, x + 1, y + 19), c.hilight);
        QCOMPARE(px(up, x + 22, y + 1), c.shadow);
        // The outer shadow line is column 22 and row 20, the inner one column 21 and row 19.
        // Column 20 is the first to show plain face again.
        QCOMPARE(px(up, x + 22, y + 10), c.shadow);
        QCOMPARE(px(up, x + 21, y + 10), c.shadow);
        QCOMPARE(px(up, x + 1, y + 20), c.shadow);
        QCOMPARE(px(up, x + 10, y + 19), c.shadow);
        QCOMPARE(px(up, x + 20, y + 10), c.face);

        // Held down by the mouse: one shadow line top and left, the rest face.
        QTest::mousePress(tb, Qt::LeftButton, {}, at(x + 10, y + 10));
        const QImage down = grabToolbar(tb);
        QCOMPARE(px(down, x + 1, y), c.frame);
        QCOMPARE(px(down, x, y + 1), c.frame);
        QCOMPARE(px(down, x, y), c.face);
        QCOMPARE(px(down, x + 1, y + 1), c.shadow);
        // Pressed, the shadow lines along the top and left run the full inner length, to column 22
        // and row 20. The highlight stops one short of that when raised, to leave room for the
        // outer shadow.
        QCOMPARE(px(down, x + 22, y + 1), c.shadow);
        QCOMPARE(px(down, x + 1, y + 20), c.shadow);
        QCOMPARE(px(down, x + 22, y + 10), c.face);
        QCOMPARE(px(down, x + 21, y + 10), c.face);
        QCOMPARE(px(down, x + 10, y + 20), c.face);
        QTest::mouseRelease(tb, Qt::LeftButton, {}, at(x + 10, y + 10));
        // The release has to bring back the raised picture, not merely end the mouse capture.
        QCOMPARE(px(grabToolbar(tb), x + 1, y + 1), c.hilight);
    }

    void glyphColoursAndPlace() {
        QWidget* tb = make({{0, 1, TBSTATE_ENABLED, 0}, {0, 2, TBSTATE_ENABLED, 0}});
        // Id 2 is the second button, at x = 31. Buttons advance by 23 although they are 24 wide,
        // so neighbours share one frame column.
        send(tb, TBM_SETPRESSED, 2, 1);
        const QImage img = grabToolbar(tb);
        const Colours& c = kColoursA;
        // Raised glyph at (x + 3, y + 3), pressed at (x + 4, y + 4).
        for (const auto& [x, off] : {std::pair{8, 3}, std::pair{31, 4}}) {
            // An enabled glyph is copied whole, so its white pixel must appear here too, as
            // highlight, although it is not ink.
            QString diff = compareArea(img, x + off, kTop + off, 16, 15, [&](int cx, int cy) {
                for (const GlyphPixel& g : kGlyph) {
                    if (cx == x + off + g.x && cy == kTop + off + g.y) return mapped(g.index, c);
                }
                return c.face;
            });
            QVERIFY2(diff.isEmpty(), qPrintable(diff));
        }
    }

    void disabledGlyphsAreEmbossed() {
        // Neither button has TBSTATE_ENABLED, so drawButton() clears the indeterminate bit of the
        // second and both end up with state 0.
        QWidget* tb = make({{0, 1, 0, 0}, {0, 2, TBSTATE_INDETERMINATE, 0}});
        const QImage img = grabToolbar(tb);
        const Colours& c = kColoursA;
        for (int x : {8, 31}) {
            // Ink in the shadow colour, a highlight one pixel right and down of it; the
            // white of the glyph is gone. The indeterminate bit on a disabled button is
            // ignored.
            const auto ink = inkAt(x + 3, kTop + 3);
            // 19 x 17 is the whole face of a raised button as drawButton() computes it, one pixel
            // wider on the left and top than the glyph, so stray embossing around the glyph is
            // caught as well.
            QString diff = compareArea(img, x + 2, kTop + 2, 19, 17, [&](int cx, int cy) {
                // Ink is tested first because the shadow is drawn after the highlight and wins
                // where both fall on one pixel.
                if (ink.count({cx, cy})) return c.shadow;
                if (ink.count({cx - 1, cy - 1})) return c.hilight;
                return c.face;
            });
            QVERIFY2(diff.isEmpty(), qPrintable(diff));
            QCOMPARE(px(img, x + 1, kTop + 1), c.hilight);  // raised frame
        }
    }

    void checkedFacesAreDithered() {
        QWidget* tb = make({{0, 1, TBSTATE_ENABLED | TBSTATE_CHECKED, TBSTYLE_CHECK}});
        const QImage img = grabToolbar(tb);
        const Colours& c = kColoursA;
        const int x = 8;
        // The glyph sits as on a pressed button; everything of the face that is not ink is a
        // checkerboard of face and highlight, aligned on the client area.
        const int gx = x + 4, gy = kTop + 4;
        // A checked face is 21 x 19, larger than a raised one, because it is laid out like a
        // pressed button.
        QString diff = compareArea(img, x + 2, kTop + 2, 21, 19, [&](int cx, int cy) {
            for (const GlyphPixel& g : kGlyph) {
                // The white pixel at (10, 10) fails the ink test and must be dithered over, even
                // though the enabled glyph was copied there first.
                if (g.ink && cx == gx + g.x && cy == gy + g.y) return mapped(g.index, c);
            }
            return dither(cx, cy, c);
        });
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
        // The frame stays raised: highlight top and left.
        QCOMPARE(px(img, x + 1, kTop + 1), c.hilight);
        // This is the one pixel of the right-hand shadow that survives: the dithered face starts
        // one row further down and covers the rest of that column.
        QCOMPARE(px(img, x + 22, kTop + 1), c.shadow);
    }

    void indeterminateButtons() {
        // Three cases side by side at x = 8, 31 and 54: indeterminate alone, indeterminate and
        // pressed, and pressed alone as the reference for the second.
        QWidget* tb = make({{0, 1, TBSTATE_ENABLED | TBSTATE_INDETERMINATE, 0},
                            {0, 2, TBSTATE_ENABLED | TBSTATE_INDETERMINATE | TBSTATE_PRESSED, 0},
                            {0, 3, TBSTATE_ENABLED | TBSTATE_PRESSED, 0}});
        const QImage img = grabToolbar(tb);
        const Colours& c = kColoursA;
        // Shadow-coloured ink without its highlight, on a dithered raised face.
        const auto ink = inkAt(8 + 3, kTop + 3);
        QString diff = compareArea(img, 8 + 2, kTop + 2, 19, 17, [&](int cx, int cy) {
            // There is no highlight case as in the disabled look; the pixel right and below the
            // ink belongs to the dither.
            return ink.count({cx, cy}) ? c.shadow : dither(cx, cy, c);
        });
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
        // Pressed, the indeterminate bit is ignored.
        for (int y = 0; y < 22; ++y) {
            // Only 23 columns are compared, since the 24th is shared with whatever is drawn next
            // to the button. A leftover dither would show, because an odd shift of 23 swaps its
            // two colours.
            for (int x = 0; x < 23; ++x)
                QCOMPARE(px(img, 31 + x, kTop + y), px(img, 54 + x, kTop + y));
        }
    }

    void checkedDisabledKeepsItsEmbossing() {
        QWidget* tb = make({{0, 1, TBSTATE_CHECKED, TBSTYLE_CHECK}});
        const QImage img = grabToolbar(tb);
        const Colours& c = kColoursA;
        // Checked moves the glyph to offset 4 even when the button is disabled.
        const auto ink = inkAt(8 + 4, kTop + 4);
        QString diff = compareArea(img, 8 + 2, kTop + 2, 21, 19, [&](int cx, int cy) {
            if (ink.count({cx, cy})) return c.shadow;
            // The highlight of the embossing must survive the dither, which is why drawButton()
            // takes those pixels out of the mask before it dithers.
            if (ink.count({cx - 1, cy - 1})) return c.hilight;
            return dither(cx, cy, c);
        });
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
    }

    void coloursFollowThePalette() {
        QWidget* tb = make({{0, 1, TBSTATE_ENABLED, 0}});
        // Painting once before the change makes sure the strip has been loaded in the old colours,
        // so a picture kept by mistake would be noticed.
        QCOMPARE(px(grabToolbar(tb), 8 + 3 + 5, kTop + 3 + 5), kColoursA.text);
        usePalette(kColoursB);
        const QImage img = grabToolbar(tb);
        const Colours& c = kColoursB;
        QCOMPARE(img.pixel(0, 0), c.frame);
        QCOMPARE(px(img, 0, 0), c.face);
        QCOMPARE(px(img, 9, 1), c.frame);
        QCOMPARE(px(img, 9, 2), c.hilight);
        QCOMPARE(px(img, 30, 10), c.shadow);
        // The mapped strip colours and red are checked one by one; red must be the same under both
        // palettes.
        for (const GlyphPixel& g : kGlyph) {
            QCOMPARE(px(img, 8 + 3 + g.x, kTop + 3 + g.y), mapped(g.index, c));
        }
        QCOMPARE(px(img, 8 + 3, kTop + 3), c.face);
    }

    void everyToolbarFollowsAPaletteChange() {
        Owner second;
        QWidget* a = make({{0, 1, TBSTATE_ENABLED, 0}});
        QWidget* b = make({{0, 1, TBSTATE_ENABLED, 0}}, {}, &second);
        // Both toolbars load their strips in the old colours first. If the first repaint used up
        // the change notice for the whole program, the second toolbar would fail below.
        grabToolbar(a);
        grabToolbar(b);
        usePalette(kColoursB);
        for (QWidget* tb : {a, b}) {
            const QImage img = grabToolbar(tb);
            QCOMPARE(px(img, 8 + 3 + 5, kTop + 3 + 5), kColoursB.text);
            QCOMPARE(px(img, 8 + 3 + 10, kTop + 3 + 10), kColoursB.hilight);
        }
    }

    void aTextColourChangeAloneRemapsTheGlyphs() {
        QWidget* tb = make({{0, 1, TBSTATE_ENABLED, 0}});
        grabToolbar(tb);
        // Face, shadow, highlight and frame stay as they are, so a check of only the four colours
        // used for drawing frames would miss this change.
        Colours c = kColoursA;
        c.text = qRgb(0, 200, 0);
        c.window = qRgb(1, 100, 1);
        usePalette(c);
        const QImage img = grabToolbar(tb);
        QCOMPARE(px(img, 8 + 3 + 5, kTop + 3 + 5), c.text);
        QCOMPARE(px(img, 8 + 3 + 12, kTop + 3 + 12), c.window);
    }

    void theProgramTableOnScreen() {
        const auto table = programTable();
        QWidget* tb = CreateToolbar(owner.get(), kProgramStyle, kToolbarId, 9,
                                    ":/bitmaps/toolbar130.bmp", 130, table.data(), 11);
        QVERIFY(tb);
        const QImage img = grabToolbar(tb);
        const Colours& c = kColoursA;
        // Adjacent buttons are 23 apart and a separator adds 7: 8 + 23 + 7 = 38, then 38 + 23 =
        // 61. Seven buttons and four separators make up the eleven entries.
        for (int x : {8, 38, 61, 91, 121, 144, 174}) {
            QCOMPARE(px(img, x, kTop), c.face);
            QCOMPARE(px(img, x + 1, kTop), c.frame);
            QCOMPARE(px(img, x, kTop + 1), c.frame);
            QCOMPARE(px(img, x + 1, kTop + 1), c.hilight);
            QCOMPARE(px(img, x + 22, kTop + 10), c.shadow);
        }
        // Inside the separators and past the last button: background only.
        for (int x : {32, 35, 37, 85, 90, 115, 168, 198, 250}) QCOMPARE(px(img, x, 10), c.face);
        // The Open glyph's yellow is not a mapped colour.
        QCOMPARE(px(img, 8 + 3 + 5, kTop + 3 + 6), qRgb(255, 255, 0));
    }

    void buttonsWithoutTheirStripAreDrawnBlank() {
        // The second button is checked and disabled, yet must show neither dither nor embossing:
        // drawButton() stops after the frame when it has no glyph.
        QWidget* tb = make({{0, 1, TBSTATE_ENABLED, 0}, {0, 2, TBSTATE_CHECKED, TBSTYLE_CHECK}},
                           dir.filePath("missing.bmp").toStdString());
        QVERIFY(tb);
        const QImage img = grabToolbar(tb);
        const Colours& c = kColoursA;
        for (int x : {8, 31}) {
            QCOMPARE(px(img, x + 1, kTop), c.frame);
            QCOMPARE(px(img, x + 1, kTop + 1), c.hilight);
            QString diff =
                compareArea(img, x + 3, kTop + 3, 16, 15, [&](int, int) { return c.face; });
            QVERIFY2(diff.isEmpty(), qPrintable(diff));
        }
    }

    void aPictureOfOtherDepthGivesBlankButtons() {
        QByteArray bmp = stripBmp(2, {{5, 5, kBlack}});
        // Byte 28 is the bit count, 14 bytes into the info header that follows the 14-byte file
        // header. parseDib4() accepts only 4 there.
        bmp[28] = 8;
        const std::string path = writeStrip(dir, "eight.bmp", bmp);
        QWidget* tb = make({{0, 1, TBSTATE_ENABLED, 0}}, path);
        const QImage img = grabToolbar(tb);
        QCOMPARE(px(img, 8 + 3 + 5, kTop + 3 + 5), kColoursA.face);
        QCOMPARE(px(img, 9, kTop), kColoursA.frame);
    }

    void hiddenButtonsTakeNoRoom() {
        QWidget* tb = make({{0, 1, TBSTATE_ENABLED, 0}, {1, 2, TBSTATE_ENABLED, 0}});
        // Hiding the first button leaves the one with blank glyph 1, so a face-coloured pixel at
        // glyph 0's black spot shows which button was drawn.
        send(tb, TBM_SETHIDDEN, 1, 1);
        const QImage img = grabToolbar(tb);
        const Colours& c = kColoursA;
        // The second button is where the first was, and nothing is where it was.
        QCOMPARE(px(img, 8 + 3 + 5, kTop + 3 + 5), c.face);
        QCOMPARE(px(img, 9, kTop), c.frame);
        // x = 32 would be the top frame line of a second button starting at 31.
        QCOMPARE(px(img, 32, kTop), c.face);
        QCOMPARE(px(img, 40, 10), c.face);
    }

    void aToolbarOfNoWidth() {
        Owner narrow(0);
        QWidget* tb = make({{0, 1, TBSTATE_ENABLED, 0}}, {}, &narrow);
        QVERIFY(tb);
        // Only the two border columns are left, and painting must cope with a client area of width
        // 0.
        QCOMPARE(tb->width(), 2);
        const QImage img = grabToolbar(tb);
        QCOMPARE(img.pixel(0, 10), kColoursA.frame);
    }

    void theStripIsMappedOnceAndAgainAfterAColourChange() {
        QWidget* tb = make({{0, 1, TBSTATE_ENABLED, 0}});
        // A reference, so the checks below see the toolbar's own record change as it paints.
        auto& strip = static_cast<ToolbarWindow*>(tb)->header().bitmaps[0];
        // The strip is not loaded when the toolbar is created, only when it is first painted.
        QVERIFY(strip.hbm == nullptr);
        grabToolbar(tb);
        const QImage* first = strip.hbm;
        const unsigned generation = strip.colourGeneration;
        QVERIFY(first != nullptr);
        grabToolbar(tb);
        QCOMPARE(strip.hbm, first);
        QCOMPARE(strip.colourGeneration, generation);
        usePalette(kColoursB);
        grabToolbar(tb);
        QVERIFY(strip.hbm != nullptr);
        // The generation is compared, not the pointer, because a new picture may be allocated at
        // the address of the old one.
        QVERIFY(strip.colourGeneration != generation);
    }

    void aCallersOwnPictureIsUsedAsItIs() {
        QImage mine(32, 15, QImage::Format_RGB32);
        mine.fill(qRgb(192, 192, 192));
        // The second cell starts at x = 16, so this is pixel (4, 4) of that glyph.
        mine.setPixel(16 + 4, 4, qRgb(0, 0, 0));  // glyph 1: not mapped
        QWidget* tb = make({});
        const TBBMINFO info = {2, nullptr, 0, &mine};
        // The result is the index of the first glyph added. The strip already holds glyphs 0 and
        // 1, so the new picture supplies 2 and 3.
        QCOMPARE(send(tb, TBM_ADDBITMAP, 2, reinterpret_cast<intptr_t>(&info)), intptr_t(2));
        const TBBUTTON b = {3, 9, TBSTATE_ENABLED, 0};
        QCOMPARE(send(tb, TBM_ADDBUTTONS, 1, reinterpret_cast<intptr_t>(&b)), intptr_t(1));
        const QImage img = grabToolbar(tb);
        QCOMPARE(px(img, 8 + 3 + 4, kTop + 3 + 4), qRgb(0, 0, 0));
        // Light grey would become the face colour in a strip loaded from a file; here it stays as
        // the caller painted it.
        QCOMPARE(px(img, 8 + 3, kTop + 3), qRgb(192, 192, 192));
    }
};

QTEST_MAIN(ToolbarPaintTest)
#include "toolbar_paint_test.moc"
