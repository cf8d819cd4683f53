#include "Capture.h"

#include <juce_gui_extra/juce_gui_extra.h>

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <X11/Xlib.h>
 #include <X11/Xutil.h>
#endif

namespace druvina::hote
{
#if JUCE_WINDOWS
bool preparerAffichage (juce::String&)
{
    return true;
}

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
} // namespace
#else
bool preparerAffichage (juce::String& erreur)
{
    Display* affichage = XOpenDisplay (nullptr);
    if (affichage == nullptr)
    {
        erreur = "no X display: set DISPLAY or run under xvfb-run";
        return false;
    }

    const char* atomes[] = { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "WM_STATE", "WM_CHANGE_STATE",
                             "_NET_WM_PING", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN",
                             "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_DIALOG",
                             "_NET_WM_NAME", "_NET_WM_PID", "_NET_WM_ICON", "_NET_ACTIVE_WINDOW", "_NET_FRAME_EXTENTS",
                             "_NET_WM_USER_TIME", "_NET_SUPPORTED", "_NET_WM_WINDOW_OPACITY", "_MOTIF_WM_HINTS",
                             "_XEMBED", "_XEMBED_INFO", "XdndAware", "CLIPBOARD", "UTF8_STRING", "TARGETS" };
    for (auto* nom : atomes)
        XInternAtom (affichage, nom, False);
    XSync (affichage, False);

    // Kept open on purpose: a display server such as Xvfb resets, and forgets the
    // atoms, when its last client disconnects.
    static std::unique_ptr<Display, decltype (&XCloseDisplay)> garde (affichage, &XCloseDisplay);
    return true;
}

namespace
{
juce::Image lireFenetre (::Window fenetre, juce::String& erreur)
{
    Display* affichage = XOpenDisplay (nullptr);
    if (affichage == nullptr)
    {
        erreur = "no X display";
        return {};
    }

    XWindowAttributes attributs {};
    XGetWindowAttributes (affichage, fenetre, &attributs);
    XImage* ximage = XGetImage (affichage, fenetre, 0, 0, (unsigned) attributs.width, (unsigned) attributs.height,
                                AllPlanes, ZPixmap);
    if (ximage == nullptr)
    {
        XCloseDisplay (affichage);
        erreur = "could not read the window's pixels";
        return {};
    }

    juce::Image image (juce::Image::RGB, attributs.width, attributs.height, false);
    {
        juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < attributs.height; ++y)
            for (int x = 0; x < attributs.width; ++x)
            {
                const auto p = XGetPixel (ximage, x, y);
                pixels.setPixelColour (x, y, juce::Colour ((juce::uint8) ((p >> 16) & 0xff), (juce::uint8) ((p >> 8) & 0xff),
                                                           (juce::uint8) (p & 0xff)));
            }
    }
    XDestroyImage (ximage);
    XCloseDisplay (affichage);
    return image;
}

juce::Image lireFenetre (void* poignee, juce::String& erreur)
{
    return lireFenetre ((::Window) (juce::pointer_sized_uint) poignee, erreur);
}
} // namespace
#endif

bool capturerEditeur (juce::AudioPluginInstance& instance, const juce::File& png, float echelle, int dureeMs,
                      juce::String& erreur)
{
    std::unique_ptr<juce::AudioProcessorEditor> editeur (instance.createEditorIfNeeded());
    if (editeur == nullptr)
    {
        erreur = "the plug-in gave no editor";
        return false;
    }

    // A bare window exactly the editor's size: no frame around what the host embeds.
    struct Cadre : juce::Component, juce::ComponentListener
    {
        explicit Cadre (juce::Component& c) : contenu (c)
        {
            addAndMakeVisible (contenu);
            contenu.addComponentListener (this);
            componentMovedOrResized (contenu, false, true);
        }
        ~Cadre() override { contenu.removeComponentListener (this); }
        void componentMovedOrResized (juce::Component&, bool, bool) override
        {
            contenu.setTopLeftPosition (0, 0);
            setSize (contenu.getWidth(), contenu.getHeight());
        }
        juce::Component& contenu;
    };

    editeur->setScaleFactor (echelle);
    Cadre cadre (*editeur);
    // The editor paints every pixel. A window that is not opaque is a layered
    // window on Windows, whose pixels GDI cannot read back.
    cadre.setOpaque (true);
    cadre.setTopLeftPosition (0, 0);
    cadre.addToDesktop (0);
    cadre.setVisible (true);

    juce::MessageManager::getInstance()->runDispatchLoopUntil (dureeMs);

    auto* pair = cadre.getPeer();
    if (pair == nullptr)
    {
        erreur = "the window did not open";
        return false;
    }

    const auto image = lireFenetre (pair->getNativeHandle(), erreur);
    cadre.removeChildComponent (editeur.get());
    editeur.reset();
    if (! image.isValid())
        return false;

    png.deleteFile();
    juce::FileOutputStream flux (png);
    juce::PNGImageFormat format;
    if (! flux.openedOk() || ! format.writeImageToStream (image, flux))
    {
        erreur = "cannot write " + png.getFullPathName();
        return false;
    }
    return true;
}
} // namespace druvina::hote
