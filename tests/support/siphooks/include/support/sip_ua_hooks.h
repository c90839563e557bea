#pragma once
// Scoped settings of the user-agent stand-ins that the SIP engine reads.

namespace support {

// SIP timers T1, T2 and T4 of the calling thread in milliseconds while the object lives.
class SipTimerValues {
public:
    SipTimerValues(int t1, int t2 = 4000, int t4 = 5000);
    ~SipTimerValues();
    SipTimerValues(const SipTimerValues&) = delete;
    SipTimerValues& operator=(const SipTimerValues&) = delete;
};

// Device family code (sipua_phone_type) while the object lives.
class SipPhoneType {
public:
    explicit SipPhoneType(int type);
    ~SipPhoneType();
    SipPhoneType(const SipPhoneType&) = delete;
    SipPhoneType& operator=(const SipPhoneType&) = delete;

private:
    int saved_;
};

// Answer of sipua_util_get_server_index while the object lives.
class SipServerIndex {
public:
    explicit SipServerIndex(int index);
    ~SipServerIndex();
    SipServerIndex(const SipServerIndex&) = delete;
    SipServerIndex& operator=(const SipServerIndex&) = delete;
};

}  // namespace support
