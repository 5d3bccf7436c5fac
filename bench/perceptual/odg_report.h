// The printed ODG tables: item | rate | ODG per setting, then each setting's mean (also per
// sample rate) and worst item; and for VBR qualities the ladder: mean kbit/s, mean and worst
// ODG, and CBR HIGH joint's mean ODG at that mean rate (linear between the neighbouring CBR
// rates measured), with the difference.
#pragma once

#include <string>
#include <vector>

#include "material.h"
#include "odg_settings.h"

namespace perceptual {

struct Grade {
    double odg = 0, kbps = 0;
    std::string fault;  // why there is no grade
};
using Grades = std::vector<std::vector<Grade>>;  // [item][setting]

void PrintReport(const std::vector<Item> &items, const std::vector<Setting> &settings, const Grades &grades);

}  // namespace perceptual
