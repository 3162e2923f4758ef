// make-samples [DIR]: writes the two sample pictures the programs work on
// into DIR (default: the working directory):
//   "globe.tga"  24-bit 256 x 256: a shaded globe with continents, ice caps
//                and a grid, a crescent moon and stars on a dark sky;
//   "alpha.tga"  32-bit 256 x 256: a soft-edged colour disc, a hard-edged
//                opaque checkerboard, a translucent ring and an alpha ramp on
//                a fully transparent background.
// The output is the same on every run: stars come from a fixed-seed
// generator, the continents from fixed-seed value noise.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tga/Tga.h"

namespace {

constexpr int SIDE = 256;
constexpr double PI = 3.14159265358979323846;

struct Color {
    double r = 0, g = 0, b = 0, a = 1;
};

Color Rgb(double r, double g, double b, double a = 1) { return Color{r / 255, g / 255, b / 255, a}; }

Color Mix(const Color& x, const Color& y, double t)
{
    return Color{x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
}

Color Scale(const Color& c, double k) { return Color{c.r * k, c.g * k, c.b * k, c.a}; }

// Straight-alpha "over": top drawn with coverage top.a onto bottom.
Color Over(const Color& top, const Color& bottom)
{
    const double a = top.a + bottom.a * (1 - top.a);
    if (a <= 0) return Color{0, 0, 0, 0};
    const double k = bottom.a * (1 - top.a);
    return Color{(top.r * top.a + bottom.r * k) / a, (top.g * top.a + bottom.g * k) / a,
                 (top.b * top.a + bottom.b * k) / a, a};
}

double Clamp01(double v) { return std::min(1.0, std::max(0.0, v)); }

double SmoothStep(double edge0, double edge1, double v)
{
    const double t = Clamp01((v - edge0) / (edge1 - edge0));
    return t * t * (3 - 2 * t);
}

unsigned char ToByte(double v) { return static_cast<unsigned char>(std::lround(Clamp01(v) * 255)); }

// A picture drawn with row 0 at the top; stored bottom row first, as the
// TGA files of this system are.
class Canvas {
public:
    explicit Canvas(int bytesPerPixel)
        : bytesPerPixel(bytesPerPixel), pixels(static_cast<std::size_t>(SIDE) * SIDE * bytesPerPixel)
    {
    }

    void Set(int x, int y, const Color& c)
    {
        unsigned char* p = &pixels[(static_cast<std::size_t>(SIDE - 1 - y) * SIDE + x) * bytesPerPixel];
        p[0] = ToByte(c.b);
        p[1] = ToByte(c.g);
        p[2] = ToByte(c.r);
        if (bytesPerPixel == 4) p[3] = ToByte(c.a);
    }

    bool Save(const std::string& path) const
    {
        std::string reason;
        if (Tga::WriteFile(path.c_str(), pixels.data(), SIDE, SIDE, bytesPerPixel, reason)) return true;
        std::fprintf(stderr, "make-samples: %s: %s\n", path.c_str(), reason.c_str());
        return false;
    }

private:
    int bytesPerPixel;
    std::vector<unsigned char> pixels;
};

// Fixed-seed pseudo-random numbers (64-bit linear congruential generator).
class Random {
public:
    explicit Random(std::uint64_t seed) : state(seed) {}

    double Next()
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    }

private:
    std::uint64_t state;
};

// Value noise on the integer lattice of 3-D space, smoothly interpolated.
double Lattice(int x, int y, int z)
{
    std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u +
                      static_cast<std::uint32_t>(z) * 2147483647u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return (h & 0xFFFFFF) / 16777215.0;
}

double ValueNoise(double x, double y, double z)
{
    const double fx = std::floor(x), fy = std::floor(y), fz = std::floor(z);
    const int ix = static_cast<int>(fx), iy = static_cast<int>(fy), iz = static_cast<int>(fz);
    const double tx = SmoothStep(0, 1, x - fx), ty = SmoothStep(0, 1, y - fy), tz = SmoothStep(0, 1, z - fz);
    double plane[2];
    for (int dz = 0; dz < 2; ++dz) {
        const double a = Lattice(ix, iy, iz + dz) + (Lattice(ix + 1, iy, iz + dz) - Lattice(ix, iy, iz + dz)) * tx;
        const double b = Lattice(ix, iy + 1, iz + dz) +
                         (Lattice(ix + 1, iy + 1, iz + dz) - Lattice(ix, iy + 1, iz + dz)) * tx;
        plane[dz] = a + (b - a) * ty;
    }
    return plane[0] + (plane[1] - plane[0]) * tz;
}

double Fractal(double x, double y, double z)
{
    double sum = 0, amplitude = 0.5, total = 0;
    for (int octave = 0; octave < 5; ++octave) {
        sum += ValueNoise(x, y, z) * amplitude;
        total += amplitude;
        x *= 2.03;
        y *= 2.03;
        z *= 2.03;
        amplitude *= 0.5;
    }
    return sum / total;
}

// Distance of v (degrees) to the nearest multiple of step.
double GridDistance(double v, double step)
{
    const double m = std::fmod(std::fabs(v), step);
    return std::min(m, step - m);
}

Color Sky(int x, int y, const std::vector<double>& stars)
{
    const double t = y / double(SIDE - 1);
    Color sky = Mix(Rgb(6, 8, 30), Rgb(18, 4, 28), t);
    const double haze = Fractal(x / 40.0, y / 40.0, 7.5);
    sky = Mix(sky, Rgb(60, 30, 80), SmoothStep(0.55, 0.8, haze) * 0.35);
    const double star = stars[static_cast<std::size_t>(y) * SIDE + x];
    return Mix(sky, Rgb(255, 250, 235), star);
}

// Brightness of the star field at each pixel: single-pixel stars, the
// brightest with a one-pixel cross.
std::vector<double> MakeStars()
{
    std::vector<double> stars(static_cast<std::size_t>(SIDE) * SIDE, 0.0);
    Random random(20240601);
    auto add = [&stars](int x, int y, double v) {
        if (x < 0 || y < 0 || x >= SIDE || y >= SIDE) return;
        double& s = stars[static_cast<std::size_t>(y) * SIDE + x];
        s = std::max(s, v);
    };
    for (int i = 0; i < 260; ++i) {
        const int x = static_cast<int>(random.Next() * SIDE);
        const int y = static_cast<int>(random.Next() * SIDE);
        const double v = 0.25 + 0.75 * random.Next() * random.Next();
        add(x, y, v);
        if (v > 0.7) {
            add(x - 1, y, v * 0.45);
            add(x + 1, y, v * 0.45);
            add(x, y - 1, v * 0.45);
            add(x, y + 1, v * 0.45);
        }
    }
    return stars;
}

Color GlobeSurface(double nx, double ny, double nz)
{
    // Tilt the axis towards the viewer and turn the globe a little.
    const double tilt = 23.5 * PI / 180, spin = 40 * PI / 180;
    const double y1 = ny * std::cos(tilt) + nz * std::sin(tilt);
    const double z1 = -ny * std::sin(tilt) + nz * std::cos(tilt);
    const double x2 = nx * std::cos(spin) + z1 * std::sin(spin);
    const double z2 = -nx * std::sin(spin) + z1 * std::cos(spin);

    const double latitude = std::asin(std::max(-1.0, std::min(1.0, y1))) * 180 / PI;
    const double longitude = std::atan2(x2, z2) * 180 / PI;

    const double height = Fractal(x2 * 2.1 + 5, y1 * 2.1 + 5, z2 * 2.1 + 5);
    Color surface;
    if (std::fabs(latitude) > 68 + 6 * height) {
        surface = Rgb(235, 240, 250);
    } else if (height > 0.53) {
        const double e = (height - 0.53) / 0.2;
        surface = e < 0.5 ? Mix(Rgb(40, 120, 40), Rgb(120, 150, 60), e * 2)
                          : Mix(Rgb(120, 150, 60), Rgb(130, 95, 60), std::min(1.0, (e - 0.5) * 2));
    } else {
        surface = Mix(Rgb(8, 30, 95), Rgb(30, 110, 190), SmoothStep(0.35, 0.53, height));
    }

    // Grid every 15 degrees; lines a fixed angular width, so thinner towards the rim.
    const double line =
        std::min(GridDistance(latitude, 15), GridDistance(longitude, 15) * std::cos(latitude * PI / 180));
    if (line < 0.55) surface = Mix(surface, Rgb(250, 215, 120), 0.7);
    return surface;
}

bool MakeGlobe(const std::string& path)
{
    const std::vector<double> stars = MakeStars();
    const double cx = 118, cy = 134, radius = 96;
    const double lx = -0.55, ly = 0.6, lz = 0.58;  // light from the upper left, in front
    const double mx = 222, my = 38, moonRadius = 16;
    Canvas canvas(3);
    for (int y = 0; y < SIDE; ++y) {
        for (int x = 0; x < SIDE; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            Color c = Sky(x, y, stars);

            // Crescent moon: a disc less an offset disc, hard-edged.
            const double md = std::hypot(px - mx, py - my), mc = std::hypot(px - mx - 7, py - my + 4);
            if (md < moonRadius && mc > moonRadius - 1) {
                c = Mix(Rgb(250, 240, 200), Rgb(200, 190, 160), md / moonRadius);
            }

            const double dx = (px - cx) / radius, dy = (py - cy) / radius;
            const double r2 = dx * dx + dy * dy;
            const double r = std::sqrt(r2);
            if (r2 < 1) {
                const double nx = dx, ny = -dy, nz = std::sqrt(1 - r2);
                const Color surface = GlobeSurface(nx, ny, nz);
                const double diffuse = std::max(0.0, nx * lx + ny * ly + nz * lz);
                c = Scale(surface, 0.12 + 0.88 * diffuse);
                // Highlight: reflection of the light towards the viewer.
                const double rz = 2 * diffuse * nz - lz;
                c = Mix(c, Rgb(255, 255, 255), 0.35 * std::pow(std::max(0.0, rz), 24));
            } else if (r < 1.09) {
                // Atmosphere glow fading out over a few pixels beyond the rim.
                const double glow = std::pow(1 - (r - 1) / 0.09, 2) * (0.3 + 0.7 * Clamp01(0.5 - dx * 0.6 - dy * 0.6));
                c = Mix(c, Rgb(90, 160, 255), glow * 0.8);
            }
            canvas.Set(x, y, c);
        }
    }
    return canvas.Save(path);
}

Color Hue(double turns)
{
    const double h = (turns - std::floor(turns)) * 6;
    const double f = h - std::floor(h);
    switch (static_cast<int>(h)) {
    case 0: return Color{1, f, 0, 1};
    case 1: return Color{1 - f, 1, 0, 1};
    case 2: return Color{0, 1, f, 1};
    case 3: return Color{0, 1 - f, 1, 1};
    case 4: return Color{f, 0, 1, 1};
    default: return Color{1, 0, 1 - f, 1};
    }
}

bool MakeAlpha(const std::string& path)
{
    Canvas canvas(4);
    for (int y = 0; y < SIDE; ++y) {
        for (int x = 0; x < SIDE; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            Color c{0, 0, 0, 0};

            // Alpha ramp along the bottom: transparent on the left, opaque on the right.
            if (y >= 212 && y < 244 && x >= 12 && x < 244) {
                const double t = (px - 12) / 232;
                Color ramp = Mix(Rgb(20, 60, 230), Rgb(255, 140, 20), t);
                ramp.a = t;
                c = Over(ramp, c);
            }

            // Soft colour disc: opaque core, alpha falling off smoothly at the edge.
            const double dx = px - 136, dy = py - 112;
            const double d = std::hypot(dx, dy);
            if (d < 92) {
                Color disc = Mix(Rgb(255, 255, 255), Hue(std::atan2(dy, dx) / (2 * PI)), SmoothStep(0, 70, d));
                disc.a = 1 - SmoothStep(54, 92, d);
                c = Over(disc, c);
            }

            // Translucent ring with hard edges, overlapping the disc.
            const double ring = std::hypot(px - 200, py - 176);
            if (ring > 26 && ring < 38) c = Over(Rgb(0, 230, 210, 0.5), c);

            // Opaque checkerboard with hard edges in the top-left corner.
            if (x >= 10 && x < 74 && y >= 10 && y < 74) {
                const bool light = (((x - 10) / 8) + ((y - 10) / 8)) % 2 == 0;
                c = light ? Rgb(255, 220, 40) : Rgb(200, 20, 40);
            }
            canvas.Set(x, y, c);
        }
    }
    return canvas.Save(path);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string dir = argc > 1 ? std::string(argv[1]) + "/" : std::string();
    const bool globe = MakeGlobe(dir + "globe.tga");
    const bool alpha = MakeAlpha(dir + "alpha.tga");
    return globe && alpha ? 0 : 1;
}
