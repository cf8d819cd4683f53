#include "AffichageEssai.h"

#include "tools/hote/lib/AtomesFenetre.h"

#include <algorithm>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

bool preparerAffichageEssai()
{
    static const bool pret = [] {
        Display* affichage = XOpenDisplay (nullptr);
        if (affichage == nullptr)
            return false;

        for (auto* nom : atomesFenetre)
            XInternAtom (affichage, nom, False);
        XSync (affichage, False);
        // Kept open for the whole run: an X server without clients resets and forgets its atoms.
        return true;
    }();
    return pret;
}

namespace
{
int erreurX = 0;
int noterErreurX (Display*, XErrorEvent* e)
{
    erreurX = e->error_code;
    return 0;
}
} // namespace

juce::Image lireFenetreEssai (void* fenetre)
{
    Display* affichage = XOpenDisplay (nullptr);
    if (affichage == nullptr)
        return {};
    // Xlib's default handler would end the run on an error (a window off the screen).
    XSync (affichage, False);
    erreurX = 0;
    const auto ancien = XSetErrorHandler (&noterErreurX);
    juce::Image image;
    const auto f = (Window) (juce::pointer_sized_uint) fenetre;
    XWindowAttributes attributs {};
    Window enfant = 0;
    int x = 0, y = 0;
    if (XGetWindowAttributes (affichage, f, &attributs) != 0
        && XTranslateCoordinates (affichage, f, DefaultRootWindow (affichage), 0, 0, &x, &y, &enfant) != 0)
    {
        // Only what lies on the screen can be read.
        const int l = std::min (attributs.width, DisplayWidth (affichage, DefaultScreen (affichage)) - std::max (x, 0));
        const int h = std::min (attributs.height, DisplayHeight (affichage, DefaultScreen (affichage)) - std::max (y, 0));
        XImage* ximage =
            l > 0 && h > 0 && x >= 0 && y >= 0 ? XGetImage (affichage, f, 0, 0, (unsigned) l, (unsigned) h, AllPlanes, ZPixmap) : nullptr;
        XSync (affichage, False);
        if (ximage != nullptr && erreurX == 0)
        {
            image = juce::Image (juce::Image::RGB, l, h, false);
            for (int j = 0; j < h; ++j)
                for (int i = 0; i < l; ++i)
                {
                    const auto p = XGetPixel (ximage, i, j);
                    image.setPixelAt (i, j,
                                      juce::Colour ((juce::uint8) ((p & ximage->red_mask) >> 16),
                                                    (juce::uint8) ((p & ximage->green_mask) >> 8), (juce::uint8) (p & ximage->blue_mask)));
                }
        }
        if (ximage != nullptr)
            XDestroyImage (ximage);
    }
    XSetErrorHandler (ancien);
    XCloseDisplay (affichage);
    return image;
}

namespace
{
// Before main, so before anything reaches JUCE's X11 layer, which reads the atoms once.
[[maybe_unused]] const bool affichagePrepare = preparerAffichageEssai();
}

void rendreFocusAEcran()
{
    if (Display* affichage = XOpenDisplay (nullptr))
    {
        XSetInputFocus (affichage, PointerRoot, RevertToPointerRoot, CurrentTime);
        XSync (affichage, False);
        XCloseDisplay (affichage);
    }
}
