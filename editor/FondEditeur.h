#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>
#include <vector>

// The editor's background: the embedded picture scaled to the window with the
// drop shadows of the cards, rendered once at the window's physical pixel size
// and reused until the size, the scale or the shadows change. Message thread.
class FondEditeur
{
public:
    struct Ombre
    {
        float x = 0.0f, y = 0.0f, largeur = 0.0f, hauteur = 0.0f, rayon = 0.0f; // rayon: corner radius
    };

    // donnees may be null or unreadable: the background is then a flat colour.
    FondEditeur (const void* donnees, std::size_t taille);

    void changerOmbres (std::vector<Ombre> nouvelles);
    void dessiner (juce::Graphics& g, int largeur, int hauteur);

    static constexpr juce::uint32 couleurSansImage = 0xFF1A1A22;

private:
    const void* donnees;
    std::size_t taille;
    juce::Image photo;
    juce::Image rendu;
    std::vector<Ombre> ombres;
};
