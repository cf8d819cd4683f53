// A right-click on a control of the VST3 editor asks the host for its own menu
// for that parameter (IComponentHandler3::createContextMenu) and pops it up where
// the click was. A raw host, on an X display: the module's component and
// controller through their own interfaces, the editor's view attached to a
// window of the host's, the plug-in's events served by the host's run loop (as
// Linux hosts do), and real button events sent to the plug-in's window.
#include "Capture.h"
#include "Hote.h"

#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY
#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <poll.h>

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

using namespace Steinberg;

namespace
{
// COM reference counting for objects that live on the test's stack.
#define DRUVINA_REFERENCES_FIXES                                                                                                           \
    uint32 PLUGIN_API addRef() override { return 1; }                                                                                      \
    uint32 PLUGIN_API release() override { return 1; }

// The host's run loop, served by the test's thread: the plug-in's file
// descriptors (its X connection, its message queue) and its timers.
struct BoucleHote : Linux::IRunLoop
{
    DRUVINA_REFERENCES_FIXES
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (iid, Linux::IRunLoop::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
        {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* h, Linux::FileDescriptor fd) override
    {
        descripteurs.push_back ({ h, fd });
        return kResultOk;
    }
    tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* h) override
    {
        descripteurs.erase (std::remove_if (descripteurs.begin(), descripteurs.end(), [h] (auto& d) { return d.first == h; }),
                            descripteurs.end());
        return kResultOk;
    }
    tresult PLUGIN_API registerTimer (Linux::ITimerHandler* h, Linux::TimerInterval ms) override
    {
        minuteries[h] = { ms, juce::Time::getMillisecondCounterHiRes() + (double) ms };
        return kResultOk;
    }
    tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler* h) override
    {
        minuteries.erase (h);
        return kResultOk;
    }

    // Serves events until fait() holds or delaiMs has passed.
    bool servir (const std::function<bool()>& fait, int delaiMs)
    {
        const double fin = juce::Time::getMillisecondCounterHiRes() + delaiMs;
        while (! fait() && juce::Time::getMillisecondCounterHiRes() < fin)
        {
            std::vector<pollfd> attente;
            for (auto& [h, fd] : descripteurs)
                attente.push_back ({ fd, POLLIN, 0 });
            poll (attente.data(), (nfds_t) attente.size(), 2);
            const auto copie = descripteurs; // a handler may (un)register
            for (size_t i = 0; i < attente.size(); ++i)
                if ((attente[i].revents & POLLIN) != 0)
                    copie[i].first->onFDIsSet (copie[i].second);
            const double maintenant = juce::Time::getMillisecondCounterHiRes();
            for (auto& [h, m] : std::map<Linux::ITimerHandler*, std::pair<Linux::TimerInterval, double>> (minuteries))
                if (maintenant >= m.second && minuteries.count (h) != 0)
                {
                    minuteries[h].second = maintenant + (double) m.first;
                    h->onTimer();
                }
        }
        return fait();
    }

    std::vector<std::pair<Linux::IEventHandler*, Linux::FileDescriptor>> descripteurs;
    std::map<Linux::ITimerHandler*, std::pair<Linux::TimerInterval, double>> minuteries;
};

struct CadreHote : IPlugFrame
{
    explicit CadreHote (BoucleHote& b) : boucle (b) {}
    DRUVINA_REFERENCES_FIXES
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (iid, Linux::IRunLoop::iid))
            return boucle.queryInterface (iid, obj);
        if (FUnknownPrivate::iidEqual (iid, IPlugFrame::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
        {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    tresult PLUGIN_API resizeView (IPlugView* vue, ViewRect* taille) override { return vue->onSize (taille); }

    BoucleHote& boucle;
};

// The host's menu for a parameter: records where it was popped up.
struct MenuHote : Vst::IContextMenu
{
    DRUVINA_REFERENCES_FIXES
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (iid, Vst::IContextMenu::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
        {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    int32 PLUGIN_API getItemCount() override { return 0; }
    tresult PLUGIN_API getItem (int32, Item&, Vst::IContextMenuTarget**) override { return kResultFalse; }
    tresult PLUGIN_API addItem (const Item&, Vst::IContextMenuTarget*) override { return kResultOk; }
    tresult PLUGIN_API removeItem (const Item&, Vst::IContextMenuTarget*) override { return kResultOk; }
    tresult PLUGIN_API popup (UCoord x, UCoord y) override
    {
        positions.push_back ({ x, y });
        return kResultOk;
    }

    std::vector<std::pair<UCoord, UCoord>> positions;
};

// A component handler; with avecMenus it is also an IComponentHandler3 that gives
// menu (or no menu, when menu is null) and records each call's parameter.
struct GestionnaireHote : Vst::IComponentHandler, Vst::IComponentHandler3
{
    GestionnaireHote (bool menus, MenuHote* m) : avecMenus (menus), menu (m) {}
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (iid, Vst::IComponentHandler::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
        {
            *obj = static_cast<Vst::IComponentHandler*> (this);
            return kResultOk;
        }
        if (avecMenus && FUnknownPrivate::iidEqual (iid, Vst::IComponentHandler3::iid))
        {
            *obj = static_cast<Vst::IComponentHandler3*> (this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    tresult PLUGIN_API beginEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit (Vst::ParamID, Vst::ParamValue) override { return kResultOk; }
    tresult PLUGIN_API endEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API restartComponent (int32) override { return kResultOk; }
    Vst::IContextMenu* PLUGIN_API createContextMenu (IPlugView*, const Vst::ParamID* id) override
    {
        demandes.push_back (id != nullptr ? (int64) *id : -1);
        if (menu != nullptr)
            menu->addRef();
        return menu;
    }

    bool avecMenus;
    MenuHote* menu;
    std::vector<int64> demandes;
};

// The module's component and controller, connected, the controller talking to gestionnaire.
struct Module
{
    void* so = nullptr;
    IPtr<Vst::IComponent> composant;
    IPtr<Vst::IEditController> controleur;

    explicit Module (Vst::IComponentHandler& gestionnaire)
    {
        const auto fichier = juce::File (DRUVINA_VST3).getChildFile ("Contents/x86_64-linux/Druvina.so");
        so = dlopen (fichier.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        if (so == nullptr)
            return;
        if (auto entree = (bool (*) (void*)) dlsym (so, "ModuleEntry"))
            entree (so);
        auto fabriquer = (IPluginFactory * (*) ()) dlsym (so, "GetPluginFactory");
        if (fabriquer == nullptr)
            return;
        IPtr<IPluginFactory> fabrique (fabriquer(), false);
        for (int32 i = 0; i < fabrique->countClasses(); ++i)
        {
            PClassInfo info;
            fabrique->getClassInfo (i, &info);
            Vst::IComponent* c = nullptr;
            if (std::strcmp (info.category, kVstAudioEffectClass) == 0
                && fabrique->createInstance (info.cid, Vst::IComponent::iid, (void**) &c) == kResultOk && c != nullptr)
                composant = IPtr<Vst::IComponent> (c, false);
        }
        if (composant == nullptr || composant->initialize (nullptr) != kResultOk)
            return;
        TUID idControleur {};
        composant->getControllerClassId (idControleur);
        Vst::IEditController* e = nullptr;
        if (fabrique->createInstance (idControleur, Vst::IEditController::iid, (void**) &e) != kResultOk || e == nullptr)
            return;
        controleur = IPtr<Vst::IEditController> (e, false);
        controleur->initialize (nullptr);
        FUnknownPtr<Vst::IConnectionPoint> pointComposant (composant), pointControleur (controleur);
        if (pointComposant != nullptr && pointControleur != nullptr)
        {
            pointComposant->connect (pointControleur);
            pointControleur->connect (pointComposant);
        }
        controleur->setComponentHandler (&gestionnaire);
    }

    ~Module()
    {
        if (controleur != nullptr)
        {
            FUnknownPtr<Vst::IConnectionPoint> pointComposant (composant), pointControleur (controleur);
            if (pointComposant != nullptr && pointControleur != nullptr)
            {
                pointControleur->disconnect (pointComposant);
                pointComposant->disconnect (pointControleur);
            }
            controleur->setComponentHandler (nullptr);
            controleur->terminate();
        }
        if (composant != nullptr)
            composant->terminate();
        controleur = nullptr;
        composant = nullptr;
        // The module stays loaded: JUCE's statics outlive the instance.
    }

    // The VST3 ID of the parameter at index i.
    Vst::ParamID idParametre (int32 i)
    {
        Vst::ParameterInfo info {};
        controleur->getParameterInfo (i, info);
        return info.id;
    }
};

// A button press and release on window w at (x, y), as the X server would send them.
void cliquer (Display* d, Window w, int x, int y, unsigned int bouton)
{
    for (const int type : { ButtonPress, ButtonRelease })
    {
        XEvent e {};
        e.xbutton.type = type;
        e.xbutton.display = d;
        e.xbutton.window = w;
        e.xbutton.root = DefaultRootWindow (d);
        e.xbutton.x = x;
        e.xbutton.y = y;
        e.xbutton.same_screen = True;
        e.xbutton.button = bouton;
        e.xbutton.state = type == ButtonRelease ? (bouton == Button3 ? Button3Mask : Button1Mask) : 0;
        e.xbutton.time = CurrentTime;
        XSendEvent (d, w, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
        XFlush (d);
    }
}

// The plug-in's window: the one child of the host's window.
Window fenetrePlugin (Display* d, Window parent)
{
    Window racine = 0, pere = 0, *enfants = nullptr;
    unsigned int n = 0;
    Window trouvee = 0;
    if (XQueryTree (d, parent, &racine, &pere, &enfants, &n) != 0 && n > 0)
        trouvee = enfants[n - 1];
    if (enfants != nullptr)
        XFree (enfants);
    return trouvee;
}
} // namespace

// The OUTPUT knob's dial (index 4, at (746, 374) in the editor) and the FOCUS
// selector's LOW segment (index 3, at (672, 510)), right-clicked in three hosts:
// one whose menu pops up where the click was, one that implements the menus'
// interface but has no menu to give (the editor then shows its own), one
// without the interface (never asked).
TEST (Vst3MenuHote, LeClicDroitDemandeLeMenuDeLHotePourCeParametre)
{
    Display* affichage = XOpenDisplay (nullptr);
    if (affichage == nullptr)
        GTEST_SKIP() << "no X display";
    // Before the module opens the display: the window-manager atoms its windows need.
    juce::String erreur;
    ASSERT_TRUE (druvina::hote::preparerAffichage (erreur)) << erreur;

    struct Cas
    {
        const char* quoi;
        bool avecMenus, menuDonne;
    };
    const Cas cas[] = { { "host with a menu", true, true },
                        { "host without a menu", true, false },
                        { "host without menus", false, false } };
    for (const auto& c : cas)
    {
        MenuHote menu;
        GestionnaireHote gestionnaire (c.avecMenus, c.menuDonne ? &menu : nullptr);
        Module module (gestionnaire);
        ASSERT_NE (module.controleur, nullptr) << c.quoi;

        BoucleHote boucle;
        CadreHote cadre (boucle);
        IPtr<IPlugView> vue (module.controleur->createView (Vst::ViewType::kEditor), false);
        ASSERT_NE (vue, nullptr) << c.quoi;
        ViewRect taille {};
        vue->getSize (&taille);
        const Window hote = XCreateSimpleWindow (affichage, DefaultRootWindow (affichage), 0, 0, (unsigned) taille.getWidth(),
                                                 (unsigned) taille.getHeight(), 0, 0, 0);
        XMapWindow (affichage, hote);
        XSync (affichage, False);
        vue->setFrame (&cadre);
        ASSERT_EQ (vue->attached ((void*) hote, kPlatformTypeX11EmbedWindowID), kResultOk) << c.quoi;

        Window plugin = 0;
        ASSERT_TRUE (boucle.servir ([&] { return (plugin = fenetrePlugin (affichage, hote)) != 0; }, 3000)) << c.quoi;
        XWindowAttributes attributs {};
        boucle.servir ([&] { return XGetWindowAttributes (affichage, plugin, &attributs) != 0 && attributs.map_state == IsViewable; },
                       3000);
        boucle.servir ([] { return false; }, 200);

        struct Clic
        {
            int x, y;
            int32 index;
        };
        const Clic clics[] = { { 746, 374, 4 }, { 672, 510, 3 } };
        for (const auto& clic : clics)
        {
            const auto avant = gestionnaire.demandes.size();
            cliquer (affichage, plugin, clic.x, clic.y, Button3);
            if (c.avecMenus)
            {
                // On a loaded machine the first click may reach the window before the
                // editor under it is shown: the click is given again, at most twice.
                bool demande = boucle.servir ([&] { return gestionnaire.demandes.size() > avant; }, 3000);
                for (int essai = 0; ! demande && essai < 2; ++essai)
                {
                    cliquer (affichage, plugin, clic.x, clic.y, Button3);
                    demande = boucle.servir ([&] { return gestionnaire.demandes.size() > avant; }, 3000);
                }
                ASSERT_TRUE (demande) << c.quoi;
                EXPECT_EQ (gestionnaire.demandes.back(), (int64) module.idParametre (clic.index)) << c.quoi;
            }
            else
                boucle.servir ([] { return false; }, 300);
        }
        if (c.menuDonne)
        {
            ASSERT_EQ (menu.positions.size(), 2u) << c.quoi;
            EXPECT_EQ (menu.positions[0], std::make_pair (746, 374));
            EXPECT_EQ (menu.positions[1], std::make_pair (672, 510));
        }
        else
            EXPECT_TRUE (menu.positions.empty()) << c.quoi;

        // A left click asks for no menu.
        const auto avant = gestionnaire.demandes.size();
        cliquer (affichage, plugin, 746, 374, Button1);
        boucle.servir ([] { return false; }, 200);
        EXPECT_EQ (gestionnaire.demandes.size(), avant) << c.quoi;

        vue->removed();
        vue->setFrame (nullptr);
        vue = nullptr;
        XDestroyWindow (affichage, hote);
        XSync (affichage, False);
    }
    XCloseDisplay (affichage);
}
