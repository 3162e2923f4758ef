#pragma once

// The figures the best-known PVRTC encoder reaches on the pictures of
// bench/pictures at its normal and at its best setting, its textures decoded
// as the hardware shows them (PSNR in dB). Opaque pictures: RGB PSNR.
// Translucent pictures: alpha PSNR, then alpha-weighted RGB PSNR, whose
// difference for each colour value c with its pixel's alpha a is
// (c1 a1 - c2 a2) / 255. A picture's kind is its file name up to the first '_'.

namespace QualityTargets {

struct Target {
    const char* picture;
    int bpp;
    bool translucent;
    double normal[2];  // opaque: RGB, 0; translucent: alpha, alpha-weighted RGB
    double best[2];
};

constexpr Target TARGETS[] = {
    {"photo_gracehopper_512.png", 4, false, {35.15, 0}, {35.58, 0}},
    {"photo_gracehopper_512.png", 2, false, {30.95, 0}, {31.26, 0}},
    {"photo_darkesthour_1024.png", 4, false, {46.74, 0}, {48.05, 0}},
    {"photo_darkesthour_1024.png", 2, false, {45.56, 0}, {46.44, 0}},
    {"photo_horsehead_1024.png", 4, false, {40.18, 0}, {40.67, 0}},
    {"photo_horsehead_1024.png", 2, false, {36.30, 0}, {36.66, 0}},
    {"grad_sky_evening_512.png", 4, false, {36.55, 0}, {36.88, 0}},
    {"grad_sky_evening_512.png", 2, false, {31.56, 0}, {31.78, 0}},
    {"grad_lighthouse_sky_1024.png", 4, false, {46.08, 0}, {47.11, 0}},
    {"grad_lighthouse_sky_1024.png", 2, false, {44.97, 0}, {45.62, 0}},
    {"grad_purple_skybox_1024.png", 4, false, {46.77, 0}, {48.48, 0}},
    {"grad_purple_skybox_1024.png", 2, false, {45.98, 0}, {47.23, 0}},
    {"game_diamondplate_512.png", 4, false, {36.40, 0}, {36.98, 0}},
    {"game_diamondplate_512.png", 2, false, {31.05, 0}, {31.43, 0}},
    {"game_wood_1024.png", 4, false, {40.16, 0}, {40.95, 0}},
    {"game_wood_1024.png", 2, false, {35.00, 0}, {35.73, 0}},
    {"nmap_stoneground_512.png", 4, false, {24.26, 0}, {24.65, 0}},
    {"nmap_stoneground_512.png", 2, false, {22.28, 0}, {22.48, 0}},
    {"nmap_kartmodel_1024.png", 4, false, {46.05, 0}, {46.96, 0}},
    {"nmap_kartmodel_1024.png", 2, false, {43.74, 0}, {44.34, 0}},
    {"ui_diagram_text_512.png", 4, false, {35.98, 0}, {36.50, 0}},
    {"ui_diagram_text_512.png", 2, false, {32.14, 0}, {32.53, 0}},
    {"ui_plot_lines_1024.png", 4, false, {37.73, 0}, {37.91, 0}},
    {"ui_plot_lines_1024.png", 2, false, {32.96, 0}, {33.12, 0}},
    {"ui_gimp_shortcuts_512.png", 4, false, {31.87, 0}, {32.04, 0}},
    {"ui_gimp_shortcuts_512.png", 2, false, {29.58, 0}, {29.67, 0}},
    {"rgba_sprite_herring_512.png", 4, true, {40.48, 43.14}, {40.75, 43.78}},
    {"rgba_sprite_herring_512.png", 2, true, {34.40, 38.25}, {34.88, 39.05}},
    {"rgba_font_dejavusans_512.png", 4, true, {33.12, 33.12}, {33.23, 33.23}},
    {"rgba_font_dejavusans_512.png", 2, true, {25.56, 25.56}, {25.41, 25.41}},
    {"rgba_sprites_1024x512.png", 4, true, {27.03, 27.74}, {26.61, 28.62}},
    {"rgba_sprites_1024x512.png", 2, true, {23.13, 23.46}, {21.89, 23.91}},
    {"rgba_clouds_soft_1024.png", 4, true, {35.40, 40.74}, {37.73, 43.12}},
    {"rgba_clouds_soft_1024.png", 2, true, {35.77, 41.12}, {37.74, 43.20}},
    {"rgba_ui_panel_256.png", 4, true, {32.70, 39.00}, {35.36, 39.80}},
    {"rgba_ui_panel_256.png", 2, true, {32.39, 33.63}, {34.03, 34.07}},
};

}  // namespace QualityTargets
