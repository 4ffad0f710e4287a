#pragma once
// Whether the stages take their 256-bit integer paths. Both paths give the same bytes; the
// switch lets tests run the scalar ones on a machine that has the vector units.

namespace telvane::platform {

// True when the processor has AVX2 and the paths are not switched off.
bool vectorUnitsEnabled();

// Switches the vector paths on or off for every stage; returns whether they are now in use
// (never when the processor lacks them).
bool setVectorUnits(bool enabled);

}  // namespace telvane::platform
