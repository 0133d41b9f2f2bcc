// A screen reader's ears, for the tests: registers for the accessibility events a screen
// reader listens to and, as one does, reads each event's source back (name, description,
// role, states, its text). Prints "ready" once registered; runs until it gets SIGTERM.
#include <signal.h>

#include <cstdio>
#include <initializer_list>

#include <atspi/atspi.h>
#include <glib-unix.h>

namespace {

void on_event(AtspiEvent* event, void*)
{
    if (event->source == nullptr)
        return;
    GError* error = nullptr;
    g_free(atspi_accessible_get_name(event->source, &error));
    g_clear_error(&error);
    g_free(atspi_accessible_get_description(event->source, &error));
    g_clear_error(&error);
    atspi_accessible_get_role(event->source, &error);
    g_clear_error(&error);
    AtspiStateSet* states = atspi_accessible_get_state_set(event->source);
    if (states != nullptr)
        g_object_unref(states);
    AtspiText* text = atspi_accessible_get_text_iface(event->source);
    if (text != nullptr) {
        g_free(atspi_text_get_text(text, 0, -1, &error));
        g_clear_error(&error);
        g_object_unref(text);
    }
}

gboolean quit(gpointer loop)
{
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}

} // namespace

int main()
{
    if (atspi_init() < 0)
        return 1;
    AtspiEventListener* listener = atspi_event_listener_new(on_event, nullptr, nullptr);
    for (const char* events : {"object:", "window:", "focus:"}) {
        GError* error = nullptr;
        if (!atspi_event_listener_register(listener, events, &error)) {
            std::fprintf(stderr, "atspi_listener: %s\n", error != nullptr ? error->message : events);
            return 1;
        }
    }
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_unix_signal_add(SIGTERM, quit, loop);
    std::printf("ready\n");
    std::fflush(stdout);
    g_main_loop_run(loop);
    g_object_unref(listener);
    atspi_exit();
    return 0;
}
