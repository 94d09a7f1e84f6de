// Holds the page at its own size whatever the font resolution.
#include "shell/page_zoom.hpp"
#include "shell/linux/gtk_internal.hpp"

namespace orvel::shell {

namespace {

// The resolution the web view zooms by: the default screen's, which GDK keeps at the Xft.dpi
// setting times GDK_DPI_SCALE (with GDK_SCALE's window scaling apart from it).
double font_dpi() {
    GdkScreen* screen = gdk_screen_get_default();
    return screen ? gdk_screen_get_resolution(screen) : -1;
}

void hold_zoom(WebKitWebView* view) { webkit_web_view_set_zoom_level(view, zoom_against_font_dpi(font_dpi())); }

void on_font_dpi(WebKitWebView* view, GParamSpec*, GtkSettings*) { hold_zoom(view); }

}  // namespace

void hold_page_zoom(WebKitWebView* view) {
    hold_zoom(view);
    // The web view zooms again when the font resolution changes while it runs (a new Xft/DPI
    // from the settings daemon); so does the hold, for as long as the view lives.
    if (GtkSettings* settings = gtk_settings_get_default())
        g_signal_connect_object(settings, "notify::gtk-xft-dpi", G_CALLBACK(on_font_dpi), view, G_CONNECT_SWAPPED);
}

}  // namespace orvel::shell
