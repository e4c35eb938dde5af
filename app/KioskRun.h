// One run of the kiosk, from the single-instance check to the end of the event loop.
#pragma once

class TfMain;

int runKiosk(int& argc, char** argv);

// Guests never see a pointer on the full-screen kiosk; a service technician (service mode) does.
void hidePointerFromGuests(const TfMain& window);
