// colour_difference.h - how different two colours look: 8-bit sRGB to CIELAB
// (D65 white) and the CIEDE2000 colour difference. Pure arithmetic, no I/O.
#ifndef TINTAB_COLOUR_DIFFERENCE_H
#define TINTAB_COLOUR_DIFFERENCE_H

namespace tintab {

// A colour in CIELAB: lightness L* (0 to 100) and the opponent axes a*, b*.
struct Lab {
  double L;
  double a;
  double b;
};

// Converts 8-bit sRGB intensities (each 0 to 255) to CIELAB with a D65
// white: the sRGB transfer curve of IEC 61966-2-1 is decoded, the linear
// values go through the sRGB-to-XYZ matrix, and XYZ to L*a*b* with the CIE
// constants e = 216/24389 and k = 24389/27. The matrix and the white point
// are derived in double precision from the sRGB primaries and the D65
// chromaticity, not taken from a rounded table. White is (100, 0, 0).
Lab srgb8_to_lab(int r, int g, int b);

// The numbers srgb8_to_lab() converts with: the decoded transfer curve for
// each intensity 0 to 255, the sRGB-to-XYZ matrix and the white point. For
// code elsewhere that must convert exactly as it does (the HTML chart's
// script).
struct SrgbToLabConstants {
  double linear[256];
  double matrix[3][3];
  double white[3];
};
SrgbToLabConstants srgb_to_lab_constants();

// The CIEDE2000 difference between two colours, with kL = kC = kH = 1.
// Symmetric; 0 for equal colours; about 1 for a just noticeable difference.
double ciede2000(const Lab& x, const Lab& y);
// The same, to the bit, with `chroma_x` and `chroma_y` as hypot(a, b) of
// each, worked out by the caller once per colour.
double ciede2000(const Lab& x, double chroma_x, const Lab& y, double chroma_y);

// CIEDE2000's lightness weight S_L at the mean lightness of two colours.
// It is least (1) at 50 and grows both ways, to about 1.75 at 0 and 100.
double ciede2000_lightness_weight(double mean_lightness);

// CIEDE2000's hue rotation weight T at the mean hue (degrees) of two
// colours, the factor of the mean chroma in S_H.
double ciede2000_hue_weight(double mean_hue);

// A lower bound of ciede2000(x, y) from the lightness term alone,
// |L2 - L1| / S_L: the rest of the formula can only add to it. Cheap, for
// skipping far colours.
double ciede2000_lightness_bound(const Lab& x, const Lab& y);

// A lower bound of ciede2000(x, y) that also counts the distance in a*b*,
// with no trigonometry: for skipping colours whose lightness is near but
// whose hue or chroma is not. `chroma_x` and `chroma_y` are hypot(a, b) of
// each, worked out by the caller once per colour.
double ciede2000_lower_bound(const Lab& x, double chroma_x, const Lab& y, double chroma_y);

}  // namespace tintab

#endif  // TINTAB_COLOUR_DIFFERENCE_H
