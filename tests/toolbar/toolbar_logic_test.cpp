// The toolbar's rules without painting: layout, hit testing, state changes, groups, glyph
// strips, colour mapping, BMP reading and the shared dither brush.

#include <QFile>
#include <QtTest>

#include "toolbar/color_map.h"
#include "toolbar/shared_objects.h"
#include "toolbar/toolbar_state.h"
#include "toolbar/toolbar_window.h"
#include "toolbar_fixtures.h"

using namespace telvane::tb;
using namespace toolbar_test;

namespace {

// The main window's buttons in a bare header, with no widget behind it. Positions 1, 4, 6 and 9
// are separators 7 pixels wide, since a separator keeps its width in iBitmap.
TBHDR programHeader() {
    TBHDR hdr;
    const auto table = programTable();
    insertButtons(hdr, 0, table.data(), table.size());
    return hdr;
}

// An enabled check button, using glyph 0. With group set it acts as a radio button among its
// neighbours.
TBBUTTON checkButton(int id, bool group, bool checked = false) {
    return {0, cmd(id), static_cast<uint8_t>(TBSTATE_ENABLED | (checked ? TBSTATE_CHECKED : 0)),
            static_cast<uint8_t>(TBSTYLE_CHECK | (group ? TBSTYLE_GROUP : 0))};
}

TBHDR headerOf(const std::vector<TBBUTTON>& buttons) {
    TBHDR hdr;
    insertButtons(hdr, 0, buttons.data(), buttons.size());
    return hdr;
}

bool checked(const TBHDR& hdr, int pos) {
    return (hdr.buttons[pos].fsState & TBSTATE_CHECKED) != 0;
}

}  // namespace

// Most tests work on a TBHDR of their own. There is no init() or cleanup() here, so a test that
// touches the shared objects has to put them back itself.
class ToolbarLogicTest : public QObject {
    Q_OBJECT

  private slots:
    void hitTestOnTheProgramTable() {
        const TBHDR hdr = programHeader();
        struct Case {
            int x, y, expected;
        };
        // Buttons start at x = 8 and follow each other every 23 pixels, separators every 7. A hit
        // gives the position; a separator or the space after the last button gives -position - 1,
        // so x = 31 on separator 1 is -2 and x = 197 past all 11 buttons is -12. Left of the
        // buttons, above or below them gives -1.
        const Case cases[] = {
            {7, 10, -1},    {8, 10, 0},     {30, 10, 0},  {31, 10, -2},  {35, 10, -2},
            {37, 10, -2},   {38, 10, 2},    {60, 10, 2},  {61, 10, 3},   {90, 10, -5},
            {91, 10, 5},    {121, 10, 7},   {144, 10, 8}, {174, 10, 10}, {196, 10, 10},
            {197, 10, -12}, {500, 10, -12}, {8, 1, -1},   {8, 2, 0},     {8, 23, 0},
            {8, 24, -1},    {-5, 10, -1},
        };
        for (const Case& c : cases) {
            QVERIFY2(hitTest(hdr, c.x, c.y, 2) == c.expected,
                     qPrintable(QString("(%1,%2)").arg(c.x).arg(c.y)));
        }
        // With the buttons one row higher (a bordered toolbar) the rows follow.
        QCOMPARE(hitTest(hdr, 8, 1, 1), 0);
        // With the top at 1 the 22 rows are 1 to 22, so row 23 is already below.
        QCOMPARE(hitTest(hdr, 8, 23, 1), -1);
    }

    void buttonRectanglesOfTheProgramTable() {
        TBHDR hdr = programHeader();
        const int positions[] = {0, 2, 3, 5, 7, 8, 10};
        const int lefts[] = {8, 38, 61, 91, 121, 144, 174};
        for (int i = 0; i < 7; ++i) {
            ItemRect r;
            QVERIFY(itemRect(hdr, positions[i], 2, r));
            // Each rectangle is 24 wide though the next item starts 23 further on, so neighbours
            // share one column: Open ends at 32 while its separator starts at 31. Hit testing
            // gives that column to the right-hand item.
            QCOMPARE(r, (ItemRect{lefts[i], 2, lefts[i] + 24, 24}));
        }
        ItemRect sep;
        QVERIFY(itemRect(hdr, 1, 2, sep));
        QCOMPARE(sep, (ItemRect{31, 2, 38, 24}));
        ItemRect none;
        QVERIFY(!itemRect(hdr, 11, 2, none));
        // A position outside the table is refused, at either end.
        QVERIFY(!itemRect(hdr, -1, 2, none));
        // A hidden button takes no room and has no rectangle.
        hdr.buttons[2].fsState |= TBSTATE_HIDDEN;
        QVERIFY(!itemRect(hdr, 2, 2, none));
        ItemRect record;
        QVERIFY(itemRect(hdr, 3, 2, record));
        // The button after the hidden one moves from 61 to 38 but keeps position 3: hiding changes
        // the layout, not the numbering.
        QCOMPARE(record.left, 38);
        QCOMPARE(hitTest(hdr, 40, 10, 2), 3);
    }

    void commandIdsAreFoundOnSixteenBits() {
        const TBHDR hdr = programHeader();
        QCOMPARE(positionFromId(hdr, 40005), 0);
        QCOMPARE(positionFromId(hdr, 40016), 8);
        // Several buttons share 40033: the first one is meant.
        QCOMPARE(positionFromId(hdr, 40033), 1);
        // Bits above the low 16 are ignored, so 0x10000 + 40005 and the sign-extended -25531 on
        // the next line both name the button at 0.
        QCOMPARE(positionFromId(hdr, 0x10000u + 40005), 0);
        QCOMPARE(positionFromId(hdr, static_cast<uintptr_t>(static_cast<intptr_t>(cmd(40005)))), 0);
        QCOMPARE(positionFromId(hdr, 12345), -1);
    }

    void stateChangesTellWhatToRepaint() {
        TBHDR hdr = programHeader();
        // The table's buttons start out enabled, so this changes nothing and asks for no repaint.
        QCOMPARE(setStateBit(hdr, 0, TBSTATE_ENABLED, true), Repaint::None);
        QCOMPARE(setStateBit(hdr, 0, TBSTATE_ENABLED, false), Repaint::Button);
        QCOMPARE(hdr.buttons[0].fsState, uint8_t(0));
        QCOMPARE(setStateBit(hdr, 0, TBSTATE_CHECKED, true), Repaint::Button);
        // Hiding or showing a button moves the ones after it, so a single button's rectangle is
        // not enough to repaint.
        QCOMPARE(setStateBit(hdr, 0, TBSTATE_HIDDEN, true), Repaint::Everything);
        QCOMPARE(setStateBit(hdr, 0, TBSTATE_HIDDEN, true), Repaint::None);
        // The button is hidden and checked by now, so the same value again is no change. Dropping
        // the check leaves the layout alone and asks for one button; the last call shows the
        // button again and asks for all.
        QCOMPARE(setState(hdr, 0, TBSTATE_HIDDEN | TBSTATE_CHECKED), Repaint::None);
        QCOMPARE(setState(hdr, 0, TBSTATE_HIDDEN), Repaint::Button);
        QCOMPARE(setState(hdr, 0, TBSTATE_ENABLED), Repaint::Everything);
        QCOMPARE(hdr.buttons[0].fsState, TBSTATE_ENABLED);
    }

    void clicksOnPushAndCheckButtons() {
        // The first button starts out pressed, as it is while the mouse is held on it; completing
        // the click must clear that bit and leave the enabled one.
        TBHDR hdr = headerOf(
            {{0, 1, TBSTATE_ENABLED | TBSTATE_PRESSED, TBSTYLE_BUTTON}, checkButton(2, false)});
        ClickOutcome push = completeClick(hdr, 0);
        QVERIFY(push.sendCommand);
        QCOMPARE(hdr.buttons[0].fsState, TBSTATE_ENABLED);
        // A check button outside a group toggles at each click and sends its command both times.
        QVERIFY(completeClick(hdr, 1).sendCommand);
        QVERIFY(checked(hdr, 1));
        QVERIFY(completeClick(hdr, 1).sendCommand);
        QVERIFY(!checked(hdr, 1));
    }

    void groupsBehaveLikeRadioButtons() {
        TBBUTTON sep = {0, 0, 0, TBSTYLE_SEP};
        TBHDR hdr = headerOf({checkButton(1, true, true), checkButton(2, true),
                              checkButton(3, true), sep, checkButton(4, true, true)});
        // Clicking another member checks it and unchecks the one that was checked.
        ClickOutcome o = completeClick(hdr, 2);
        QVERIFY(o.sendCommand);
        // The outcome names the position that lost its check, so the caller can repaint that
        // button as well.
        QCOMPARE(o.unchecked, 0);
        QVERIFY(!checked(hdr, 0));
        QVERIFY(checked(hdr, 2));
        // The separator ends the group: the member beyond it keeps its check.
        QVERIFY(checked(hdr, 4));
        // The checked member says nothing and stays checked.
        hdr.buttons[2].fsState |= TBSTATE_PRESSED;
        o = completeClick(hdr, 2);
        // A click on the member already checked sends no command, but the pressed bit must still
        // go or the button would stay drawn as held down.
        QVERIFY(!o.sendCommand);
        QVERIFY(checked(hdr, 2));
        QVERIFY(!(hdr.buttons[2].fsState & TBSTATE_PRESSED));
        // Consistency does nothing for an unchecked button.
        QCOMPARE(makeGroupConsistent(hdr, 1), -1);
    }

    void groupsAreFoundByPositionNotByCommandId() {
        TBBUTTON sep = {0, 0, 0, TBSTYLE_SEP};
        // Two groups that reuse a command id: the clicked button's own group is meant.
        TBHDR hdr = headerOf({checkButton(5, true), checkButton(6, true), sep, checkButton(5, true),
                              checkButton(7, true, true)});
        // Finding the group through id 5 would lead to position 0: the wrong button would be
        // checked and position 4 would keep its check.
        const ClickOutcome o = completeClick(hdr, 3);
        QCOMPARE(o.unchecked, 4);
        QVERIFY(checked(hdr, 3));
        QVERIFY(!checked(hdr, 4));
        QVERIFY(!checked(hdr, 0));
    }

    void insertingButtons() {
        TBHDR hdr = headerOf({{0, 1, 4, 0}, {1, 2, 4, 0}});
        const TBBUTTON a = {5, 10, 4, 0};
        QVERIFY(insertButtons(hdr, 1, &a, 1));
        QCOMPARE(hdr.buttons[1].idCommand, int16_t(10));
        // A position past the end appends, whether it is slightly too large, 0xFFFF or the largest
        // value the type holds.
        QVERIFY(insertButtons(hdr, 99, &a, 1));
        QCOMPARE(hdr.buttons.back().idCommand, int16_t(10));
        QVERIFY(insertButtons(hdr, 0xFFFF, &a, 1));
        QVERIFY(insertButtons(hdr, UINTPTR_MAX, &a, 1));
        // Two to begin with, one put in the middle and three at the end.
        QCOMPARE(hdr.iNumButtons(), int16_t(6));
        // Separators of no width get 8; a width given is kept.
        const TBBUTTON seps[] = {
            {0, 0, 0, TBSTYLE_SEP}, {-3, 0, 0, TBSTYLE_SEP}, {12, 0, 0, TBSTYLE_SEP}};
        QVERIFY(insertButtons(hdr, 0, seps, 3));
        QCOMPARE(hdr.buttons[0].iBitmap, int16_t(8));
        QCOMPARE(hdr.buttons[1].iBitmap, int16_t(8));
        QCOMPARE(hdr.buttons[2].iBitmap, int16_t(12));
        // Nothing to add, nothing wrong; no table, or more than 16 bits can count: refused.
        QVERIFY(insertButtons(hdr, 0, nullptr, 0));
        QVERIFY(!insertButtons(hdr, 0, nullptr, 1));
        // Nine buttons are there and 32759 more would make 32768, one more than int16_t holds. The
        // refused call must add nothing at all; with one fewer the total is exactly 32767.
        std::vector<TBBUTTON> many(32768 - 9, a);
        QVERIFY(!insertButtons(hdr, 0, many.data(), many.size()));
        QCOMPARE(hdr.iNumButtons(), int16_t(9));
        many.pop_back();
        QVERIFY(insertButtons(hdr, 0, many.data(), many.size()));
        QCOMPARE(hdr.iNumButtons(), int16_t(32767));
    }

    void theCapturedButtonFollowsInsertsAndDeletes() {
        TBHDR hdr = headerOf({{0, 1, 4, 0}, {1, 2, 4, 0}, {2, 3, 4, 0}});
        // Button id 2 is the captured one. An insert at or before it shifts the index, so it goes
        // to 2, and an insert behind it leaves the index alone.
        hdr.captureButton = 1;
        const TBBUTTON a = {5, 10, 4, 0};
        QVERIFY(insertButtons(hdr, 0, &a, 1));
        QCOMPARE(hdr.captureButton, 2);
        QVERIFY(insertButtons(hdr, 3, &a, 1));
        QCOMPARE(hdr.captureButton, 2);
        QVERIFY(deleteButton(hdr, 0));
        // The index drops with the button it follows, which is still id 2 as the next check shows.
        QCOMPARE(hdr.captureButton, 1);
        QCOMPARE(hdr.buttons[1].idCommand, int16_t(2));
        QVERIFY(deleteButton(hdr, 1));
        // Deleting the captured button itself ends the capture. An index left at 1 would mean the
        // neighbour that moved into its place.
        QCOMPARE(hdr.captureButton, -1);
        QVERIFY(!deleteButton(hdr, 3));
        QVERIFY(!deleteButton(hdr, UINTPTR_MAX));
        QCOMPARE(hdr.iNumButtons(), int16_t(3));
    }

    void addingGlyphStrips() {
        TBHDR hdr;
        // The result is the number of the strip's first glyph, the sum of the counts before it: 9
        // glyphs in the first strip make the second start at 9. The test makes no files with these
        // names, so adding a strip has to work without reading it.
        QCOMPARE(addBitmap(hdr, 9, "a.bmp", 130, nullptr), 0);
        QCOMPARE(addBitmap(hdr, 4, "b.bmp", 131, nullptr), 9);
        // The same strip as the last one with more glyphs grows it.
        QCOMPARE(addBitmap(hdr, 6, "b.bmp", 131, nullptr), 9);
        QCOMPARE(hdr.bitmaps[1].nButtons, int16_t(6));
        // The same strip with no more glyphs than it has is found.
        QCOMPARE(addBitmap(hdr, 9, "a.bmp", 130, nullptr), 0);
        QCOMPARE(addBitmap(hdr, 3, "b.bmp", 131, nullptr), 9);
        // An earlier strip cannot grow: a new one comes after the others.
        QCOMPARE(addBitmap(hdr, 10, "a.bmp", 130, nullptr), 15);
        QCOMPARE(hdr.nBitmaps(), int16_t(3));
        // Same file, other id: another strip.
        QCOMPARE(addBitmap(hdr, 1, "a.bmp", 129, nullptr), 25);
        // A caller's picture is known by itself.
        QImage mine(16, 15, QImage::Format_RGB32);
        QCOMPARE(addBitmap(hdr, 1, nullptr, 0, &mine), 26);
        QCOMPARE(addBitmap(hdr, 1, nullptr, 0, &mine), 26);
        QCOMPARE(hdr.bitmaps.back().hbm, &mine);
        // A negative count and one beyond int16_t are refused with -1 and leave the list of strips
        // as it was.
        QCOMPARE(addBitmap(hdr, -1, "c.bmp", 1, nullptr), -1);
        QCOMPARE(addBitmap(hdr, 40000, "c.bmp", 1, nullptr), -1);
        QCOMPARE(hdr.nBitmaps(), int16_t(5));

        int start = -1;
        // The lookup runs the other way, from a glyph number to its strip, and gives the strip's
        // first glyph in start. The five strips begin at 0, 9, 15, 25 and 26, and the last holds
        // one glyph, so 27 belongs to none.
        QCOMPARE(stripOfGlyph(hdr, 0, start), 0);
        QCOMPARE(start, 0);
        QCOMPARE(stripOfGlyph(hdr, 8, start), 0);
        QCOMPARE(stripOfGlyph(hdr, 9, start), 1);
        QCOMPARE(start, 9);
        QCOMPARE(stripOfGlyph(hdr, 26, start), 4);
        QCOMPARE(stripOfGlyph(hdr, 27, start), -1);
        QCOMPARE(stripOfGlyph(hdr, -1, start), -1);
    }

    void theColourMapTable() {
        // Colours are numbers with blue in the lowest byte, as a BMP colour table reads on a
        // little-endian machine, so 0x0000FF is blue. The order counts: mapColorTable() takes its
        // replacements in the same order.
        const uint32_t expected[6][2] = {{0x000000, 18}, {0x808080, 16}, {0xC0C0C0, 15},
                                         {0xFFFFFF, 20}, {0x0000FF, 13}, {0xFF00FF, 5}};
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(ColorMap[i].bgrfrom, expected[i][0]);
            QCOMPARE(ColorMap[i].sysColor, expected[i][1]);
        }
    }

    void mappingAColourTable() {
        // The standard 16 colours, in table byte order.
        uint32_t table[16];
        const QByteArray bmp = stripBmp(1, {});
        // The colour table follows the 14-byte file header and the 40-byte info header, and holds
        // 16 entries of 4 bytes.
        std::memcpy(table, bmp.constData() + 54, 64);
        table[3] = 0x01000000;  // black with a reserved byte: not the same four bytes
        // Black turns into white, which is itself a colour to be mapped. A second look at an entry
        // already replaced would make it 0x333333.
        const std::array<uint32_t, 6> to = {0xFFFFFF, 0x111111, 0x222222,
                                            0x333333, 0x444444, 0x555555};
        uint32_t before[16];
        std::memcpy(before, table, sizeof table);
        mapColorTable(table, 16, to);
        QCOMPARE(table[0], 0xFFFFFFu);  // black -> text; not mapped again as white
        QCOMPARE(table[8], 0x111111u);
        QCOMPARE(table[7], 0x222222u);
        QCOMPARE(table[15], 0x333333u);
        QCOMPARE(table[12], 0x444444u);
        QCOMPARE(table[13], 0x555555u);
        for (int i : {1, 2, 3, 4, 5, 6, 9, 10, 11, 14}) QCOMPARE(table[i], before[i]);
    }

    void readingGlyphBmps() {
        // Two opposite corners and one inner point at an odd column, so flipped rows or swapped
        // half-bytes would show.
        const std::vector<Pixel> pixels = {{0, 0, kBlack}, {15, 14, kRed}, {3, 7, kWhite}};
        Dib4 up, down;
        std::string why;
        const QByteArray a = stripBmp(1, pixels);
        const QByteArray b = stripBmp(1, pixels, 15, true);
        QVERIFY(parseDib4(reinterpret_cast<const uint8_t*>(a.constData()), a.size(), up, why));
        QVERIFY(parseDib4(reinterpret_cast<const uint8_t*>(b.constData()), b.size(), down, why));
        QCOMPARE(up.width, 16);
        QCOMPARE(up.height, 15);
        QCOMPARE(up.colours, 16);
        // Both row orders must come out as the same pixels, with the top row first.
        QVERIFY(up.pixels == down.pixels);
        QCOMPARE(up.pixels[0], uint8_t(kBlack));
        QCOMPARE(up.pixels[14 * 16 + 15], uint8_t(kRed));
        QCOMPARE(up.pixels[7 * 16 + 3], uint8_t(kWhite));
        QCOMPARE(up.pixels[1], uint8_t(kLightGrey));
    }

    // Each row either overwrites size bytes at offset in a valid strip or cuts truncate bytes off
    // its end. The offsets are those of stripBmp(): 10 pixel start, 14 header size, 18 width, 28
    // bits per pixel, 30 compression, 46 colour count. The table fills bytes 54 to 117, so a pixel
    // start of 100 falls inside it.
    void refusingOtherPictures_data() {
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("size");
        QTest::addColumn<quint32>("value");
        QTest::addColumn<int>("truncate");
        QTest::newRow("not BM") << 0 << 1 << quint32('X') << 0;
        QTest::newRow("core header") << 14 << 4 << quint32(12) << 0;
        QTest::newRow("8 bits") << 28 << 2 << quint32(8) << 0;
        QTest::newRow("1 bit") << 28 << 2 << quint32(1) << 0;
        QTest::newRow("compressed") << 30 << 4 << quint32(2) << 0;
        QTest::newRow("17 colours") << 46 << 4 << quint32(17) << 0;
        QTest::newRow("no width") << 18 << 4 << quint32(0) << 0;
        QTest::newRow("pixels inside the table") << 10 << 4 << quint32(100) << 0;
        QTest::newRow("pixels cut short") << 0 << 0 << quint32(0) << 1;
        QTest::newRow("header cut short") << 0 << 0 << quint32(0) << 80;
    }
    void refusingOtherPictures() {
        QFETCH(int, offset);
        QFETCH(int, size);
        QFETCH(quint32, value);
        QFETCH(int, truncate);
        QByteArray bmp = stripBmp(2, {});
        // Values go in lowest byte first; a size of 0 leaves the bytes alone.
        for (int i = 0; i < size; ++i) bmp[offset + i] = char((value >> (8 * i)) & 0xFF);
        if (truncate > 0) bmp.chop(truncate);
        Dib4 dib;
        std::string why;
        QVERIFY(
            !parseDib4(reinterpret_cast<const uint8_t*>(bmp.constData()), bmp.size(), dib, why));
        // A refusal has to come with a reason in words.
        QVERIFY(!why.empty());
    }

    void aShortColourTableIsNotReadPast() {
        // Eight entries, pixels right behind them; index 12 has no entry and draws black.
        QByteArray bmp = stripBmp(1, {{2, 0, kBlue}});
        // The count drops from 16 to 8, the last 32 bytes of the table go, and the pixel start
        // moves from 118 to 86. The file size in the header stays at its old value, which the
        // parser accepts.
        bmp[46] = 8;
        bmp.remove(54 + 32, 32);
        bmp[10] = char(54 + 32);
        Dib4 dib;
        std::string why;
        QVERIFY(parseDib4(reinterpret_cast<const uint8_t*>(bmp.constData()), bmp.size(), dib, why));
        QCOMPARE(dib.colours, 8);
        std::array<uint32_t, 16> table = dib.table;
        // Maps a copy, so the parsed table stays as it was read. Passing dib.colours keeps the
        // mapping to the first 8 entries; over all 16, the zeros behind them would count as black
        // and turn into 1.
        mapColorTable(table.data(), dib.colours, {1, 2, 3, 4, 5, 6});
        QCOMPARE(table[12], 0u);  // untouched: not part of the table
        const QImage image = renderDib4(dib, table);
        QCOMPARE(image.pixel(2, 0), qRgb(0, 0, 0));
        QCOMPARE(image.pixel(0, 0), rgbOfBgr(3));  // light grey -> face
    }

    void theShippedGlyphStrip() {
        QFile f(QStringLiteral(TELVANE_SOURCE_DIR "/resources/bitmaps/toolbar130.bmp"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        Dib4 dib;
        std::string why;
        QVERIFY2(
            parseDib4(reinterpret_cast<const uint8_t*>(bytes.constData()), bytes.size(), dib, why),
            why.c_str());
        // Nine glyphs of 16 pixels, the count the tests pass when they make the main window's
        // toolbar.
        QCOMPARE(dib.width, 144);
        QCOMPARE(dib.height, 15);
        QCOMPARE(dib.colours, 16);
        // A source colour absent from the strip's table would leave its mapping without effect.
        // This check also ensures that the two searches below find an entry.
        for (const COLORMAP& m : ColorMap) {
            QVERIFY(std::find(dib.table.begin(), dib.table.end(), m.bgrfrom) != dib.table.end());
        }
        const int face =
            int(std::find(dib.table.begin(), dib.table.end(), 0xC0C0C0u) - dib.table.begin());
        const int white =
            int(std::find(dib.table.begin(), dib.table.end(), 0xFFFFFFu) - dib.table.begin());
        for (int g = 0; g < 9; ++g) {
            int ink = 0;
            for (int y = 0; y < 15; ++y) {
                for (int x = 0; x < 16; ++x) {
                    const uint8_t v = dib.pixels[y * 144 + g * 16 + x];
                    // Face and white are background and highlight here; pixels of other colours
                    // count as ink, and 20 of a glyph's 240 are enough.
                    if (v != face && v != white) ++ink;
                }
            }
            // Enough ink that the embossed, disabled glyph still shows what it is.
            QVERIFY2(ink >= 20, qPrintable(QString("glyph %1").arg(g)));
        }
    }

    void theDitherBrushIsCountedAndRemade() {
        SharedObjects& s = shared();
        // Counting starts from zero, so earlier tests must have returned their references.
        QCOMPARE(s.iDitherCount, 0);
        s.rgbFace = qRgb(1, 2, 3);
        s.rgbHilight = qRgb(200, 201, 202);
        // With true the call remakes a brush in use and takes no reference; with false it takes
        // one and makes the brush if there is none.
        QVERIFY(createDitherBrush(true));  // none in use: nothing made
        QVERIFY(s.hbrDither == nullptr);
        QVERIFY(createDitherBrush(false));
        QVERIFY(createDitherBrush(false));
        QCOMPARE(s.iDitherCount, 2);
        const QImage first = s.hbrDither->textureImage();
        QCOMPARE(first.size(), QSize(8, 8));
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                // A one-pixel checkerboard with the highlight at (0, 0), so the later checks at
                // (1, 0) read a face pixel.
                QCOMPARE(first.pixel(x, y), (x + y) % 2 == 0 ? s.rgbHilight : s.rgbFace);
            }
        }
        s.rgbFace = qRgb(9, 9, 9);
        QVERIFY(createDitherBrush(true));
        // Remaking picks up the new face colour for all holders and leaves the count alone.
        QCOMPARE(s.iDitherCount, 2);
        QCOMPARE(s.hbrDither->textureImage().pixel(1, 0), qRgb(9, 9, 9));
        // A failed remake keeps the brush there is.
        failResource(Resource::DitherBrush);
        s.rgbFace = qRgb(7, 7, 7);
        QVERIFY(!createDitherBrush(true));
        QCOMPARE(s.hbrDither->textureImage().pixel(1, 0), qRgb(9, 9, 9));
        // Two references were taken, so the brush survives the first release and goes with the
        // second.
        freeDitherBrush();
        QVERIFY(s.hbrDither != nullptr);
        freeDitherBrush();
        QVERIFY(s.hbrDither == nullptr);
        // One release too many must not take the count below zero, or the next toolbar's reference
        // would be lost.
        freeDitherBrush();
        QCOMPARE(s.iDitherCount, 0);
    }

    void theLibraryHooks() {
        QVERIFY(toolbarClassDeclared());
        QCOMPARE(WEP(0), 1);
        QCOMPARE(WEP(1), 1);
        // Above QEvent::User lie the types Qt leaves to programs, so the event cannot be mistaken
        // for a built-in one.
        QVERIFY(ToolbarCommandEvent::eventType() > QEvent::User);
    }
};

QTEST_MAIN(ToolbarLogicTest)
#include "toolbar_logic_test.moc"
