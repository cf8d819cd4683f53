#pragma once

// Vertical layout shared by the selector and the switch (pixels, 72 high).
namespace bremoni::theme::bandes
{
constexpr int hauteurTitre = 16;
constexpr float hautControle = 22.0f, basControle = 54.0f; // control band [22, 54)
constexpr float hautLegende = 58.0f, hauteurLegende = 13.0f;
constexpr float coinControle = 7.0f;
} // namespace bremoni::theme::bandes
