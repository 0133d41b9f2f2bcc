/*
 * Fakes pointer motion, mouse-button and key events through the X server's XTest extension at
 * screen positions mapped from Qt widget coordinates, then waits so the program under test handles
 * them. The constructor opens the default display and looks for a spare key code once. Every
 * public action flushes its requests with XSync and ends with settle(). Clicks first move the
 * pointer, then press and release button 1, and the Control variants wrap that in Control key
 * events. type() turns each character into a keysym and, when no key gives it at level 0 or 1,
 * maps the spare key code to it for one key press.
 */
#include "x_input.h"

#include <stdexcept>

#include <QCoreApplication>
#include <QTest>
#include <QWidget>

// After Qt: Xlib defines macros (Status, Bool, ...) that Qt's headers refuse.
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace lumavex::test {

namespace {

// Long enough for the X server to deliver an event and for the program's event loop to
// read and handle it, on a loaded machine.
constexpr int settle_milliseconds = 80;

// A key code with no key symbol at any level: free to be mapped to a character for a moment.
unsigned int find_spare_keycode(Display* display)
{
    // XDisplayKeycodes gives the server's key code range, and XGetKeyboardMapping returns per_code
    // keysyms for every code in it, laid out code after code.
    int min_code = 0;
    int max_code = 0;
    XDisplayKeycodes(display, &min_code, &max_code);
    int per_code = 0;
    KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(min_code), max_code - min_code + 1, &per_code);
    unsigned int spare = 0;
    // Searches from the highest code down and stops at the first code whose levels are all
    // NoSymbol; spare stays 0 when none is found, which type() checks before using it.
    for (int code = max_code; code >= min_code && spare == 0; --code) {
        bool empty = true;
        for (int level = 0; level < per_code; ++level)
            empty = empty && map[(code - min_code) * per_code + level] == NoSymbol;
        if (empty)
            spare = static_cast<unsigned int>(code);
    }
    // The mapping array is allocated by Xlib, so it is released with XFree.
    XFree(map);
    return spare;
}

} // namespace

// XOpenDisplay(nullptr) uses the DISPLAY environment variable; the constructor throws when there
// is no display or no XTest, so a test fails while its fixture is built.
XInput::XInput() : m_display(XOpenDisplay(nullptr))
{
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (m_display == nullptr || !XTestQueryExtension(m_display, &event_base, &error_base, &major, &minor))
        throw std::runtime_error("no X server with the XTest extension");
    m_spare_keycode = find_spare_keycode(m_display);
}

XInput::~XInput()
{
    if (m_display != nullptr)
        XCloseDisplay(m_display);
}

void XInput::settle()
{
    QTest::qWait(settle_milliseconds);
    QCoreApplication::processEvents();
}

void XInput::move_to(const QWidget* widget, QPoint where)
{
    // XTest motion takes screen coordinates, hence mapToGlobal; screen -1 means the pointer's
    // current screen.
    const QPoint global = widget->mapToGlobal(where);
    XTestFakeMotionEvent(m_display, -1, global.x(), global.y(), CurrentTime);
    // XSync sends the request and waits until the server has handled it, so settle() waits for
    // events the server has already produced.
    XSync(m_display, False);
    settle();
}

void XInput::press_release_button()
{
    // There is no wait between press and release, so both reach the program as one click.
    XTestFakeButtonEvent(m_display, Button1, True, CurrentTime);
    XTestFakeButtonEvent(m_display, Button1, False, CurrentTime);
    XSync(m_display, False);
}

void XInput::click(const QWidget* widget, QPoint where)
{
    move_to(widget, where);
    press_release_button();
    settle();
}

void XInput::click(const QWidget* widget)
{
    click(widget, widget->rect().center());
}

void XInput::control_click(const QWidget* widget, QPoint where)
{
    move_to(widget, where);
    // Control goes down before the button and up after it, so the click carries the Control
    // modifier.
    const KeyCode control = XKeysymToKeycode(m_display, XK_Control_L);
    XTestFakeKeyEvent(m_display, control, True, CurrentTime);
    press_release_button();
    XTestFakeKeyEvent(m_display, control, False, CurrentTime);
    XSync(m_display, False);
    settle();
}

void XInput::double_click(const QWidget* widget, QPoint where)
{
    move_to(widget, where);
    // The two press-release pairs follow each other without settling, which keeps them within the
    // double-click interval.
    press_release_button();
    press_release_button();
    settle();
}

void XInput::press_release_keycode(unsigned int keycode, bool shift)
{
    // Shift is pressed around the key only for characters that sit at the key's shifted level.
    const KeyCode shift_code = XKeysymToKeycode(m_display, XK_Shift_L);
    if (shift)
        XTestFakeKeyEvent(m_display, shift_code, True, CurrentTime);
    XTestFakeKeyEvent(m_display, keycode, True, CurrentTime);
    XTestFakeKeyEvent(m_display, keycode, False, CurrentTime);
    if (shift)
        XTestFakeKeyEvent(m_display, shift_code, False, CurrentTime);
    XSync(m_display, False);
}

void XInput::key(unsigned long keysym)
{
    press_release_keycode(XKeysymToKeycode(m_display, keysym), false);
    settle();
}

void XInput::control_key(unsigned long keysym)
{
    const KeyCode control = XKeysymToKeycode(m_display, XK_Control_L);
    XTestFakeKeyEvent(m_display, control, True, CurrentTime);
    press_release_keycode(XKeysymToKeycode(m_display, keysym), false);
    XTestFakeKeyEvent(m_display, control, False, CurrentTime);
    XSync(m_display, False);
    settle();
}

void XInput::type(const QString& text)
{
    for (const char32_t character : text.toUcs4()) {
        // Latin-1 characters have keysyms equal to their code points; every other character uses
        // the Unicode keysym form, 0x01000000 plus the code point.
        const KeySym keysym = character < 0x100 ? character : (0x01000000 | character);
        const KeyCode code = XKeysymToKeycode(m_display, keysym);
        // XKeysymToKeycode can return a key that gives the keysym only at another level, so levels
        // 0 and 1 of group 0 are checked to decide whether Shift is needed. A character found at
        // neither, such as a Chinese one, falls through to the spare key code.
        if (code != 0 && XkbKeycodeToKeysym(m_display, code, 0, 0) == keysym) {
            press_release_keycode(code, false);
        } else if (code != 0 && XkbKeycodeToKeysym(m_display, code, 0, 1) == keysym) {
            press_release_keycode(code, true);
        } else {
            if (m_spare_keycode == 0)
                throw std::runtime_error("no spare key code to type a character with");
            KeySym mapped = keysym;
            XChangeKeyboardMapping(m_display, static_cast<int>(m_spare_keycode), 1, &mapped, 1);
            XSync(m_display, False);
            settle(); // the program reads the new keyboard map before the key arrives
            press_release_keycode(m_spare_keycode, false);
            // Settling before the mapping is undone lets the program read the key while the spare
            // code still stands for the character.
            settle();
            KeySym none = NoSymbol;
            // Setting the code back to NoSymbol keeps it spare for the next character that needs
            // it.
            XChangeKeyboardMapping(m_display, static_cast<int>(m_spare_keycode), 1, &none, 1);
            XSync(m_display, False);
        }
    }
    settle();
}

} // namespace lumavex::test
