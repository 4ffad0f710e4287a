#pragma once
// libtelvanetb: a strip of small push buttons with 16 x 15 glyphs that sends its owner the same
// commands as the menu. Everything after creation goes through ToolbarWndProc.

#include <QEvent>
#include <cstdint>

class QImage;
class QWidget;

#if defined(TELVANETB_LIBRARY)
#define TELVANETB_EXPORT Q_DECL_EXPORT
#else
#define TELVANETB_EXPORT Q_DECL_IMPORT
#endif

// One button, 6 bytes, the same layout in the caller's table and inside the toolbar.
#pragma pack(push, 1)
struct TBBUTTON {
    int16_t iBitmap;    // glyph index over all strips; for a separator its width in pixels
    int16_t idCommand;  // sent to the owner on a click (an id above 32767 is stored as its 16 bits)
    uint8_t fsState;    // TBSTATE_ bits
    uint8_t fsStyle;    // TBSTYLE_ bits
};
#pragma pack(pop)
static_assert(sizeof(TBBUTTON) == 6, "TBBUTTON is 6 packed bytes");

inline constexpr uint8_t TBSTATE_CHECKED = 0x01;
inline constexpr uint8_t TBSTATE_PRESSED = 0x02;
inline constexpr uint8_t TBSTATE_ENABLED = 0x04;
inline constexpr uint8_t TBSTATE_HIDDEN = 0x08;
inline constexpr uint8_t TBSTATE_INDETERMINATE = 0x10;

inline constexpr uint8_t TBSTYLE_BUTTON = 0x00;
inline constexpr uint8_t TBSTYLE_SEP = 0x01;
inline constexpr uint8_t TBSTYLE_CHECK = 0x02;
// With TBSTYLE_CHECK: one of a run of such buttons of which at most one is checked.
inline constexpr uint8_t TBSTYLE_GROUP = 0x04;

// One glyph strip, as TBM_ADDBITMAP takes it (lParam points to one; the glyph count is
// wParam, nButtons is not read). Glyph k of the strip is the 16-pixel column k. hInst names the
// strip's BMP, a file path or a Qt resource path (":/..."): the toolbar keeps its own copy of
// the path and loads and colour-maps the picture on first use. With hInst nullptr, hbm is an
// image of the caller's, used as it is and never freed by the toolbar (it must outlive it).
struct TBBMINFO {
    int16_t nButtons;
    const char* hInst;
    uint16_t wID;
    const QImage* hbm;
};

// Window styles CreateToolbar understands.
inline constexpr uint32_t WS_CHILD = 0x40000000;
inline constexpr uint32_t WS_VISIBLE = 0x10000000;
inline constexpr uint32_t WS_BORDER = 0x00800000;

// Toolbar messages. "id" (wParam) addresses the first button with that command id, compared
// on 16 bits; "position" (wParam) counts from 0.
inline constexpr uint32_t WM_USER = 0x0400;
// lParam low word != 0 sets the state bit, 0 clears it. -> 1; 0 when no button has the id.
inline constexpr uint32_t TBM_SETENABLED = WM_USER + 1;
inline constexpr uint32_t TBM_SETCHECKED = WM_USER + 2;
inline constexpr uint32_t TBM_SETPRESSED = WM_USER + 3;
inline constexpr uint32_t TBM_SETHIDDEN = WM_USER + 4;
inline constexpr uint32_t TBM_SETINDETERMINATE = WM_USER + 5;
// -> the state bit (fsState AND the bit); -1 when no button has the id.
inline constexpr uint32_t TBM_ISENABLED = WM_USER + 9;
inline constexpr uint32_t TBM_ISCHECKED = WM_USER + 10;
inline constexpr uint32_t TBM_ISPRESSED = WM_USER + 11;
inline constexpr uint32_t TBM_ISHIDDEN = WM_USER + 12;
inline constexpr uint32_t TBM_ISINDETERMINATE = WM_USER + 13;
// The low byte of lParam becomes fsState. -> 1; 0 not found.
inline constexpr uint32_t TBM_SETSTATE = WM_USER + 17;
// -> fsState; -1 not found.
inline constexpr uint32_t TBM_GETSTATE = WM_USER + 18;
// wParam glyph count, lParam const TBBMINFO*. -> index of the strip's first glyph; -1 failed.
inline constexpr uint32_t TBM_ADDBITMAP = WM_USER + 19;
// wParam count, lParam const TBBUTTON*: appended. -> 1; 0 failed.
inline constexpr uint32_t TBM_ADDBUTTONS = WM_USER + 20;
// wParam position (past the end appends), lParam const TBBUTTON*. -> 1; 0 failed.
inline constexpr uint32_t TBM_INSERTBUTTON = WM_USER + 21;
// wParam position. -> 1; 0 no such position.
inline constexpr uint32_t TBM_DELETEBUTTON = WM_USER + 22;
// wParam position, lParam TBBUTTON* that receives the button. -> 1; 0 no such position.
inline constexpr uint32_t TBM_GETBUTTON = WM_USER + 23;
// -> the number of buttons.
inline constexpr uint32_t TBM_BUTTONCOUNT = WM_USER + 24;
// wParam id. -> its position; -1 not found.
inline constexpr uint32_t TBM_COMMANDTOINDEX = WM_USER + 25;

// Notification codes: the high word of lParam of a WM_COMMAND whose wParam is the toolbar's
// control id and whose low word is the button's command id.
inline constexpr uint16_t TBN_PRESS = 0x0201;
inline constexpr uint16_t TBN_RELEASE = 0x0203;

// Standard messages the toolbar handles. The mouse messages take the client position in
// lParam (x in the low word, y in the high word, both signed). The owner-draw, list-box
// and command messages are passed on to the owner unchanged as a ToolbarCommandEvent and give 0.
inline constexpr uint32_t WM_SIZE = 0x0005;
inline constexpr uint32_t WM_PAINT = 0x000F;
inline constexpr uint32_t WM_DRAWITEM = 0x002B;
inline constexpr uint32_t WM_MEASUREITEM = 0x002C;
inline constexpr uint32_t WM_VKEYTOITEM = 0x002E;
inline constexpr uint32_t WM_CHARTOITEM = 0x002F;
inline constexpr uint32_t WM_COMMAND = 0x0111;
inline constexpr uint32_t WM_MOUSEMOVE = 0x0200;
inline constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
inline constexpr uint32_t WM_LBUTTONUP = 0x0202;
inline constexpr uint32_t WM_LBUTTONDBLCLK = 0x0203;

extern "C" {

// A toolbar as a child of parent, with nBitmaps glyphs of the strip bitmapPath (id wBMID) and
// iNumButtons buttons from lpButtons, as wide as the parent and 27 pixels high. nullptr when
// the toolbar cannot be made (no parent, or its drawing objects or its state cannot be had).
TELVANETB_EXPORT QWidget* CreateToolbar(QWidget* parent, uint32_t ws, uint16_t wID,
                                        int16_t nBitmaps, const char* bitmapPath, uint16_t wBMID,
                                        const TBBUTTON* lpButtons, int16_t iNumButtons);

// The window procedure of every toolbar: runs a message on a toolbar made by CreateToolbar at
// once and gives its result; 0 for anything that is not such a toolbar.
TELVANETB_EXPORT intptr_t ToolbarWndProc(QWidget* toolbar, uint32_t msg, uintptr_t wParam,
                                         intptr_t lParam);

// Library exit: does nothing and gives 1.
TELVANETB_EXPORT int WEP(int);

}  // extern "C"

// Sending a toolbar a message is calling its window procedure.
inline intptr_t ToolbarSendMessage(QWidget* toolbar, uint32_t msg, uintptr_t wParam,
                                   intptr_t lParam) {
    return ToolbarWndProc(toolbar, msg, wParam, lParam);
}

// What the toolbar sends its owner (the parent at creation), synchronously:
//  - a click completed on an enabled button: message WM_COMMAND, wParam = the button's command
//    id, lParam 0; id() is that command id, notifyCode() 0;
//  - the left button going down on a button, and coming up after that: WM_COMMAND, wParam = the
//    toolbar's control id, lParam = command id | TBN_PRESS or TBN_RELEASE << 16; id() is the
//    control id, notifyCode() TBN_PRESS or TBN_RELEASE, buttonId() the button's command id;
//  - the messages it passes on (see above) exactly as it received them.
// A main window treats a WM_COMMAND with notifyCode() 0 like a menu command.
class TELVANETB_EXPORT ToolbarCommandEvent : public QEvent {
  public:
    ToolbarCommandEvent(uint32_t message, uintptr_t wParam, intptr_t lParam, uint16_t controlId);
    ~ToolbarCommandEvent() override;

    static QEvent::Type eventType();

    int id() const;          // low 16 bits of wParam, unsigned
    int notifyCode() const;  // TBN_PRESS, TBN_RELEASE, or 0
    int buttonId() const;    // the button's command id, for commands and notifications alike
    uint16_t controlId() const { return controlId_; }  // the sending toolbar's control id
    uint32_t message() const { return message_; }
    uintptr_t wParam() const { return wParam_; }
    intptr_t lParam() const { return lParam_; }

  private:
    uint32_t message_;
    uintptr_t wParam_;
    intptr_t lParam_;
    uint16_t controlId_;
};
