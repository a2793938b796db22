// The show: the top layer that knows every module. It holds the asset table with its fixed
// loading order and the start-up sequence with the frame loop and the shutdown.
#pragma once

// ---- Asset table ---------------------------------------------------------------------------

// Builds every texture, font, mesh and table of the show, drawing the loading bar.
void loadAssets();
// The same in steps, for a caller that must not block for the whole loading (the web build runs
// one step per animation frame): loadAssetStep(0) .. loadAssetStep(assetStepCount() - 1) in that
// order do what loadAssets does.
int assetStepCount();
void loadAssetStep(int step);

// ---- Start-up and frame loop ---------------------------------------------------------------

// Steps 1 to 6 of the start-up: dialog, windows, render-target size, checks.
void demoSetup();
// Steps 3 to 6: the windows for the chosen mode, the render-target size and the driver checks.
void openShowWindow();
// Steps 7 to 10: loading with its bar, the black frame, a pause of `pauseMs` milliseconds, then
// the show counts as started.
void loadShow(unsigned pauseMs);
// The whole program: start-up, loading, pause, music, frame loop, shutdown. Returns 0.
int runShow();
// One pass of the frame loop: handles one pending message, or draws a frame when none is pending.
void frameLoopStep();
