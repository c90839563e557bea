#pragma once
// Numbers shared by the call logic's sessions and routines: the call states, the session states
// that the talk screens read, the sponsor links, the talk states of a call and the kinds of hold.
#include <cstdint>

// The call state of a routine; each routine class has one.
using ROUTINE_STATE = int;
constexpr ROUTINE_STATE ROUTINE_UNKNOWN = 0;
constexpr ROUTINE_STATE ROUTINE_PREDIAL = 1;
constexpr ROUTINE_STATE ROUTINE_DIALING = 2;
constexpr ROUTINE_STATE ROUTINE_PRETRAN = 3;
constexpr ROUTINE_STATE ROUTINE_CONNECTING = 4;
constexpr ROUTINE_STATE ROUTINE_RINGBACK = 5;
constexpr ROUTINE_STATE ROUTINE_RINGING = 6;
constexpr ROUTINE_STATE ROUTINE_TALKING = 7;
constexpr ROUTINE_STATE ROUTINE_FINISHED = 8;
constexpr ROUTINE_STATE ROUTINE_CONNECT_CONF = 9;  // no routine class
constexpr ROUTINE_STATE ROUTINE_NETWORKCONF_CONNECT = 10;
constexpr ROUTINE_STATE ROUTINE_NETWORKCONF = 11;
constexpr ROUTINE_STATE ROUTINE_BLA_CONNECTING = 12;
constexpr ROUTINE_STATE ROUTINE_AUTO_REDIAL = 13;
constexpr ROUTINE_STATE ROUTINE_RECALL = 14;
constexpr ROUTINE_STATE ROUTINE_RETRIEVE_PARK = 15;
constexpr ROUTINE_STATE ROUTINE_PARK_NOTIFY = 16;

// What a session reports to the talk screens (4, 16 and 17 are not used).
using SESSION_STATE = int;
constexpr SESSION_STATE SESSION_NONE = 0;
constexpr SESSION_STATE SESSION_PREDIAL = 1;
constexpr SESSION_STATE SESSION_DIALING = 2;
constexpr SESSION_STATE SESSION_PRETRAN = 3;
constexpr SESSION_STATE SESSION_RETRIEVE_PARK = 5;
constexpr SESSION_STATE SESSION_CONNECTING = 6;
constexpr SESSION_STATE SESSION_RINGBACK = 7;
constexpr SESSION_STATE SESSION_CONNECTING_TRAN = 8;
constexpr SESSION_STATE SESSION_RINGBACK_TRAN = 9;
constexpr SESSION_STATE SESSION_RINGING = 10;
constexpr SESSION_STATE SESSION_TALKING = 11;
constexpr SESSION_STATE SESSION_TALKING_TRAN = 12;
constexpr SESSION_STATE SESSION_FINISHED = 13;
constexpr SESSION_STATE SESSION_NETWORKCONF_CONNECT = 14;
constexpr SESSION_STATE SESSION_NETWORKCONF = 15;
constexpr SESSION_STATE SESSION_LOCAL_CONF = 18;
constexpr SESSION_STATE SESSION_BE_TRANSFERRED = 19;
constexpr SESSION_STATE SESSION_AUTO_REDIAL = 20;
constexpr SESSION_STATE SESSION_RECALL = 21;
constexpr SESSION_STATE SESSION_PARK_NOTIFY = 22;

// Why a session was started from another (its sponsor).
using SPONSOR_TYPE = int;
constexpr SPONSOR_TYPE SPONSOR_TRAN = 0;
constexpr SPONSOR_TYPE SPONSOR_CONF = 1;
constexpr SPONSOR_TYPE SPONSOR_ALL = 2;  // both; only where links are cancelled

// The talk state of a call record.
constexpr int TS_TALK = 0;
constexpr int TS_HOLD = 1;
constexpr int TS_HELD = 2;

// The kind of a hold: 0 ordinary, 1 public and 2 private hold of a bridged line appearance.
using HOLD_TYPE = int;
constexpr HOLD_TYPE HOLD_ORDINARY = 0;

// A user action of the talk screens.
using TALK_ACTION_TYPE = int;

// Why the talk window is redrawn: 0 ordinary, 1 mute, 2 hold or resume, 3 video.
using UPDATE_REASON = int;

// A thread timer's id as TM_TIMER carries it: the address of the timer's member.
using TIMER_ID = uintptr_t;
