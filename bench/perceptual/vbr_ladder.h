// The VBR scale: for each VBR quality (HIGH, joint stereo, 32..320 kbit/s) the mean bit rate and
// NMR over the material, beside CBR (HIGH, joint) at a row of rates, and each quality's NMR
// against CBR's at the same mean rate (interpolated between the nearest CBR rates).
#pragma once

#include <functional>
#include <vector>

#include "coders.h"
#include "material.h"

namespace perceptual {

// judge(item index, decoded) gives the item's NMR in dB.
using NmrJudge = std::function<double(std::size_t, const Decoded &)>;

void PrintVbrLadder(const std::vector<Item> &items, const std::vector<int> &qualities, const NmrJudge &judge);

}  // namespace perceptual
