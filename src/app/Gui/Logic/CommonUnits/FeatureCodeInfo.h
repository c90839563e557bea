#pragma once
// One feature's on and off access codes with what is still to be sent. A value class of its own
// header, so that the call features that hold codes need nothing else of the common units.
#include <string>

class CCodeInfo {
public:
    // False for null or the current code; else stores it and marks it to be sent.
    bool SetOnCode(const char* code) {
        if (code == nullptr || m_strOnCode == code) return false;
        m_strOnCode = code;
        m_bNeedSendOn = true;
        return true;
    }
    bool SetOffCode(const char* code) {
        if (code == nullptr || m_strOffCode == code) return false;
        m_strOffCode = code;
        m_bNeedSendOff = true;
        return true;
    }
    // Marks the off code to be sent, and the on code too when `on` is nonzero.
    void SetSendFlag(int on) {
        m_bNeedSendOff = true;
        if (on != 0) m_bNeedSendOn = true;
    }
    void CleanSendFlag() {
        m_bNeedSendOn = false;
        m_bNeedSendOff = false;
    }
    const char* GetOnCode() const { return m_strOnCode.c_str(); }
    const char* GetOffCode() const { return m_strOffCode.c_str(); }
    // The off code, else the off code current at the last on send, else "".
    const char* GetSendOffCode() const {
        return !m_strOffCode.empty() ? m_strOffCode.c_str() : m_strPendingOffCode.c_str();
    }
    bool NeedSendOn() const { return m_bNeedSendOn && !m_strOnCode.empty(); }
    bool NeedSendOff() const { return m_bNeedSendOff && GetSendOffCode()[0] != '\0'; }
    // After a successful on send: the off code is kept and marked to be sent next.
    void OnSendOnCode() {
        m_strPendingOffCode = m_strOffCode;
        m_bNeedSendOn = false;
        m_bNeedSendOff = true;
    }
    // After a successful off send.
    void OnSendOffCode() {
        m_strPendingOffCode.clear();
        m_bNeedSendOff = false;
    }

private:
    std::string m_strOnCode;
    std::string m_strOffCode;
    std::string m_strPendingOffCode;
    bool m_bNeedSendOn = false;
    bool m_bNeedSendOff = false;
};
