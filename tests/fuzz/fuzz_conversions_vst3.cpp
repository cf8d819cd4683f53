// The VST3 controller's conversions between a parameter's text, its normalised value
// and its plain value, as a host calls them with whatever it holds: the input picks a
// parameter (any ID, ours or not), a value (any double: NaN, infinities, subnormals)
// and a text (any UTF-16, unterminated ones cut at 128 units as a String128 would be).
// Nothing may throw across the module's boundary, a value the controller gives or
// keeps is a finite number in 0 … 1, and a text it gives is terminated.
#include "Commun.h"

#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY
#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace Steinberg;

namespace
{
Vst::IEditController* controleur = nullptr;
std::vector<Vst::ParamID> identifiants;

[[noreturn]] void trouvaille (const char* quoi, Vst::ParamID id, double valeur)
{
    std::fprintf (stderr, "%s (parameter %u, value %g)\n", quoi, (unsigned) id, valeur);
    std::abort();
}

template <typename Interface>
Interface* creer (IPluginFactory& fabrique, const TUID classe)
{
    Interface* objet = nullptr;
    fabrique.createInstance (classe, Interface::iid, (void**) &objet);
    return objet;
}

bool valeurSaine (double v) { return std::isfinite (v) && v >= 0.0 && v <= 1.0; }
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Loaded for the whole process and never released: at exit JUCE's statics inside
    // the module may already be gone.
    const auto so = std::string (DRUVINA_VST3) + "/Contents/x86_64-linux/Druvina.so";
    auto* module = dlopen (so.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto fabriquer = module != nullptr ? (IPluginFactory * (*) ()) dlsym (module, "GetPluginFactory") : nullptr;
    auto* fabrique = fabriquer != nullptr ? fabriquer() : nullptr;
    if (fabrique == nullptr)
    {
        std::fprintf (stderr, "cannot load %s: %s\n", so.c_str(), dlerror());
        std::abort();
    }
    if (auto entree = (bool (*) (void*)) dlsym (module, "ModuleEntry"))
        entree (module);

    TUID classe {};
    for (int32 i = 0; i < fabrique->countClasses(); ++i)
    {
        PClassInfo info;
        if (fabrique->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
            std::memcpy (classe, info.cid, sizeof (TUID));
    }
    auto* composant = creer<Vst::IComponent> (*fabrique, classe);
    if (composant == nullptr || composant->initialize (nullptr) != kResultOk)
        std::abort();
    composant->getControllerClassId (classe);
    controleur = creer<Vst::IEditController> (*fabrique, classe);
    if (controleur == nullptr || controleur->initialize (nullptr) != kResultOk)
        std::abort();
    Vst::IConnectionPoint *a = nullptr, *b = nullptr;
    composant->queryInterface (Vst::IConnectionPoint::iid, (void**) &a);
    controleur->queryInterface (Vst::IConnectionPoint::iid, (void**) &b);
    if (a == nullptr || b == nullptr)
        std::abort();
    a->connect (b);
    b->connect (a);

    for (int32 i = 0; i < controleur->getParameterCount(); ++i)
    {
        Vst::ParameterInfo info {};
        if (controleur->getParameterInfo (i, info) == kResultTrue)
            identifiants.push_back (info.id);
    }
    if (identifiants.empty())
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* donnees, size_t taille)
{
    if (taille < 1 + sizeof (double))
        return 0;

    // First byte: one of our parameters, or (high bit set) an ID made of the next four.
    Vst::ParamID id = identifiants[donnees[0] % identifiants.size()];
    double valeur;
    std::memcpy (&valeur, donnees + 1, sizeof (double));
    if ((donnees[0] & 0x80) != 0)
        std::memcpy (&id, donnees + 1, sizeof (id));
    donnees += 1 + sizeof (double);
    taille -= 1 + sizeof (double);

    Vst::String128 texte {};
    const auto unites = std::min (taille / 2, (size_t) 127);
    std::memcpy (texte, donnees, unites * 2);

    Vst::ParameterInfo info {};
    controleur->getParameterInfo ((int32) id, info);

    Vst::ParamValue lue = 0.5;
    if (controleur->getParamValueByString (id, texte, lue) == kResultTrue && ! valeurSaine (lue))
        trouvaille ("a text read as a value outside 0 … 1", id, lue);

    Vst::String128 ecrit;
    std::memset (ecrit, 0xff, sizeof (ecrit));
    if (controleur->getParamStringByValue (id, valeur, ecrit) == kResultTrue)
    {
        if (std::find (std::begin (ecrit), std::end (ecrit), 0) == std::end (ecrit))
            trouvaille ("a value's text not terminated", id, valeur);
        if (ecrit[0] == 0)
            trouvaille ("a value with an empty text", id, valeur);
        // What the controller wrote, it reads back as a value.
        Vst::ParamValue relue = -1.0;
        if (controleur->getParamValueByString (id, ecrit, relue) == kResultTrue && ! valeurSaine (relue))
            trouvaille ("a value's own text read back outside 0 … 1", id, valeur);
    }

    controleur->setParamNormalized (id, valeur);
    const auto gardee = controleur->getParamNormalized (id);
    if (! valeurSaine (gardee))
        trouvaille ("a value kept outside 0 … 1", id, gardee);

    const auto plain = controleur->normalizedParamToPlain (id, std::isfinite (valeur) ? valeur : 0.5);
    if (! std::isfinite (plain))
        trouvaille ("a plain value that is no number", id, valeur);
    controleur->plainParamToNormalized (id, plain);
    return 0;
}
