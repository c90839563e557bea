// The SIP user-agent program.
#include "ua/core/sipua_main_thread.h"

int main(int argc, char** argv) { return sipua_main_run(argc, argv); }
