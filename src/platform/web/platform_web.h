// What the web platform layer offers beside the platform interface: the page's choices, the
// frame loop on the browser's animation frames and the page's report of how the show ends.
// Only the web build includes it.
#pragma once

// One frame of the show; the loop calls it once per animation frame that is not held back.
using WebFrameStep = void (*)();

// Runs `step` on every animation frame from now on; returns at once (the browser drives it).
void webRunFrameLoop(WebFrameStep step);
// Stops the animation-frame loop.
void webStopFrameLoop();
// True while a platformSleep is still holding frames back: the web layer never blocks the
// browser's thread, so a sleep delays the frames that follow it instead.
bool webFramesHeld();
// Tells the page that the show has ended normally (Esc, the music's end, a closed context).
void webReportEnded();
// Tells the page that the still picture it asked for is on the canvas.
void webReportStillDrawn();
// The canvas's drawable size as the page laid it out, pixels.
void webCanvasSize(int* width, int* height);
// Leaves full screen when the page is in it, enters it otherwise (needs a user gesture).
void webToggleFullscreen();
