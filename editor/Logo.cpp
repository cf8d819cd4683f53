// dessinerLogo (declared in Theme.h): the icon built from its bar geometry and
// the name from the outline generated into LogoNom.h.
#include "editor/LogoNom.h"
#include "editor/Theme.h"

namespace bremoni::theme
{
namespace
{
// Design units, y downwards, 91 units wide: a sharp hit followed by a decaying envelope.
juce::Path construireIcone()
{
    constexpr float hauts[9] = { 79.5f, 24.0f, 36.5f, 52.5f, 62.5f, 69.5f, 74.5f, 78.5f, 81.5f };
    constexpr float largeurBarre = 7.0f, pas = 10.5f, premierX = 4.5f, bas = 86.5f, rayon = 3.5f;
    constexpr float pi = juce::MathConstants<float>::pi;

    juce::Path icone;
    for (int i = 0; i < 9; ++i)
    {
        const float gauche = premierX + pas * (float) i, droite = gauche + largeurBarre, milieu = gauche + rayon;
        icone.startNewSubPath (gauche, hauts[i]);
        icone.lineTo (gauche, bas);
        icone.addCentredArc (milieu, bas, rayon, rayon, 0.0f, 1.5f * pi, 0.5f * pi); // down round the bottom
        icone.lineTo (droite, hauts[i]);
        if (i == 1)
            icone.lineTo (18.5f, 10.0f); // the hit: a pointed top
        else
            icone.addCentredArc (milieu, hauts[i], rayon, rayon, 0.0f, 0.5f * pi, -0.5f * pi);
        icone.closeSubPath();
    }
    return icone;
}

const juce::Path& icone()
{
    static const juce::Path chemin = construireIcone();
    return chemin;
}

const juce::Path& nom()
{
    static const juce::Path chemin = juce::Drawable::parseSVGPath (cheminLogoNom);
    return chemin;
}
} // namespace

void dessinerLogo (juce::Graphics& g, float gauche, float centreY, float taille, juce::Colour couleurNom, float opacite,
                   juce::Colour iconeA, juce::Colour iconeB)
{
    constexpr float largeurIcone = 91.0f, premierX = 4.5f, milieuIcone = 50.0f; // design units
    constexpr float emNom = 750.0f;

    const float e = taille * 1.5f / 80.0f;
    auto formeIcone = icone();
    formeIcone.applyTransform (juce::AffineTransform::scale (e).translated (gauche - premierX * e, centreY - milieuIcone * e));
    const auto cadre = formeIcone.getBounds();
    {
        juce::Graphics::ScopedSaveState etat (g);
        g.setGradientFill (juce::ColourGradient (iconeA, cadre.getBottomLeft(), iconeB, cadre.getTopRight(), false));
        g.setOpacity (opacite);
        g.fillPath (formeIcone);
    }

    const float h = taille / emNom;
    const float debutEncre = gauche + largeurIcone * e + 0.35f * taille;
    const auto& formeNom = nom();
    g.setColour (couleurNom.withMultipliedAlpha (opacite));
    g.fillPath (formeNom,
                juce::AffineTransform::scale (h).translated (debutEncre - formeNom.getBounds().getX() * h, centreY + 0.5f * taille));
}
} // namespace bremoni::theme
