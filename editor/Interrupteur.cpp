#include "editor/Interrupteur.h"

#include "editor/BandesControle.h"

using namespace bremoni::theme::bandes;
using bremoni::theme::paletteCourante;

DruvinaEditor::Interrupteur::Interrupteur (const bremoni::parametres::Parametre& parametre)
    : attache (*parametre.objet, [this] (float valeur) {
          actif = valeur > 0.5f;
          repaint();
      })
{
    actif = false;
    attache.sendInitialUpdate();
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

DruvinaEditor::Interrupteur::~Interrupteur() = default;

void DruvinaEditor::Interrupteur::mouseUp (const juce::MouseEvent& e)
{
    const auto position = e.position;
    if (position.x >= 0.0f && position.x < (float) getWidth() && position.y >= hautControle && position.y < basControle)
        attache.setValueAsCompleteGesture (actif ? 0.0f : 1.0f);
}

void DruvinaEditor::Interrupteur::paint (juce::Graphics& g)
{
    const auto& p = *paletteCourante;
    const float w = (float) getWidth();
    const float hauteurBande = basControle - hautControle;

    bremoni::theme::dessinerTitre (g, *this, "CLIP", hauteurTitre, 11.5f);

    g.setColour (estSurvole() ? p.surfaceSurvol : p.surface);
    g.fillRoundedRectangle (0.0f, hautControle, w, hauteurBande, coinControle);

    g.setColour (actif ? p.vert.withAlpha ((juce::uint8) 0xCC) : p.bordureControle);
    g.drawRoundedRectangle (0.5f, hautControle + 0.5f, juce::jmax (w - 1.0f, 0.0f), hauteurBande - 1.0f, coinControle, 1.0f);

    // Glow and thumb share the centre (20, 38).
    if (actif)
    {
        g.setColour (p.vert.withAlpha ((juce::uint8) 0x40));
        g.fillEllipse (11.0f, 29.0f, 18.0f, 18.0f);
    }
    g.setColour (actif ? p.vert : p.curseurEteint);
    g.fillEllipse (15.5f, 33.5f, 9.0f, 9.0f);

    g.setColour (actif ? p.texte : p.texteSecondaire);
    g.setFont (juce::Font (12.0f, juce::Font::bold));
    g.drawText (actif ? juce::String ("En service") : juce::String (juce::CharPointer_UTF8 ("\xc3\x89teint")),
                juce::Rectangle<float> (34.0f, hautControle, juce::jmax (w - 34.0f, 0.0f), hauteurBande), juce::Justification::centredLeft,
                true);

    g.setColour (actif ? p.texteVertClair.withAlpha ((juce::uint8) 0xE6) : p.texteDiscret);
    g.setFont (juce::Font (10.5f));
    g.drawText ("jamais au-dessus de 0 dBFS", juce::Rectangle<float> (0.0f, hautLegende, w, hauteurLegende), juce::Justification::centred,
                true);
}
