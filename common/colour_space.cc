// colour_space.cc - CSS Color 4's colour spaces to sRGB; see colour_space.h.
//
// Where the matrices come from (CSS Color Module Level 4,
// https://www.w3.org/TR/css-color-4/, "Sample code for color conversions"):
//  - Linear sRGB to CIE XYZ (D65) is derived here, at compile time, as CSS
//    derives it: from the sRGB primaries' chromaticities, red (0.64, 0.33),
//    green (0.30, 0.60), blue (0.15, 0.06), and the D65 white (0.3127,
//    0.3290). Each primary's column is its XYZ at Y = 1, (x/y, 1, (1-x-y)/y),
//    scaled so that the three sum to the white's XYZ; XYZ to linear sRGB is
//    the inverse. (CSS prints the same matrices as exact fractions.)
//  - D50 to D65, for lab() and lch(), is the Bradford chromatic adaptation:
//    M_A⁻¹ · diag(M_A·W65 / M_A·W50) · M_A, with the Bradford cone matrix
//    M_A and the whites' XYZ from their chromaticities, D50 (0.3457, 0.3585)
//    and D65 (0.3127, 0.3290), as CSS takes them; derived here too.
//  - Lab to XYZ uses CSS's exact constants ε = 216/24389 and κ = 24389/27.
//  - OKLab's two matrices are CSS's own, copied from its sample code: OKLab
//    to LMS (the inverse of Björn Ottosson's M2, read as the float32
//    numbers he published) and LMS to XYZ (the inverse of his M1, with the
//    gains that map the D65 white to LMS (1, 1, 1) exactly). They are
//    constants because their source is a fit, not a derivation.
#include "colour_space.h"

#include <cmath>
#include <numbers>

namespace tintab {
namespace {

struct Vector {
  double x, y, z;
};

struct Matrix {
  double m[3][3];
};

constexpr Vector operator*(const Matrix& a, const Vector& v) {
  return {a.m[0][0] * v.x + a.m[0][1] * v.y + a.m[0][2] * v.z, a.m[1][0] * v.x + a.m[1][1] * v.y + a.m[1][2] * v.z,
          a.m[2][0] * v.x + a.m[2][1] * v.y + a.m[2][2] * v.z};
}

constexpr Matrix operator*(const Matrix& a, const Matrix& b) {
  Matrix p{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) p.m[i][j] += a.m[i][k] * b.m[k][j];
  return p;
}

// The inverse, by cofactors over the determinant.
constexpr Matrix inverse(const Matrix& a) {
  const auto& m = a.m;
  const double c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
  const double c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
  const double c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
  const double det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
  return {{{c00 / det, (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det, (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det},
           {c01 / det, (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det, (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det},
           {c02 / det, (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det, (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det}}};
}

// XYZ at Y = 1 of the chromaticity (x, y).
constexpr Vector xyz_of(double x, double y) { return {x / y, 1.0, (1.0 - x - y) / y}; }

constexpr Vector kD65 = xyz_of(0.3127, 0.3290);
constexpr Vector kD50 = xyz_of(0.3457, 0.3585);

constexpr Matrix linear_srgb_to_xyz() {
  const Vector r = xyz_of(0.64, 0.33), g = xyz_of(0.30, 0.60), b = xyz_of(0.15, 0.06);
  const Matrix primaries{{{r.x, g.x, b.x}, {r.y, g.y, b.y}, {r.z, g.z, b.z}}};
  const Vector s = inverse(primaries) * kD65;
  return primaries * Matrix{{{s.x, 0, 0}, {0, s.y, 0}, {0, 0, s.z}}};
}

constexpr Matrix bradford_d50_to_d65() {
  const Matrix cone{{{0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}}};
  const Vector to = cone * kD65, from = cone * kD50;
  return inverse(cone) * Matrix{{{to.x / from.x, 0, 0}, {0, to.y / from.y, 0}, {0, 0, to.z / from.z}}} * cone;
}

constexpr Matrix kXyzToLinearSrgb = inverse(linear_srgb_to_xyz());
constexpr Matrix kD50ToLinearSrgb = kXyzToLinearSrgb * bradford_d50_to_d65();

constexpr Matrix kOklabToLms{{{1.0000000000000000, 0.3963377773761749, 0.2158037573099136},
                              {1.0000000000000000, -0.1055613458156586, -0.0638541728258133},
                              {1.0000000000000000, -0.0894841775298119, -1.2914855480194092}}};
constexpr Matrix kLmsToXyz{{{1.2268798758459243, -0.5578149944602171, 0.2813910456659647},
                            {-0.0405757452148008, 1.1122868032803170, -0.0717110580655164},
                            {-0.0763729366746601, -0.4214933324022432, 1.5869240198367816}}};
constexpr Matrix kLmsToLinearSrgb = kXyzToLinearSrgb * kLmsToXyz;

// The sRGB transfer function, extended to negative values by symmetry as
// CSS extends it.
double gamma_encoded(double linear) {
  const double magnitude = std::fabs(linear);
  const double encoded = magnitude > 0.0031308 ? 1.055 * std::pow(magnitude, 1.0 / 2.4) - 0.055 : 12.92 * magnitude;
  return std::copysign(encoded, linear);
}

Srgb encoded(const Vector& linear) { return {gamma_encoded(linear.x), gamma_encoded(linear.y), gamma_encoded(linear.z)}; }

double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

}  // namespace

Srgb srgb_from_hsl(double hue, double saturation, double lightness) {
  hue = std::fmod(hue, 360.0);
  if (hue < 0) hue += 360.0;
  const double a = saturation * std::fmin(lightness, 1.0 - lightness);
  const auto f = [&](double n) {
    const double k = std::fmod(n + hue / 30.0, 12.0);
    return lightness - a * std::fmax(-1.0, std::fmin(std::fmin(k - 3.0, 9.0 - k), 1.0));
  };
  return {f(0), f(8), f(4)};
}

Srgb srgb_from_hwb(double hue, double whiteness, double blackness) {
  if (whiteness + blackness >= 1.0) {
    const double grey = whiteness / (whiteness + blackness);
    return {grey, grey, grey};
  }
  const Srgb pure = srgb_from_hsl(hue, 1.0, 0.5);
  const double scale = 1.0 - whiteness - blackness;
  return {pure.red * scale + whiteness, pure.green * scale + whiteness, pure.blue * scale + whiteness};
}

Srgb srgb_from_lab(double lightness, double a, double b) {
  constexpr double kappa = 24389.0 / 27.0, epsilon = 216.0 / 24389.0;
  const double f1 = (lightness + 16.0) / 116.0, f0 = a / 500.0 + f1, f2 = f1 - b / 200.0;
  const auto cube_or_line = [&](double f) { return f * f * f > epsilon ? f * f * f : (116.0 * f - 16.0) / kappa; };
  const double y = lightness > kappa * epsilon ? f1 * f1 * f1 : lightness / kappa;
  const Vector xyz{cube_or_line(f0) * kD50.x, y * kD50.y, cube_or_line(f2) * kD50.z};
  return encoded(kD50ToLinearSrgb * xyz);
}

Srgb srgb_from_lch(double lightness, double chroma, double hue) {
  return srgb_from_lab(lightness, chroma * std::cos(radians(hue)), chroma * std::sin(radians(hue)));
}

Srgb srgb_from_oklab(double lightness, double a, double b) {
  const Vector lms = kOklabToLms * Vector{lightness, a, b};
  return encoded(kLmsToLinearSrgb * Vector{lms.x * lms.x * lms.x, lms.y * lms.y * lms.y, lms.z * lms.z * lms.z});
}

Srgb srgb_from_oklch(double lightness, double chroma, double hue) {
  return srgb_from_oklab(lightness, chroma * std::cos(radians(hue)), chroma * std::sin(radians(hue)));
}

}  // namespace tintab
