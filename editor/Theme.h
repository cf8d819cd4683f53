#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Look shared by every painted control. Placeholder declarations: the
// definitions land with the editor.
namespace bremoni::theme
{
struct Palette
{
    juce::Colour surface, bordureCarte, bordureControle, surfaceSurvol, texte, texteSecondaire, texteDiscret, texteEchelle, texteVoie,
        graduation, texteErreur, carteHaut, carteBas, ecranHaut, ecranBas, grille, grilleZero, son, rail, vert, vertClair, violet,
        texteVert, texteVertClair, texteViolet, actifHaut, actifBas, texteSurActif, refletActif, curseurEteint, ombreBouton, corpsHaut,
        corpsBas, strieA, strieB, bordCapuchon, capuchonCentre, capuchonBord, refletCapuchon, ombreIndex, indexRepos, teinteIndex;
    float doseIndex;
    juce::Colour refletCarte, separateurVertical, separateurHorizontal, refletSeparateur, logoNom, logoBas, logoHaut;
};

extern const Palette paletteClaire;
extern const Palette paletteSombre;
extern const Palette* paletteCourante;

// Look-and-feel of the knobs' inner sliders: handles the mouse, draws nothing.
struct SansDessin : juce::LookAndFeel_V4
{
    void drawRotarySlider (juce::Graphics&, int, int, int, int, float, float, float, juce::Slider&) override {}
};
extern SansDessin sansDessin;

bool estSombre();
juce::Font policeTitre (float hauteur);
// A control's title in the title face and the text colour, centred across the
// control's width in its top band of hauteurBande pixels (less if the control is shorter).
void dessinerTitre (juce::Graphics& g, const juce::Component& controle, const juce::String& titre, int hauteurBande, float hauteurPolice);
juce::String texteDbSigne (double x);     // +3,5 · −12,0 · 0,0
juce::String texteUneDecimale (double x); // 1,5
void dessinerLogo (juce::Graphics& g, float gauche, float centreY, float taille, juce::Colour nom, float opacite, juce::Colour iconeA,
                   juce::Colour iconeB);

// A painted control that lights up under the mouse: the flag follows the mouse
// entering and leaving, and the control repaints when it changes. Message thread.
class ControleSurvole : public juce::Component, public juce::SettableTooltipClient
{
public:
    void mouseEnter (const juce::MouseEvent&) override { survoler (true); }
    void mouseExit (const juce::MouseEvent&) override { survoler (false); }

protected:
    bool estSurvole() const noexcept { return survole; }

private:
    void survoler (bool dessus)
    {
        if (dessus == survole)
            return;
        survole = dessus;
        repaint();
    }

    bool survole = false;
};

// Follows the system's dark-mode setting and calls rappel when it changes.
class Suivi : public juce::DarkModeSettingListener
{
public:
    explicit Suivi (std::function<void (bool)> rappel);
    ~Suivi() override;
    void darkModeSettingChanged() override;
    void sonder(); // the same comparison, from the editor's timer

    std::function<void (bool)> rappel;
    bool sombre = false;
};
} // namespace bremoni::theme
