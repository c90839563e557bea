#pragma once
// The presence library's entry points for its host and the viewer interface of the screens.
#include "PresenceData.h"
#include "PresenceHelpers.h"

// A screen that shows presence: gets every contact whose data changed since the last refresh (an
// entry of type -1 is a contact that left the roster).
class CPresenceViewer {
public:
    virtual ~CPresenceViewer() = default;
    virtual void OnPresenceChanged(const PresenceMap& changes) = 0;
};

// Makes the controller and starts the sign-in; once, on the main thread, at start-up.
void Presence_Init();
// Null viewers are ignored.
void Presence_RegisterViewer(CPresenceViewer* viewer);
void Presence_UnregisterViewer(CPresenceViewer* viewer);
