// Hearing scales shared by the threshold stages: the absolute threshold of hearing in dB SPL
// (Terhardt's fit) and the Bark critical-band rate (Zwicker's fit).
#pragma once

namespace lame_enc::frontend {

double AthDb(double hz);  // threshold in quiet; frequencies below 20 Hz count as 20 Hz
double Bark(double hz);

}  // namespace lame_enc::frontend
