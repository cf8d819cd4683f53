// juce_gui_basics' X11 declarations (its display, its lock, its table of Xlib
// functions): asked for before any of JUCE's headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "editor/BandeServeur.h"

#if JUCE_LINUX || JUCE_BSD

#include <cmath>
#include <cstdint>
#include <vector>

#include <dlfcn.h>

namespace
{
using juce::X11Symbols;

// XCopyArea, which JUCE's table of Xlib functions lacks, from the libX11 JUCE loaded
// (the plug-in does not link libX11 itself: a host without X still loads it).
using CopierZone = int (*) (::Display*, ::Drawable, ::Drawable, ::GC, int, int, unsigned int, unsigned int, int, int);
CopierZone copierZone()
{
    static const CopierZone fonction = []() -> CopierZone {
        void* bibliotheque = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
        return bibliotheque != nullptr ? reinterpret_cast<CopierZone> (dlsym (bibliotheque, "XCopyArea")) : nullptr;
    }();
    return fonction;
}

// True when `zone` (the component's pixels) is not to be drawn in the window: the
// component or one of its parents hidden, or a component in front of the zone.
// (Not Component::isShowing: it asks the X server whether the window is minimised,
// a round trip every frame; a copy into a minimised window draws nothing.)
bool cachee (const juce::Component& composant, const juce::Component& racine, juce::Rectangle<int> zone)
{
    const juce::Component* c = &composant;
    while (c != &racine)
    {
        const auto* parent = c->getParentComponent();
        if (parent == nullptr || ! c->isVisible())
            return true;
        zone = parent->getLocalArea (c, zone);
        for (int i = parent->getIndexOfChildComponent (c) + 1; i < parent->getNumChildComponents(); ++i)
        {
            const auto* autre = parent->getChildComponent (i);
            if (autre->isVisible() && parent->getLocalArea (autre, autre->getLocalBounds()).intersects (zone))
                return true;
        }
        c = parent;
    }
    return false;
}
} // namespace

struct BandeServeur::Etat
{
    ::Display* affichage = nullptr;
    ::Window fenetre = 0;
    bool utilisable = false; // the window's pixels are 32-bit 0xRRGGBB words
    int profondeur = 0;
    ::GC gc = nullptr, gcSignal = nullptr;
    ::Pixmap pixmap = 0;
    int largeur = 0, hauteur = 0, colonnes = 0; // of the pixmap: device pixels, and columns of the band
    int colonnesEnvoyees = -1;                  // N of the columns the pixmap holds, −1: none
    std::vector<std::uint32_t> tampon;          // device pixels on their way to the pixmap

    ~Etat() { liberer(); }

    void liberer()
    {
        if (affichage != nullptr && juce::XWindowSystem::getInstanceWithoutCreating() != nullptr)
        {
            juce::XWindowSystemUtilities::ScopedXLock verrou;
            if (pixmap != 0)
                X11Symbols::getInstance()->xFreePixmap (affichage, pixmap);
            for (auto* g : { gc, gcSignal })
                if (g != nullptr)
                    X11Symbols::getInstance()->xFreeGC (affichage, g);
        }
        affichage = nullptr;
        fenetre = 0;
        utilisable = false;
        gc = gcSignal = nullptr;
        pixmap = 0;
        colonnesEnvoyees = -1;
    }

    // The window's pixel format, once per window; a GC for it.
    bool preparer (::Display* d, ::Window f)
    {
        if (d == affichage && f == fenetre)
            return utilisable;
        liberer();
        affichage = d;
        fenetre = f;
        XWindowAttributes attributs {};
        if (X11Symbols::getInstance()->xGetWindowAttributes (d, f, &attributs) == 0 || attributs.visual == nullptr)
            return false;
        const auto* visuel = attributs.visual;
        if ((attributs.depth != 24 && attributs.depth != 32) || visuel->red_mask != 0xff0000 || visuel->green_mask != 0xff00
            || visuel->blue_mask != 0xff)
            return false;
        profondeur = attributs.depth;
        XGCValues valeurs {};
        valeurs.graphics_exposures = False; // the source is a pixmap: always whole
        gc = X11Symbols::getInstance()->xCreateGC (d, f, GCGraphicsExposures, &valeurs);
        valeurs.graphics_exposures = True;
        gcSignal = X11Symbols::getInstance()->xCreateGC (d, f, GCGraphicsExposures, &valeurs);
        utilisable = gc != nullptr && gcSignal != nullptr;
        return utilisable;
    }

    // Device columns [x, x + l) of the picture into the pixmap at xPixmap.
    void envoyer (juce::Image image, int x, int l, int xPixmap)
    {
        const int h = image.getHeight();
        tampon.resize ((size_t) l * (size_t) h);
        const juce::Image::BitmapData pixels (image, x, 0, l, h, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < h; ++y)
        {
            const auto* source = pixels.getLinePointer (y);
            auto* destination = tampon.data() + (size_t) y * (size_t) l;
            for (int i = 0; i < l; ++i, source += pixels.pixelStride)
            {
                const auto* p = reinterpret_cast<const juce::PixelRGB*> (source);
                destination[i] = 0xff000000u | ((std::uint32_t) p->getRed() << 16) | ((std::uint32_t) p->getGreen() << 8) | p->getBlue();
            }
        }

        XImage ximage {};
        ximage.width = l;
        ximage.height = h;
        ximage.format = ZPixmap;
        ximage.data = reinterpret_cast<char*> (tampon.data());
        ximage.byte_order = juce::ByteOrder::isBigEndian() ? MSBFirst : LSBFirst;
        ximage.bitmap_unit = 32;
        ximage.bitmap_bit_order = ximage.byte_order;
        ximage.bitmap_pad = 32;
        ximage.depth = profondeur;
        ximage.bytes_per_line = l * 4;
        ximage.bits_per_pixel = 32;
        ximage.red_mask = 0xff0000;
        ximage.green_mask = 0xff00;
        ximage.blue_mask = 0xff;
        auto* x11 = X11Symbols::getInstance();
        if (x11->xInitImage (&ximage) != 0)
            x11->xPutImage (affichage, pixmap, gc, &ximage, 0, 0, xPixmap, 0, (unsigned int) l, (unsigned int) h);
    }
};

BandeServeur::BandeServeur() : etat (std::make_unique<Etat>()) {}
BandeServeur::~BandeServeur() = default;

void BandeServeur::oublier() noexcept { etat->colonnesEnvoyees = -1; }

bool BandeServeur::montrer (juce::Component& ecran, const juce::Image& colonnes, juce::Rectangle<int> bande, int echelle, int N,
                            const juce::RectangleList<int>& lignes)
{
    auto* pair = ecran.getPeer();
    auto* systeme = juce::XWindowSystem::getInstanceWithoutCreating();
    const int n = bande.getWidth();
    if (pair == nullptr || systeme == nullptr || systeme->getDisplay() == nullptr || copierZone() == nullptr || n <= 0 || echelle < 1
        || colonnes.getFormat() != juce::Image::RGB || colonnes.getWidth() != n * echelle
        || colonnes.getHeight() != bande.getHeight() * echelle)
        return false;

    // The band must land on whole device pixels of the window, echelle per pixel,
    // with nothing of the window's components in front of it.
    auto& racine = pair->getComponent();
    const auto echellePair = (float) pair->getPlatformScaleFactor();
    const auto coin = racine.getLocalPoint (&ecran, bande.getTopLeft().toFloat()) * echellePair;
    const auto coinOppose = racine.getLocalPoint (&ecran, bande.getBottomRight().toFloat()) * echellePair;
    const auto entier = [] (float v) { return std::abs (v - std::round (v)) < 1.0e-3f; };
    if (! entier (coin.x) || ! entier (coin.y) || std::abs (coinOppose.x - coin.x - (float) colonnes.getWidth()) > 1.0e-3f
        || std::abs (coinOppose.y - coin.y - (float) colonnes.getHeight()) > 1.0e-3f || cachee (ecran, racine, bande))
        return false;
    const int x0 = (int) std::round (coin.x), y0 = (int) std::round (coin.y);

    auto& s = *etat;
    auto* affichage = systeme->getDisplay();
    auto* x11 = X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock verrou;
    if (! s.preparer (affichage, (::Window) (juce::pointer_sized_uint) pair->getNativeHandle()))
        return false;

    const int largeur = colonnes.getWidth(), hauteur = colonnes.getHeight();
    if (s.pixmap == 0 || s.largeur != largeur || s.hauteur != hauteur || s.colonnes != n)
    {
        if (s.pixmap != 0)
            x11->xFreePixmap (affichage, s.pixmap);
        s.pixmap = x11->xCreatePixmap (affichage, s.fenetre, (unsigned int) largeur, (unsigned int) hauteur, (unsigned int) s.profondeur);
        s.largeur = largeur;
        s.hauteur = hauteur;
        s.colonnes = n;
        s.colonnesEnvoyees = -1;
        if (s.pixmap == 0)
            return false;
    }

    // Column number k lives in slot k mod n; the picture's column j is number j − n + N.
    const auto slot = [n] (int k) { return ((k % n) + n) % n; };
    const int nouvelles = s.colonnesEnvoyees >= 0 ? N - s.colonnesEnvoyees : n;
    for (int j = nouvelles >= 0 && nouvelles < n ? n - nouvelles : 0; j < n;)
    {
        const int debut = slot (j - n + N);
        const int compte = std::min (n - j, n - debut);
        s.envoyer (colonnes, j * echelle, compte * echelle, debut * echelle);
        j += compte;
    }
    s.colonnesEnvoyees = N;

    // The rows asked for, across the band: from the oldest column's slot to the
    // pixmap's right edge, then from its left edge.
    const int premier = slot (N - n) * echelle;
    for (const auto& ligne : lignes)
    {
        const int haut = juce::jlimit (0, hauteur, (ligne.getY() - bande.getY()) * echelle);
        const int bas = juce::jlimit (0, hauteur, (ligne.getBottom() - bande.getY()) * echelle);
        if (bas <= haut)
            continue;
        copierZone() (affichage, s.pixmap, s.fenetre, s.gc, premier, haut, (unsigned int) (largeur - premier), (unsigned int) (bas - haut),
                      x0, y0 + haut);
        if (premier > 0)
            copierZone() (affichage, s.pixmap, s.fenetre, s.gc, 0, haut, (unsigned int) premier, (unsigned int) (bas - haut),
                          x0 + largeur - premier, y0 + haut);
    }
    // JUCE's reader of the connection is woken only by data on it: events that a
    // reply brought along (an XQueryPointer's) wait in Xlib's queue until more come
    // (an expose among them would leave its area unpainted). JUCE's uploads bring a
    // completion event each frame; these copies bring none. One pixel copied onto
    // itself with exposures on brings a NoExpose (for the pixmap, which JUCE
    // ignores), so that the reader still wakes once a frame and takes the queue.
    copierZone() (affichage, s.pixmap, s.pixmap, s.gcSignal, 0, 0, 1, 1, 0, 0);
    x11->xFlush (affichage);
    return true;
}

#else

struct BandeServeur::Etat
{};

BandeServeur::BandeServeur() : etat (std::make_unique<Etat>()) {}
BandeServeur::~BandeServeur() = default;

void BandeServeur::oublier() noexcept {}

bool BandeServeur::montrer (juce::Component&, const juce::Image&, juce::Rectangle<int>, int, int, const juce::RectangleList<int>&)
{
    return false;
}

#endif
