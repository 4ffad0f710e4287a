#pragma once
// Shared pieces of the toolbar tests: the main window's button table, an owner that records
// what the toolbar tells it, a fixed palette, and 4-bit glyph strips written in the test.

#include <QApplication>
#include <QByteArray>
#include <QImage>
#include <QPalette>
#include <QPoint>
#include <QTemporaryDir>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "toolbar/toolbar.h"

namespace toolbar_test {

inline int16_t cmd(int id) { return static_cast<int16_t>(static_cast<uint16_t>(id)); }

// The main window's table: Open | Playback Record | Prompter | Convert Batch | Help.
inline std::vector<TBBUTTON> programTable() {
    return {
        {0, cmd(40005), 4, 0}, {7, cmd(40033), 4, 1}, {1, cmd(40011), 4, 0}, {2, cmd(40010), 4, 0},
        {7, cmd(40033), 4, 1}, {3, cmd(40014), 4, 0}, {7, cmd(40033), 4, 1}, {4, cmd(40012), 4, 0},
        {5, cmd(40016), 4, 0}, {7, cmd(40033), 4, 1}, {6, cmd(40033), 4, 0},
    };
}
inline constexpr uint32_t kProgramStyle = WS_VISIBLE | WS_BORDER;
inline constexpr uint16_t kToolbarId = 400;

// What the owner was told.
struct Told {
    uint32_t message;
    int id;
    int notifyCode;
    int buttonId;
    uint16_t controlId;
    uintptr_t wParam;
    intptr_t lParam;
};

class Owner : public QWidget {
  public:
    explicit Owner(int width = 300) { resize(width, 200); }
    std::vector<Told> told;
    std::function<void(const ToolbarCommandEvent&)> onEvent;

    // Only the commands proper (notifyCode 0).
    std::vector<int> commands() const {
        std::vector<int> ids;
        for (const Told& t : told) {
            if (t.message == WM_COMMAND && t.notifyCode == 0) ids.push_back(t.id);
        }
        return ids;
    }

  protected:
    bool event(QEvent* e) override {
        if (e->type() == ToolbarCommandEvent::eventType()) {
            const auto& c = static_cast<const ToolbarCommandEvent&>(*e);
            told.push_back({c.message(), c.id(), c.notifyCode(), c.buttonId(), c.controlId(),
                            c.wParam(), c.lParam()});
            if (onEvent) onEvent(c);
            return true;
        }
        return QWidget::event(e);
    }
};

// Distinct colours for every system colour the toolbar uses.
struct Colours {
    QRgb text, shadow, face, hilight, selection, window, frame;
};
inline constexpr Colours kColoursA = {0xFF010203, 0xFF646566, 0xFFB4B5B6, 0xFFFAFBFC,
                                      0xFF0506FA, 0xFFF0E6DC, 0xFF070809};
inline constexpr Colours kColoursB = {0xFF300000, 0xFF004000, 0xFF5060A0, 0xFFE0E000,
                                      0xFF00C0C0, 0xFF202020, 0xFF102030};

inline void usePalette(const Colours& c) {
    QPalette p = QApplication::palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::ButtonText, QColor::fromRgb(c.text));
        p.setColor(group, QPalette::Dark, QColor::fromRgb(c.shadow));
        p.setColor(group, QPalette::Button, QColor::fromRgb(c.face));
        p.setColor(group, QPalette::Light, QColor::fromRgb(c.hilight));
        p.setColor(group, QPalette::Highlight, QColor::fromRgb(c.selection));
        p.setColor(group, QPalette::Base, QColor::fromRgb(c.window));
        p.setColor(group, QPalette::Shadow, QColor::fromRgb(c.frame));
    }
    QApplication::setPalette(p);
}

// Indices of the standard 16-colour table.
enum Ink : uint8_t {
    kBlack = 0,
    kDarkRed = 1,
    kLightGrey = 7,
    kDarkGrey = 8,
    kRed = 9,
    kBlue = 12,
    kMagenta = 13,
    kWhite = 15
};

// A strip of `glyphs` 16 x 15 glyphs, light grey except the pixels set by draw(x, y) -> index.
struct Pixel {
    int x, y;
    uint8_t index;
};
QByteArray stripBmp(int glyphs, const std::vector<Pixel>& pixels, int height = 15,
                    bool topDown = false);
// Writes it into dir and gives the path.
std::string writeStrip(const QTemporaryDir& dir, const char* name, const QByteArray& bmp);

// The toolbar's picture with the mouse nowhere near it.
QImage grabToolbar(QWidget* toolbar);

// Widget point of a client point of a bordered toolbar.
inline QPoint at(int x, int y) { return QPoint(x + 1, y + 1); }

inline intptr_t send(QWidget* tb, uint32_t msg, uintptr_t w = 0, intptr_t l = 0) {
    return ToolbarSendMessage(tb, msg, w, l);
}
inline intptr_t lparamXY(int x, int y) {
    return static_cast<intptr_t>(static_cast<uint16_t>(x) |
                                 (static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16));
}

}  // namespace toolbar_test
