/*
 * Draws the editor background from a cached image built at the window's device-pixel size.
 * dessiner rebuilds that cache when it is missing or the size differs: it decodes the picture if
 * needed, fills the flat colour, scales the picture over the whole target, then draws each card's
 * shadow in window coordinates scaled to device pixels. Every call ends by stretching the cache
 * back to the window's logical size. changerOmbres drops the cache, so the next dessiner rebuilds
 * it even at the same size.
 */
#include "editor/FondEditeur.h"

#include <cmath>

FondEditeur::FondEditeur (const void* d, std::size_t t) : donnees (d), taille (t) {}

void FondEditeur::changerOmbres (std::vector<Ombre> nouvelles)
{
    ombres = std::move (nouvelles);
    // An invalid image fails the isValid test in dessiner, which forces a rebuild with the new
    // shadows.
    rendu = {};
}

void FondEditeur::dessiner (juce::Graphics& g, int largeur, int hauteur)
{
    // The scale is never below 1; an 800×500 window at scale 1.5 gives a 1200×750 cache.
    const float echelle = juce::jmax (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const int largeurPixels = juce::roundToInt ((float) largeur * echelle);
    const int hauteurPixels = juce::roundToInt ((float) hauteur * echelle);
    // A zero or negative size draws nothing and leaves the cache as it was.
    if (largeurPixels <= 0 || hauteurPixels <= 0)
        return;

    if (! rendu.isValid() || rendu.getWidth() != largeurPixels || rendu.getHeight() != hauteurPixels)
    {
        // Decoded at most once; a failed decode leaves photo null, so it is tried again at the
        // next rebuild.
        if (photo.isNull() && donnees != nullptr && taille > 0)
            photo = juce::ImageFileFormat::loadFrom (donnees, taille);

        rendu = juce::Image (juce::Image::RGB, largeurPixels, hauteurPixels, false);
        juce::Graphics gr (rendu);
        const juce::Rectangle<float> cible (0.0f, 0.0f, (float) largeurPixels, (float) hauteurPixels);
        // The scaled photo's edge can end inside the last column (its width times the scale
        // is not a whole number of pixels), where it is blended with what lies below: the
        // flat colour, never memory nobody wrote.
        gr.fillAll (juce::Colour (couleurSansImage));
        if (photo.isValid())
        {
            gr.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            // fillDestination keeps the picture's proportions and covers the whole target,
            // cropping whatever overflows.
            gr.drawImageTransformed (photo,
                                     juce::RectanglePlacement (juce::RectanglePlacement::fillDestination)
                                         .getTransformToFit (photo.getBounds().toFloat(), cible));
        }

        constexpr float alphaOmbre = 0.42f;
        constexpr int rayonOmbre = 20;
        const juce::DropShadow ombre (juce::Colours::black.withAlpha (alphaOmbre), rayonOmbre, { 0, 6 });
        // Shadow rectangles are in window pixels; this transform maps them onto the device pixels
        // of rendu, drawn over the picture.
        gr.addTransform (juce::AffineTransform::scale (echelle));
        for (const auto& o : ombres)
        {
            juce::Path forme;
            // The corner radius is capped at half the smaller side: a 30×20 card asking for 12
            // gets 10.
            forme.addRoundedRectangle (o.x, o.y, o.largeur, o.hauteur, juce::jmin (o.rayon, o.largeur / 2.0f, o.hauteur / 2.0f));
            ombre.drawForPath (gr, forme);
        }
    }

    // At scale 1.5 the 1200×750 cache fills the 800×500 window one device pixel per cache pixel.
    g.drawImage (rendu, juce::Rectangle<float> (0.0f, 0.0f, (float) largeur, (float) hauteur), juce::RectanglePlacement::stretchToFit);
}
