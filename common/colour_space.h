// colour_space.h - the CSS colour spaces that --near takes, converted to
// gamma-encoded sRGB as CSS Color Module Level 4 defines each one
// (https://www.w3.org/TR/css-color-4/, its sections on hsl(), hwb(), lab(),
// lch(), oklab() and oklch() and its sample code for colour conversions).
// Pure: no I/O.
//
// Each function returns the sRGB channels unclipped: a colour inside the
// sRGB gamut has each one from 0 to 1, and one outside has some channel
// below 0 or above 1, which the caller decides about.
#ifndef TINTAB_COLOUR_SPACE_H
#define TINTAB_COLOUR_SPACE_H

namespace tintab {

// Gamma-encoded sRGB, 0 to 1 in the gamut.
struct Srgb {
  double red;
  double green;
  double blue;
};

// Hue in degrees (any value, taken modulo 360); saturation, lightness,
// whiteness and blackness from 0 to 1.
Srgb srgb_from_hsl(double hue, double saturation, double lightness);
Srgb srgb_from_hwb(double hue, double whiteness, double blackness);

// CIE Lab and its polar form, relative to the D50 white, as CSS's lab() and
// lch() are: L from 0 to 100, chroma 0 up, hue in degrees.
Srgb srgb_from_lab(double lightness, double a, double b);
Srgb srgb_from_lch(double lightness, double chroma, double hue);

// OKLab and OKLCh, relative to D65: L from 0 to 1, chroma 0 up, hue in degrees.
Srgb srgb_from_oklab(double lightness, double a, double b);
Srgb srgb_from_oklch(double lightness, double chroma, double hue);

}  // namespace tintab

#endif  // TINTAB_COLOUR_SPACE_H
