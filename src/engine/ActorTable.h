#pragma once

namespace amorella {

// Fills the actor table from the built-in list and sizes the work surface to twice the
// largest picture (probing the picture set up to its first gap).
void InitActors();

// Creates enough frame holder pairs for any actor and its child together.
void CreateHolders();

// The work surface's size before InitActors widens it.
constexpr int WorkAreaDesignSize = 100;

} // namespace amorella
