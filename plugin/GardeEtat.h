#pragma once

#include <cstddef>

// What a host hands us as a saved state is checked here before any of JUCE's
// readers sees it: the XML parser, the ValueTree reader and the VST3 wrapper's
// trailer all recurse without a depth limit and trust the counts and sizes they
// find. Each check walks the bytes once, with no allocation and no recursion,
// exactly as far as the reader it guards would read, and refuses what that
// reader could not take in bounded time, memory and stack.
namespace bremoni::etat
{
// Bounds with a wide margin over anything Druvina writes: its XML state is under
// 1 KB, two levels deep, eight elements; the wrapper's trailer is a few dozen bytes.
inline constexpr size_t tailleMaxEtat = 1u << 20; // bytes of one state
inline constexpr int profondeurMaxXml = 16;       // nested elements
inline constexpr int elementsMaxXml = 1024;
inline constexpr size_t tailleMaxDonneesPrivees = 1u << 16; // bytes of the wrapper's trailer
inline constexpr int profondeurMaxArbre = 16;               // nested trees and arrays in it

// Well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF), which
// is all JUCE's text classes may be given: they step through UTF-8 by the length a
// lead byte announces, without looking at what follows, and a malformed sequence
// walks them past the end of the text.
bool utf8Valide (const void* texte, size_t taille) noexcept;

// XML text as JUCE's XmlDocument reads it: refused when it is not well-formed
// UTF-8 (JUCE's text iterators would run past its end), nests deeper than
// profondeurMaxXml, holds more than elementsMaxXml elements, or has a tag the
// parser would misread (a DOCTYPE, a stray character inside a tag, an
// unterminated quote, comment or CDATA, a reference other than the five named
// entities and character numbers), or a number attribute whose exponent would
// overflow JUCE's number reader. Reads up to the first zero byte.
bool xmlAcceptable (const char* texte, size_t taille) noexcept;

// The block written by AudioProcessor::copyXmlToBinary: magic number, length,
// then XML text that xmlAcceptable takes.
bool blocXmlAcceptable (const void* donnees, size_t taille) noexcept;

// A ValueTree in JUCE's binary form (ValueTree::readFromData): every count and
// size within the bytes that remain, no deeper than profondeurMaxArbre.
bool arbreBinaireAcceptable (const void* donnees, size_t taille) noexcept;

// Text for MemoryBlock::fromBase64Encoding, which allocates the size written before
// its '.' as it stands: plain digits, no more bytes than the characters after the
// '.' can carry (6 bits each), at most tailleMax, and ASCII throughout.
bool base64Acceptable (const char* texte, size_t taille, size_t tailleMax) noexcept;

// A whole state as the VST3 wrapper receives it from the host: the plug-in's own
// block, then optionally the wrapper's trailer (a zero, a ValueTree, its size,
// "JUCEPrivateData"). Refused when the trailer's size does not fit in front of it
// or its tree is not acceptable; the plug-in's block is left to the plug-in.
bool etatHoteAcceptable (const void* donnees, size_t taille) noexcept;
} // namespace bremoni::etat
