#pragma once

#include "editor/BandeServeur.h"
#include "editor/DruvinaEditor.h"

struct HistoriqueEcran;

// The scrolling waveform card and its gain lane. Newest column at the right edge,
// one display column (2.5 ms) per pixel: grey where the output matches the input,
// green where the transient gain made it louder, violet where it made it softer.
// Message thread only; reads the processor's history through its atomics.
class DruvinaEditor::Ecran : public juce::Component, public juce::SettableTooltipClient
{
public:
    // What one pass over the visible columns collects: the five kinds of
    // rectangles, filled later each as one list, and the values behind the
    // readouts and the hint.
    struct Trace
    {
        juce::RectangleList<float> gris, violet, vert, barresRenforce, barresCreuse;
        float renforceMaxDb = 0.0f; // highest boost over the newest columns, dB
        float creuseMinDb = 0.0f;   // lowest cut over the newest columns, dB
        float entreeMax = 0.0f;     // highest input level of every drawn column, linear
    };

    explicit Ecran (FaceEditeur& p);
    ~Ecran() override;

    void paint (juce::Graphics& g) override;

    // The column pass for a screen of the given size (pixels), on the history as it is now.
    static Trace parcourirColonnes (const HistoriqueEcran& historique, float largeur, float hauteur);

    // The readout texts: "+3,5 dB" / "−2,0 dB" beyond ±0.05 dB, "0,0 dB" otherwise.
    static juce::String texteRenforce (float renforceMaxDb);
    static juce::String texteCreuse (float creuseMinDb);

    // The editor's timer, when colonnesEcrites moved to N: asks for a repaint of
    // what the frame of N changes from the frame asked for last, and only that.
    void montrer (int N);
    // What montrer repaints: the parts of the card where the frame of N can differ
    // from the frame of colonnesVues (the whole card at the first frame); N becomes colonnesVues.
    juce::RectangleList<int> zonesARepeindre (int N);

    int colonnesVues = -1;    // colonnesEcrites when the editor last asked for a repaint
    int framesParServeur = 0; // frames whose scrolling rows the X server copied (montrer), for the tests

private:
    // The values behind the readouts and the hint, without the rectangles, the
    // highest level of every drawn column (how far the waveform reaches) and the
    // largest gain of either sign among them, dB (how far the gain bars can reach).
    struct Lectures
    {
        float renforceMaxDb = 0.0f, creuseMinDb = 0.0f, entreeMax = 0.0f, niveauMax = 0.0f, gainMaxDb = 0.0f;
    };
    static Lectures lire (const HistoriqueEcran& historique, int n, int N);
    // What paint draws: the counter the timer last saw, the live one before any tick.
    int colonnesAPeindre() const;
    static void parcourir (const HistoriqueEcran& historique, float largeur, float hauteur, int N, int jDebut, Trace& trace);

    // Everything but the columns and the texts that change, at a whole number of
    // device pixels per pixel; the columns scroll inside a picture of their own.
    void preparerImages (int echelle);
    // The rows of zones that only show the band's columns, through the X server
    // (BandeServeur) rather than a repaint: what it drew is taken out of zones.
    void montrerParLeServeur (int N, juce::RectangleList<int>& zones);
    void mettreAJourColonnes (int N);
    void peindreDirectement (juce::Graphics& g);
    // What the editor paints behind the card's rounded corners.
    void peindreDerriere (juce::Graphics& g);
    void peindreTextes (juce::Graphics& g, const Lectures& lectures);

    FaceEditeur& processeur;
    juce::Image fond;      // card, grid, scale labels, legend; ARGB, device pixels of the whole screen
    juce::Image colonnes;  // the plot band over its background; RGB, device pixels
    int echelleImages = 0; // device pixels per pixel of both pictures, 0: none yet
    juce::Rectangle<int> tailleImages;
    const void* paletteImages = nullptr;
    int colonnesDessinees = -1; // colonnesEcrites that the picture of the columns shows, −1: none
    Lectures lecturesVues;      // of colonnesVues
    BandeServeur bandeServeur;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Ecran)
};
