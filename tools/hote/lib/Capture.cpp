#include "Capture.h"
#include "AtomesFenetre.h"
#include "Ecriture.h"

#include <juce_gui_extra/juce_gui_extra.h>

#if JUCE_WINDOWS
#include <windows.h>
#else
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace druvina::hote
{
#if JUCE_WINDOWS
bool preparerAffichage (juce::String&) { return true; }

namespace
{
// What the window shows, read back through GDI (under Wine, from the window's surface).
juce::Image lireFenetre (void* poignee, juce::String& erreur)
{
    const auto fenetre = static_cast<HWND> (poignee);
    RECT zone {};
    ::GetClientRect (fenetre, &zone);
    const int largeur = zone.right - zone.left, hauteur = zone.bottom - zone.top;
    if (largeur <= 0 || hauteur <= 0)
    {
        erreur = "the window has no area";
        return {};
    }

    BITMAPINFO format {};
    format.bmiHeader.biSize = sizeof (BITMAPINFOHEADER);
    format.bmiHeader.biWidth = largeur;
    format.bmiHeader.biHeight = -hauteur; // top row first
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;

    HDC dcFenetre = ::GetDC (fenetre);
    HDC dcMemoire = ::CreateCompatibleDC (dcFenetre);
    void* bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection (dcFenetre, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
    juce::Image image;
    if (bitmap != nullptr)
    {
        auto ancien = ::SelectObject (dcMemoire, bitmap);
        if (::BitBlt (dcMemoire, 0, 0, largeur, hauteur, dcFenetre, 0, 0, SRCCOPY))
        {
            image = juce::Image (juce::Image::RGB, largeur, hauteur, false);
            juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
            const auto* source = static_cast<const juce::uint8*> (bits); // B, G, R, unused
            for (int y = 0; y < hauteur; ++y)
                for (int x = 0; x < largeur; ++x, source += 4)
                    pixels.setPixelColour (x, y, juce::Colour (source[2], source[1], source[0]));
        }
        ::SelectObject (dcMemoire, ancien);
        ::DeleteObject (bitmap);
    }
    ::DeleteDC (dcMemoire);
    ::ReleaseDC (fenetre, dcFenetre);
    if (! image.isValid())
        erreur = "could not read the window's pixels";
    return image;
}

bool garderHorsEcran (void*) { return false; }
} // namespace
#else
namespace
{
// The connection preparerAffichage keeps open; it also holds the windows it redirects.
Display* affichageGarde = nullptr;

// Errors from calls on our own connection, caught instead of the default handler's
// exit (a window that left the screen once gave XGetImage a BadMatch that ended the
// tool). Xlib's handler is the process's: it is put back at once.
class PiegeX
{
public:
    explicit PiegeX (Display* d) : affichage (d)
    {
        XSync (affichage, False);
        code = 0;
        ancien = XSetErrorHandler (&noter);
    }
    ~PiegeX() { fin(); }
    // The first error since the trap was set, 0 if none.
    int fin()
    {
        if (actif)
        {
            XSync (affichage, False);
            XSetErrorHandler (ancien);
            actif = false;
        }
        return code;
    }

private:
    static int noter (Display*, XErrorEvent* e)
    {
        if (code == 0)
            code = e->error_code;
        return 0;
    }
    static inline int code = 0;
    Display* affichage;
    XErrorHandler ancien = nullptr;
    bool actif = true;
};
} // namespace

bool preparerAffichage (juce::String& erreur)
{
    Display* affichage = XOpenDisplay (nullptr);
    if (affichage == nullptr)
    {
        erreur = "no X display: set DISPLAY or run under xvfb-run -s \"-screen 0 2560x1600x24\"";
        return false;
    }

    for (auto* nom : atomesFenetre)
        XInternAtom (affichage, nom, False);
    XSync (affichage, False);

    // Kept open on purpose: a display server such as Xvfb resets, and forgets the
    // atoms, when its last client disconnects.
    static std::unique_ptr<Display, decltype (&XCloseDisplay)> garde (affichage, &XCloseDisplay);
    affichageGarde = affichage;
    return true;
}

namespace
{
// The window (not yet mapped) draws into pixels of its own, whole, wherever it lies
// on the screen; the server still shows it as before. Lasts while the kept
// connection is open.
bool garderHorsEcran (void* poignee)
{
    int evenement = 0, erreur = 0;
    if (affichageGarde == nullptr || ! XCompositeQueryExtension (affichageGarde, &evenement, &erreur))
        return false;
    PiegeX piege (affichageGarde);
    XCompositeRedirectWindow (affichageGarde, (::Window) (juce::pointer_sized_uint) poignee, CompositeRedirectAutomatic);
    return piege.fin() == 0;
}

juce::String conseilEcran() { return "run on a 24-bit screen large enough for the editor, e.g. xvfb-run -s \"-screen 0 2560x1600x24\""; }

juce::Image lireFenetre (::Window fenetre, bool horsEcran, juce::String& erreur)
{
    std::unique_ptr<Display, decltype (&XCloseDisplay)> propre (affichageGarde == nullptr ? XOpenDisplay (nullptr) : nullptr,
                                                                &XCloseDisplay);
    Display* affichage = affichageGarde != nullptr ? affichageGarde : propre.get();
    if (affichage == nullptr)
    {
        erreur = "no X display";
        return {};
    }

    PiegeX piege (affichage);
    XWindowAttributes attributs {}, racine {};
    int x = 0, y = 0;
    ::Window enfant = 0;
    if (! XGetWindowAttributes (affichage, fenetre, &attributs) || ! XGetWindowAttributes (affichage, attributs.root, &racine)
        || ! XTranslateCoordinates (affichage, fenetre, attributs.root, 0, 0, &x, &y, &enfant) || piege.fin() != 0)
    {
        erreur = "the window is gone";
        return {};
    }
    if (attributs.depth < 24)
    {
        erreur = "the X screen has " + juce::String (attributs.depth) + "-bit colour: " + conseilEcran();
        return {};
    }
    // Read from the screen, a window must lie wholly on it.
    if (! horsEcran && (x < 0 || y < 0 || x + attributs.width > racine.width || y + attributs.height > racine.height))
    {
        erreur = "the editor (" + juce::String (attributs.width) + " x " + juce::String (attributs.height)
            + ") does not fit on the screen (" + juce::String (racine.width) + " x " + juce::String (racine.height)
            + ") and the display cannot keep its pixels off the screen (no Composite extension): " + conseilEcran();
        return {};
    }

    PiegeX lecture (affichage);
    const Pixmap pixels = horsEcran ? XCompositeNameWindowPixmap (affichage, fenetre) : 0;
    XImage* ximage = XGetImage (affichage, horsEcran ? pixels : fenetre, 0, 0, (unsigned) attributs.width, (unsigned) attributs.height,
                                AllPlanes, ZPixmap);
    const int code = lecture.fin();
    if (pixels != 0)
        XFreePixmap (affichage, pixels);
    if (ximage == nullptr || code != 0)
    {
        if (ximage != nullptr)
            XDestroyImage (ximage);
        erreur = "could not read the window's pixels (X error " + juce::String (code) + ")";
        return {};
    }

    juce::Image image (juce::Image::RGB, attributs.width, attributs.height, false);
    {
        juce::Image::BitmapData donnees (image, juce::Image::BitmapData::writeOnly);
        for (int j = 0; j < attributs.height; ++j)
            for (int i = 0; i < attributs.width; ++i)
            {
                const auto p = XGetPixel (ximage, i, j);
                donnees.setPixelColour (i, j,
                                        juce::Colour ((juce::uint8) ((p >> 16) & 0xff), (juce::uint8) ((p >> 8) & 0xff),
                                                      (juce::uint8) (p & 0xff)));
            }
    }
    XDestroyImage (ximage);
    return image;
}

juce::Image lireFenetre (void* poignee, bool horsEcran, juce::String& erreur)
{
    return lireFenetre ((::Window) (juce::pointer_sized_uint) poignee, horsEcran, erreur);
}
} // namespace
#endif

Cadre::Cadre (juce::Component& c) : contenu (&c)
{
    addAndMakeVisible (c);
    c.addComponentListener (this);
    componentMovedOrResized (c, false, true);
}

Cadre::Cadre (int largeur, int hauteur) : contenu (nullptr) { setSize (largeur, hauteur); }

Cadre::~Cadre()
{
    if (contenu != nullptr)
    {
        contenu->removeComponentListener (this);
        if (contenu->getParentComponent() == this)
            removeChildComponent (contenu);
    }
}

void Cadre::montrer (bool horsEcran)
{
    // The content paints every pixel. A window that is not opaque is a layered
    // window on Windows, whose pixels GDI cannot read back.
    setOpaque (true);
    setTopLeftPosition (0, 0);
    addToDesktop (0);
    if (horsEcran && getPeer() != nullptr)
        horsEcranObtenu = garderHorsEcran (getPeer()->getNativeHandle());
    setVisible (true);
}

juce::Image Cadre::lirePixels (juce::String& erreur)
{
    auto* pair = getPeer();
    if (pair == nullptr)
    {
        erreur = "the window did not open";
        return {};
    }
#if JUCE_WINDOWS
    return lireFenetre (pair->getNativeHandle(), erreur);
#else
    return lireFenetre (pair->getNativeHandle(), horsEcranObtenu, erreur);
#endif
}

void Cadre::paint (juce::Graphics& g)
{
    if (contenu == nullptr || contenu->getParentComponent() != this)
        g.fillAll (juce::Colours::black);
}

void Cadre::componentMovedOrResized (juce::Component&, bool, bool)
{
    contenu->setTopLeftPosition (0, 0);
    setSize (contenu->getWidth(), contenu->getHeight());
}

#if ! JUCE_WINDOWS
namespace
{
// Xlib ends the process once its I/O error handler returns (the display lost, or its
// connection broken): the outputs being written are cleaned up first, and the tool
// ends with the code its usage documents for an editor that could not be shown.
extern "C" int surAffichagePerdu (Display*)
{
    static constexpr char message[] = "druvina-host: the X display was lost while the editor was shown\n";
    nettoyerSortiesEnCours();
    [[maybe_unused]] const auto ecrit = ::write (STDERR_FILENO, message, sizeof (message) - 1);
    ::_exit (codeAffichagePerdu);
}

// Why JUCE's window system has no display (it opened none): the usual cause on a
// machine whose server runs is a process out of file descriptors.
juce::String raisonSansAffichage()
{
    rlimit limite {};
    const int ouverts = juce::File ("/proc/self/fd").getNumberOfChildFiles (juce::File::findFiles);
    auto raison = juce::String ("the window system could not open the X display");
    if (::getrlimit (RLIMIT_NOFILE, &limite) == 0 && ouverts > 0 && (rlim_t) ouverts + 4 >= limite.rlim_cur)
        raison << " (" << ouverts << " of the " << (juce::int64) limite.rlim_cur << " file descriptors this process may open are in use)";
    return raison;
}
} // namespace
#endif

juce::Image capturerEditeur (juce::AudioPluginInstance& instance, float echelle, int dureeMs, juce::String& erreur)
{
#if ! JUCE_WINDOWS
    // JUCE's window system opens its display when it starts and carries on without
    // one, and its embedding of a plug-in's window then dereferences the missing display.
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
    {
        erreur = raisonSansAffichage();
        return {};
    }
    // Set here, after the plug-in (whose JUCE sets its own when it starts) is loaded.
    XSetIOErrorHandler (&surAffichagePerdu);
#endif
    std::unique_ptr<juce::AudioProcessorEditor> editeur (instance.createEditorIfNeeded());
    if (editeur == nullptr)
    {
        erreur = "the plug-in gave no editor";
        return {};
    }

    editeur->setScaleFactor (echelle);
    juce::Image image;
    {
        Cadre cadre (*editeur);
        cadre.montrer (true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (dureeMs);
        image = cadre.lirePixels (erreur);
    }
    editeur.reset();
    return image;
}

bool capturerEditeur (juce::AudioPluginInstance& instance, const juce::File& png, float echelle, int dureeMs, juce::String& erreur)
{
    const auto image = capturerEditeur (instance, echelle, dureeMs, erreur);
    if (! image.isValid())
        return false;
    juce::MemoryOutputStream flux;
    juce::PNGImageFormat format;
    if (! format.writeImageToStream (image, flux))
    {
        erreur = "cannot encode the picture";
        return false;
    }
    return ecrireSortie (png.getFullPathName(), flux.getData(), flux.getDataSize(), erreur);
}
} // namespace druvina::hote
