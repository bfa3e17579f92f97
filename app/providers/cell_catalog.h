#pragma once
// Makes the application's named state cells reachable from QML (CellWatch)
// by their name strings. Called once at start-up, before the first screen.
namespace mv {

void registerStateCells();

} // namespace mv
