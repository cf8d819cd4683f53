#include "AffichageEssai.h"

#include "tools/hote/lib/AtomesFenetre.h"

#include <X11/Xlib.h>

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
// Before main, so before anything reaches JUCE's X11 layer, which reads the atoms once.
[[maybe_unused]] const bool affichagePrepare = preparerAffichageEssai();
}
