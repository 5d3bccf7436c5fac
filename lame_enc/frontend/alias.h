// Alias reduction of a long-block granule: eight butterflies across each of the 31 subband
// boundaries, which cancel most of the aliasing the polyphase bands leave in their neighbours.
// Energy-preserving (cs^2 + ca^2 = 1); no delay. Short blocks are not reduced.
#pragma once

namespace lame_enc::frontend {

void AliasReduce(float *xr576);

}  // namespace lame_enc::frontend
