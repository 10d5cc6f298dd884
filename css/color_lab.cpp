// lab(), lch(), oklab() and oklch() (CSS Color 4 § 9), converted to sRGB bytes.
#include "color_internal.h"
#include "values_internal.h"

#include <glib.h>

#include <algorithm>
#include <cmath>

namespace qb::css {

namespace {

// Holds either CIE Lab, with l on a 0 to 100 scale, or OKLab, with l from 0 to 1. Nothing in the
// value says which, so it must go to the matching converter.
struct Lab {
    double l, a, b;
};

struct Linear {
    double r, g, b;
};

// CIE Lab (D50 white) to linear sRGB, through XYZ and the Bradford D50->D65 step.
Linear lab_to_linear_srgb(Lab lab)
{
    const double epsilon = 0.008856451679, kappa = 903.2962963;
    double fy, yr;
    if (lab.l > 100) {
        fy = 1;
        yr = 1;
    } else {
        // Lightness 0 gives fy = 16/116, whose cube is below epsilon, so the linear branch yields
        // (16 - 16) / kappa = 0, plain black.
        fy = (16 + std::max(lab.l, 0.0)) / 116;
        yr = fy * fy * fy > epsilon ? fy * fy * fy : (116 * fy - 16) / kappa;
    }
    double fx = lab.a / 500 + fy;
    double fz = fy - lab.b / 200;
    double xr = fx * fx * fx > epsilon ? fx * fx * fx : (116 * fx - 16) / kappa;
    double zr = fz * fz * fz > epsilon ? fz * fz * fz : (116 * fz - 16) / kappa;
    double x = xr * 0.96422, y = yr, z = zr * 0.82521;
    double x65 = 0.9555766 * x - 0.0230393 * y + 0.0631636 * z;
    double y65 = -0.0282895 * x + 1.0099416 * y + 0.0210077 * z;
    double z65 = 0.0122982 * x - 0.020483 * y + 1.3299098 * z;
    return {3.2404542 * x65 - 1.5371385 * y65 - 0.4985314 * z65,
            -0.969266 * x65 + 1.8760108 * y65 + 0.041556 * z65,
            0.0556434 * x65 - 0.2040259 * y65 + 1.0572252 * z65};
}

// The published OKLab transform to linear sRGB.
Linear oklab_to_linear_srgb(Lab lab)
{
    double L = std::clamp(lab.l, 0.0, 1.0);
    // Cube roots of the cone responses; with a and b at 0 all three equal L, which ends as a grey.
    double l = L + 0.3963377774 * lab.a + 0.2158037573 * lab.b;
    double m = L - 0.1055613458 * lab.a - 0.0638541728 * lab.b;
    double s = L - 0.0894841775 * lab.a - 1.291485548 * lab.b;
    l = l * l * l;
    m = m * m * m;
    s = s * s * s;
    return {4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
            -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
            -0.0041960863 * l - 0.7034186147 * m + 1.707614701 * s};
}

uint8_t srgb_byte(double v)
{
    // Out-of-gamut colours arrive below 0 or above 1. Negatives take the linear branch, because
    // pow would return NaN for them, and the byte rule clamps afterwards. For example, 0.25
    // encodes to about 0.537 and becomes 137.
    double encoded = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 0.4166666666666667) - 0.055;
    return byte_from_unit(encoded);
}

struct LabFlavour {
    std::string_view prefix;
    bool ok;            // OKLab scales rather than CIE Lab
    bool polar;         // lch()/oklch(): chroma and hue
};

constexpr LabFlavour kFlavours[] = {
    {"lch(", false, true}, {"lab(", false, false}, {"oklch(", true, true}, {"oklab(", true, false}};

Lab lab_from_components(const ColorComponents &c, const LabFlavour &f)
{
    double axis_percent = f.ok ? 0.004 : 1.25;
    Lab lab;
    lab.l = c.value[0];
    // Only OKLab needs rescaling: 50% becomes 0.5 there, while in CIE Lab 50% already means 50.
    if (f.ok && c.percent[0])
        lab.l /= 100;
    double second = c.percent[1] ? c.value[1] * axis_percent : c.value[1];
    if (!f.polar) {
        lab.a = second;
        lab.b = c.percent[2] ? c.value[2] * axis_percent : c.value[2];
        return lab;
    }
    // A negative chroma would turn the colour to the opposite hue, so it becomes 0, a grey.
    double chroma = std::max(second, 0.0);
    double hue = c.value[2] * G_PI / 180;
    lab.a = chroma * std::cos(hue);
    lab.b = chroma * std::sin(hue);
    return lab;
}

} // namespace

bool parse_lab_notation(std::string_view text, Rgba &out)
{
    // These notations separate components by whitespace, so a comma anywhere rejects the text.
    if (text.find(',') != std::string_view::npos)
        return false;
    for (const LabFlavour &f : kFlavours) {
        // The prefix includes the "(" and must match at the start, so "oklab(" cannot be taken for
        // "lab(" and the table order is free.
        if (!starts_with_ci(text, f.prefix))
            continue;
        ColorComponents c;
        ComponentRules rules{f.polar ? 2 : -1, 0};
        if (!read_color_components(text.data() + f.prefix.size(), text.data() + text.size(), rules,
                                   c))
            return false;
        Lab lab = lab_from_components(c, f);
        Linear rgb = f.ok ? oklab_to_linear_srgb(lab) : lab_to_linear_srgb(lab);
        out.r = srgb_byte(rgb.r);
        out.g = srgb_byte(rgb.g);
        out.b = srgb_byte(rgb.b);
        // Without a fourth component out.a keeps the caller's value, 255 in a fresh Rgba. An alpha
        // of 50% becomes 0.5 and then 128.
        if (c.count == 4) {
            double alpha = c.percent[3] ? c.value[3] / 100 : c.value[3];
            out.a = alpha > 1 ? 255 : byte_from_unit(std::max(alpha, 0.0));
        }
        return true;
    }
    return false;
}

} // namespace qb::css
