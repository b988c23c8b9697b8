// colour_difference.cc - sRGB to CIELAB and CIEDE2000; see colour_difference.h.
//
// CIEDE2000 follows the implementation notes of Sharma, Wu and Dalal (2005),
// including their hue cases: the mean hue and the hue difference across
// 0/360 degrees, and a hue of zero weight where a chroma is zero.
// Benchmark any change: nearest-colour queries call ciede2000 in a loop.
#include "colour_difference.h"

#include <array>
#include <cmath>
#include <numbers>

namespace tintab {
namespace {

constexpr double kEpsilon = 216.0 / 24389.0;
constexpr double kKappa = 24389.0 / 27.0;

// The sRGB-to-XYZ matrix and the white point, derived from the primaries'
// and D65's xy chromaticities: the columns are the primaries' XYZ (Y = 1),
// scaled so that linear (1, 1, 1) maps to the white.
struct Conversion {
  double m[3][3];
  double white[3];
  std::array<double, 256> linear;  // the decoded transfer curve for 0..255
};

Conversion make_conversion() {
  const double xy[3][2] = {{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}};
  const double wx = 0.3127, wy = 0.3290;
  Conversion c{};
  c.white[0] = wx / wy;
  c.white[1] = 1.0;
  c.white[2] = (1.0 - wx - wy) / wy;
  double p[3][3];
  for (int j = 0; j < 3; ++j) {
    p[0][j] = xy[j][0] / xy[j][1];
    p[1][j] = 1.0;
    p[2][j] = (1.0 - xy[j][0] - xy[j][1]) / xy[j][1];
  }
  // Solve p * s = white by Cramer's rule.
  const auto det3 = [](const double a[3][3]) {
    return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  };
  const double d = det3(p);
  double s[3];
  for (int j = 0; j < 3; ++j) {
    double q[3][3];
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k) q[r][k] = k == j ? c.white[r] : p[r][k];
    s[j] = det3(q) / d;
  }
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) c.m[r][k] = p[r][k] * s[k];
  for (int i = 0; i < 256; ++i) {
    const double v = i / 255.0;
    c.linear[i] = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  }
  return c;
}

const Conversion& conversion() {
  static const Conversion c = make_conversion();
  return c;
}

double lab_f(double t) { return t > kEpsilon ? std::cbrt(t) : (kKappa * t + 16.0) / 116.0; }

constexpr double kDegrees = 180.0 / std::numbers::pi;
constexpr double kRadians = std::numbers::pi / 180.0;
constexpr double k25To7 = 6103515625.0;  // 25^7

double pow7(double x) {
  const double x2 = x * x;
  return x2 * x2 * x2 * x;
}

// The hue angle in degrees, 0 to 360, of (a, b); 0 where both are 0.
double hue_degrees(double a, double b) {
  if (a == 0.0 && b == 0.0) return 0.0;
  const double h = std::atan2(b, a) * kDegrees;
  return h < 0.0 ? h + 360.0 : h;
}

}  // namespace

double ciede2000_lightness_weight(double mean_lightness) {
  const double d2 = (mean_lightness - 50.0) * (mean_lightness - 50.0);
  return 1.0 + 0.015 * d2 / std::sqrt(20.0 + d2);
}

double ciede2000_hue_weight(double mean_hue) {
  return 1.0 - 0.17 * std::cos((mean_hue - 30.0) * kRadians) + 0.24 * std::cos(2.0 * mean_hue * kRadians) +
         0.32 * std::cos((3.0 * mean_hue + 6.0) * kRadians) - 0.20 * std::cos((4.0 * mean_hue - 63.0) * kRadians);
}

SrgbToLabConstants srgb_to_lab_constants() {
  const Conversion& c = conversion();
  SrgbToLabConstants out{};
  for (int i = 0; i < 256; ++i) out.linear[i] = c.linear[static_cast<std::size_t>(i)];
  for (int r = 0; r < 3; ++r) {
    for (int k = 0; k < 3; ++k) out.matrix[r][k] = c.m[r][k];
    out.white[r] = c.white[r];
  }
  return out;
}

Lab srgb8_to_lab(int r, int g, int b) {
  const Conversion& c = conversion();
  const double rgb[3] = {c.linear[r & 255], c.linear[g & 255], c.linear[b & 255]};
  double f[3];
  for (int i = 0; i < 3; ++i) {
    const double v = c.m[i][0] * rgb[0] + c.m[i][1] * rgb[1] + c.m[i][2] * rgb[2];
    f[i] = lab_f(v / c.white[i]);
  }
  return {116.0 * f[1] - 16.0, 500.0 * (f[0] - f[1]), 200.0 * (f[1] - f[2])};
}

double ciede2000(const Lab& x, const Lab& y) { return ciede2000(x, std::hypot(x.a, x.b), y, std::hypot(y.a, y.b)); }

double ciede2000(const Lab& x, double c1, const Lab& y, double c2) {
  const double mean_c7 = pow7((c1 + c2) / 2.0);
  const double g = 0.5 * (1.0 - std::sqrt(mean_c7 / (mean_c7 + k25To7)));
  const double a1 = (1.0 + g) * x.a, a2 = (1.0 + g) * y.a;
  const double cp1 = std::hypot(a1, x.b), cp2 = std::hypot(a2, y.b);
  const double hp1 = hue_degrees(a1, x.b), hp2 = hue_degrees(a2, y.b);

  const double dl = y.L - x.L;
  const double dc = cp2 - cp1;
  const double chroma_product = cp1 * cp2;
  double dh = 0.0;  // the hue has no weight where a chroma is zero
  if (chroma_product != 0.0) {
    dh = hp2 - hp1;
    if (dh > 180.0) dh -= 360.0;
    else if (dh < -180.0) dh += 360.0;
  }
  const double dH = 2.0 * std::sqrt(chroma_product) * std::sin(dh * kRadians / 2.0);

  const double mean_l = (x.L + y.L) / 2.0;
  const double mean_cp = (cp1 + cp2) / 2.0;
  double mean_h = hp1 + hp2;
  if (chroma_product != 0.0) {
    if (std::fabs(hp1 - hp2) <= 180.0) mean_h /= 2.0;
    else if (mean_h < 360.0) mean_h = (mean_h + 360.0) / 2.0;
    else mean_h = (mean_h - 360.0) / 2.0;
  }
  const double t = ciede2000_hue_weight(mean_h);
  const double dtheta = 30.0 * std::exp(-((mean_h - 275.0) / 25.0) * ((mean_h - 275.0) / 25.0));
  const double mean_cp7 = pow7(mean_cp);
  const double rc = 2.0 * std::sqrt(mean_cp7 / (mean_cp7 + k25To7));
  const double sl = ciede2000_lightness_weight(mean_l);
  const double sc = 1.0 + 0.045 * mean_cp;
  const double sh = 1.0 + 0.015 * mean_cp * t;
  const double rt = -std::sin(2.0 * dtheta * kRadians) * rc;

  const double lt = dl / sl, ct = dc / sc, ht = dH / sh;
  return std::sqrt(lt * lt + ct * ct + ht * ht + rt * ct * ht);
}

// The chroma and hue terms add ct^2 + ht^2 + rt*ct*ht, and |rt| <= 2 (rc is
// at most 2), so they add at least (|ct| - |ht|)^2 >= 0.
double ciede2000_lightness_bound(const Lab& x, const Lab& y) {
  return std::fabs(y.L - x.L) / ciede2000_lightness_weight((x.L + y.L) / 2.0);
}

// Where ct and ht are the chroma and hue terms, the formula adds
// ct^2 + ht^2 + rt*ct*ht. Since |rt| <= rc * sin(60 degrees) <= sqrt(3)
// (the rotation angle is at most 30 degrees), that is at least
// (1 - sqrt(3)/2) (ct^2 + ht^2). S_H <= S_C (T < 3), so ct^2 + ht^2 is at
// least (dC'^2 + dH'^2) / S_C^2, and dC'^2 + dH'^2 is the squared distance
// of (a', b), at least da^2 + db^2 since a' = (1 + G) a with G >= 0.
// Lastly C' <= 1.5 C (G <= 0.5), so S_C <= 1 + 0.0675 * mean C.
double ciede2000_lower_bound(const Lab& x, double chroma_x, const Lab& y, double chroma_y) {
  constexpr double kLeastRotation = 1.0 - 0.8660254037844387;  // 1 - sqrt(3)/2, rounded down below
  const double lightness = ciede2000_lightness_bound(x, y);
  const double sc = 1.0 + 0.0675 * (chroma_x + chroma_y) / 2.0;
  const double da = y.a - x.a, db = y.b - x.b;
  return std::sqrt(lightness * lightness + (kLeastRotation - 1e-12) * (da * da + db * db) / (sc * sc));
}

}  // namespace tintab
