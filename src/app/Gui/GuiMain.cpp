// guiapp: the phone application's main program.
#include "GuiStartup.h"

int main(int argc, char** argv) { return RunPhoneApplication(argc, argv); }
