// Making and destroying toolbars: the shared drawing objects and their references, and the
// cases where no toolbar can be made.

#include <QtTest>
#include <memory>

#include "toolbar/shared_objects.h"
#include "toolbar/toolbar_window.h"
#include "toolbar_fixtures.h"

using namespace telvane::tb;
using namespace toolbar_test;

// Lets QTest keep a Resource in a data column and QFETCH read it back. The macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(telvane::tb::Resource)

namespace {

constexpr const char* kStrip = ":/bitmaps/toolbar130.bmp";

// Makes the main window's toolbar on the given parent, or gives null. The table dies on return, so
// the toolbar must hold its own copy of the buttons. The 11 must match the length of
// programTable().
QWidget* makeOn(QWidget* parent) {
    const auto table = programTable();
    return CreateToolbar(parent, kProgramStyle, kToolbarId, 9, kStrip, 130, table.data(), 11);
}

// True when both counts are zero and no shared object is left, which is the state before the first
// toolbar and after the last.
bool nothingShared() {
    const SharedObjects& s = shared();
    return s.iInitCount == 0 && s.iDitherCount == 0 && s.hdcGlyphs == nullptr &&
           s.hdcMono == nullptr && s.hbmMono == nullptr && s.hbrDither == nullptr;
}

}  // namespace

class ToolbarLifetimeTest : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        usePalette(kColoursA);
        QVERIFY(nothingShared());
    }
    // Runs after the test function has returned, so its local owners and their toolbars are gone
    // and anything still shared is a lost reference. Faults are cleared first so that an unused
    // one cannot reach the next test or data row.
    void cleanup() {
        clearResourceFaults();
        QVERIFY(nothingShared());
    }

    void sharedObjectsAreCountedOverTwoToolbars() {
        // Held by pointer so that one owner can be destroyed in the middle of the test.
        auto first = std::make_unique<Owner>();
        auto second = std::make_unique<Owner>();
        QWidget* a = makeOn(first.get());
        QVERIFY(a);
        const SharedObjects& s = shared();
        QCOMPARE(s.iInitCount, 1);
        QCOMPARE(s.iDitherCount, 1);
        const auto* glyphs = s.hdcGlyphs;
        const auto* mask = s.hbmMono;
        const auto* brush = s.hbrDither;
        QVERIFY(glyphs && mask && brush && s.hdcMono && s.hdcMono->bitmap == mask);
        // The mask covers one whole button, 24 x 22, not just the 16 x 15 glyph.
        QCOMPARE(mask->size(), QSize(24, 22));

        QWidget* b = makeOn(second.get());
        QVERIFY(b);
        QCOMPARE(s.iInitCount, 2);
        QCOMPARE(s.iDitherCount, 2);
        // The same objects serve both.
        QCOMPARE(s.hdcGlyphs, glyphs);
        QCOMPARE(s.hbmMono, mask);
        QCOMPARE(s.hbrDither, brush);
        grabToolbar(a);
        grabToolbar(b);

        // From here on the pointer a dangles and must not be used.
        first.reset();  // the toolbar goes with its parent
        QCOMPARE(s.iInitCount, 1);
        QCOMPARE(s.iDitherCount, 1);
        QVERIFY(s.hdcGlyphs && s.hbmMono && s.hbrDither);
        // The remaining toolbar must still paint with the shared objects after the other one gave
        // back its references.
        QVERIFY(!grabToolbar(b).isNull());

        // Deleting the child directly also takes it off its parent, so second does not delete it
        // again.
        delete b;
        QVERIFY(nothingShared());
    }

    void noToolbarWithoutAParent() {
        const auto table = programTable();
        QVERIFY(CreateToolbar(nullptr, kProgramStyle, kToolbarId, 9, kStrip, 130, table.data(),
                              11) == nullptr);
    }

    // The last column tells whether a toolbar is expected in spite of the fault. A header belongs
    // to one toolbar, so its failure counts even when another toolbar is alive.
    void noToolbarWhenItsObjectsCannotBeMade_data() {
        QTest::addColumn<Resource>("resource");
        QTest::addColumn<bool>("withAnother");
        QTest::addColumn<bool>("made");
        QTest::newRow("dither brush") << Resource::DitherBrush << false << false;
        QTest::newRow("glyph surface") << Resource::GlyphSurface << false << false;
        QTest::newRow("mask surface") << Resource::MonoSurface << false << false;
        QTest::newRow("mask bitmap") << Resource::MonoBitmap << false << false;
        QTest::newRow("header") << Resource::Header << false << false;
        QTest::newRow("header, with another") << Resource::Header << true << false;
        // With another toolbar alive the shared objects are there already.
        QTest::newRow("dither, with another") << Resource::DitherBrush << true << true;
        QTest::newRow("mask, with another") << Resource::MonoBitmap << true << true;
    }
    void noToolbarWhenItsObjectsCannotBeMade() {
        QFETCH(Resource, resource);
        QFETCH(bool, withAnother);
        QFETCH(bool, made);
        Owner other;
        if (withAnother) QVERIFY(makeOn(&other));
        // The baseline is 0 and 0 alone, or 1 and 1 with another toolbar alive.
        const int init = shared().iInitCount, dither = shared().iDitherCount;
        {
            // The owner lives in its own block so that a toolbar that was made is destroyed, and
            // its references returned, before the last two comparisons.
            Owner owner;
            failResource(resource);
            QWidget* tb = makeOn(&owner);
            QCOMPARE(tb != nullptr, made);
            if (!made) {
                // Every reference the failed creation took is given back.
                QCOMPARE(shared().iInitCount, init);
                QCOMPARE(shared().iDitherCount, dither);
                // A failed creation must not leave a half-made child widget on the parent either.
                QVERIFY(owner.findChildren<QWidget*>().isEmpty());
            }
            clearResourceFaults();
        }
        QCOMPARE(shared().iInitCount, init);
        QCOMPARE(shared().iDitherCount, dither);
    }

    void aToolbarWithoutStripOrButtons() {
        Owner owner;
        // Losing the strip or the buttons is not fatal: the toolbar is still made, with an empty
        // list in place of the one that failed.
        failResource(Resource::Strips);
        QWidget* tb = makeOn(&owner);
        QVERIFY(tb);
        QCOMPARE(static_cast<ToolbarWindow*>(tb)->header().nBitmaps(), int16_t(0));
        QCOMPARE(send(tb, TBM_BUTTONCOUNT), intptr_t(11));
        QVERIFY(!grabToolbar(tb).isNull());

        failResource(Resource::Buttons);
        QWidget* empty = makeOn(&owner);
        QVERIFY(empty);
        QCOMPARE(send(empty, TBM_BUTTONCOUNT), intptr_t(0));

        const auto table = programTable();
        // Negative counts are taken as nothing to add and do not stop the creation.
        QWidget* negative =
            CreateToolbar(&owner, kProgramStyle, 1, -9, kStrip, 130, table.data(), -11);
        QVERIFY(negative);
        QCOMPARE(send(negative, TBM_BUTTONCOUNT), intptr_t(0));
        QCOMPARE(static_cast<ToolbarWindow*>(negative)->header().nBitmaps(), int16_t(0));
        // Here the counts are fine but there is no strip name and no table behind them; the result
        // must still paint.
        QWidget* noTable = CreateToolbar(&owner, kProgramStyle, 2, 9, nullptr, 130, nullptr, 11);
        QVERIFY(noTable);
        QCOMPARE(send(noTable, TBM_BUTTONCOUNT), intptr_t(0));
        QVERIFY(!grabToolbar(noTable).isNull());
    }

    void aStripThatCannotBeMappedLeavesBlankButtons() {
        Owner owner;
        QWidget* tb = makeOn(&owner);
        // Set after the toolbar is made, because the strip is mapped to the palette when it is
        // painted.
        failResource(Resource::MappedBitmap);
        const QImage img = grabToolbar(tb);
        // Widget point (17, 11) is column 5, row 6 of the Open glyph. It shows the face colour,
        // while the frame checked next is drawn without the strip.
        QCOMPARE(img.pixel(9 + 3 + 5, 2 + 3 + 6), kColoursA.face);  // no yellow folder
        QCOMPARE(img.pixel(10, 2), kColoursA.frame);
        // The next paint tries again.
        QCOMPARE(grabToolbar(tb).pixel(9 + 3 + 5, 2 + 3 + 6), qRgb(255, 255, 0));
    }

    void aToolbarDestroyedWhileItsOwnerLives() {
        Owner owner;
        QWidget* tb = makeOn(&owner);
        QCOMPARE(shared().iInitCount, 1);
        // The owner outlives its toolbar here, and cleanup() then checks that the references were
        // given back without the parent's help.
        delete tb;
        QVERIFY(owner.findChildren<QWidget*>().isEmpty());
    }
};

// Supplies the QApplication that the widgets and usePalette() need.
QTEST_MAIN(ToolbarLifetimeTest)
#include "toolbar_lifetime_test.moc"
