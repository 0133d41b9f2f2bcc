#pragma once

#include <QPoint>
#include <QString>

class QWidget;
struct _XDisplay;

namespace lumavex::test {

// Real input through the X server (the XTest extension): the pointer moves to a place on
// the screen and buttons and keys go down and up there, so the events reach the program
// the way a user's do: through the window system, to whatever window is under the pointer
// or has the keyboard focus. Each action waits until the program has handled what it caused.
class XInput final {
public:
    XInput();
    ~XInput();
    XInput(const XInput&) = delete;
    XInput& operator=(const XInput&) = delete;

    // `where` is in the widget's own coordinates.
    void click(const QWidget* widget, QPoint where);
    void click(const QWidget* widget); // at its centre
    void double_click(const QWidget* widget, QPoint where);
    // A click with Control held (adds a row to a selection).
    void control_click(const QWidget* widget, QPoint where);
    // Moves the pointer there and leaves it, as a user who points at something.
    void hover(const QWidget* widget, QPoint where) { move_to(widget, where); }

    // A key by its X key symbol (XK_Return, XK_Tab, XK_Escape, XK_Down, ...).
    void key(unsigned long keysym);
    // A key with Control held.
    void control_key(unsigned long keysym);
    // Types the text, one key per character; characters that the keyboard map lacks
    // (Chinese among them) are typed through a spare key code mapped to them for the moment.
    void type(const QString& text);

    // Lets the program handle what has been sent.
    static void settle();

private:
    void move_to(const QWidget* widget, QPoint where);
    void press_release_button();
    void press_release_keycode(unsigned int keycode, bool shift);

    _XDisplay* m_display = nullptr;
    unsigned int m_spare_keycode = 0;
};

} // namespace lumavex::test
