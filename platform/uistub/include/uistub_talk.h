#pragma once
// The talk screens' start, which also starts the call logic.
//
// The call logic is found at run time, among the libraries of the program, by two exported C
// functions (so that the talk screens do not link the call logic, which links them):
//   extern "C" void uistub_talk_logic_init(void);    starts the call logic
//   extern "C" void uistub_talk_logic_uninit(void);  stops it
// talkUI_Init runs the start once (a second call while it runs changes nothing) and the stop
// when Qt's event loop ends (QCoreApplication::aboutToQuit), before the program's own shutdown.
// Without both functions it logs one line and starts nothing. Main thread only.

constexpr char UISTUB_TALK_LOGIC_INIT[] = "uistub_talk_logic_init";
constexpr char UISTUB_TALK_LOGIC_UNINIT[] = "uistub_talk_logic_uninit";
typedef void (*uistub_talk_logic_fn)(void);

void talkUI_Init();
