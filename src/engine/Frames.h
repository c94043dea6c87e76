#pragma once

#include <cstdint>

namespace amorella {

// Loads an actor's frame pictures and masks into holder pairs 0..lastFrame and records
// them in its table entry, mirrored when it faces right. With guarded set, a picture
// that cannot be loaded ends the loading: the beep sounds and the failure is shown in
// the middle of the screen; the flight goes on with what was loaded. Returns false then.
bool LoadFrames(int16_t actor, bool faceRight, bool guarded = false);

// Loads the picture and mask of the actor's frame slot k into holder pair `holder` and
// records them for slot k, mirrored when it faces right; false, loading nothing, where the
// set has no such picture.
bool LoadFrame(int16_t actor, int k, bool faceRight, int holder);

// Flips holder pair k left to right in place (p: the picture it holds).
void MirrorFrame(int k, int p);

} // namespace amorella
