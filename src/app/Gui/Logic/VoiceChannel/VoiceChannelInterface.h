#pragma once
// Flat functions of the voice channel for the other libraries.

// Starts the voice manager: voice engine, audio channel and headset states.
void voice_Init();
