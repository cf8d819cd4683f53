#include "AffichageEssai.h"

#include <X11/Xlib.h>

bool preparerAffichageEssai()
{
    static const bool pret = [] {
        Display* affichage = XOpenDisplay (nullptr);
        if (affichage == nullptr)
            return false;

        const char* atomes[] = { "WM_PROTOCOLS",
                                 "WM_DELETE_WINDOW",
                                 "WM_TAKE_FOCUS",
                                 "WM_STATE",
                                 "WM_CHANGE_STATE",
                                 "_NET_WM_PING",
                                 "_NET_WM_STATE",
                                 "_NET_WM_STATE_HIDDEN",
                                 "_NET_WM_STATE_FULLSCREEN",
                                 "_NET_WM_WINDOW_TYPE",
                                 "_NET_WM_WINDOW_TYPE_NORMAL",
                                 "_NET_WM_WINDOW_TYPE_DIALOG",
                                 "_NET_WM_NAME",
                                 "_NET_WM_PID",
                                 "_NET_WM_ICON",
                                 "_NET_ACTIVE_WINDOW",
                                 "_NET_FRAME_EXTENTS",
                                 "_NET_WM_USER_TIME",
                                 "_NET_SUPPORTED",
                                 "_NET_WM_WINDOW_OPACITY",
                                 "_MOTIF_WM_HINTS",
                                 "_XEMBED",
                                 "_XEMBED_INFO",
                                 "XdndAware",
                                 "CLIPBOARD",
                                 "UTF8_STRING",
                                 "TARGETS" };
        for (auto* nom : atomes)
            XInternAtom (affichage, nom, False);
        XSync (affichage, False);
        // Kept open for the whole run: an X server without clients resets and forgets its atoms.
        return true;
    }();
    return pret;
}

namespace
{
// Before main, so before anything reaches JUCE's X11 layer, which reads the atoms once.
[[maybe_unused]] const bool affichagePrepare = preparerAffichageEssai();
}
