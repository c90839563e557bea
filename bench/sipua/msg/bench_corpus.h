/*
 * Builds complete SIP requests and responses as plain strings for a benchmark to parse, write and
 * copy. Each message is a start line, the shared header block, its own headers and, for some, a
 * body whose length is computed. The constants are set up during static initialisation, so
 * messages() should be called once the program is running, not from another file's static
 * initialiser.
 */
#pragma once
// A corpus of typical SIP messages of a desk phone for the benchmarks: REGISTER with
// credentials, INVITE with SDP, 180, 200 with SDP, ACK, BYE, NOTIFY with a dialog-info body,
// a multipart MESSAGE, a 401 challenge and OPTIONS.
#include <string>
#include <vector>

namespace bench_corpus {

// Goes directly after every start line. It has no CSeq, so each message adds its own, and it ends
// with CRLF but no blank line, so further headers can follow.
inline const std::string kHeaders =
    "Via: SIP/2.0/UDP 192.0.2.10:5060;branch=z9hG4bK776asdhds;rport\r\n"
    "Max-Forwards: 70\r\n"
    "From: \"Alice\" <sip:alice@atlanta.example.com>;tag=1928301774\r\n"
    "To: <sip:bob@biloxi.example.com>\r\n"
    "Call-ID: a84b4c76e66710@pc33.atlanta.example.com\r\n";

// Used as the whole body of the INVITE and the 200, and again as the first part of the multipart
// body.
inline const std::string kSdp =
    "v=0\r\no=alice 2890844526 2890844526 IN IP4 192.0.2.10\r\ns=-\r\nc=IN IP4 192.0.2.10\r\nt=0 0\r\n"
    "m=audio 49170 RTP/AVP 0 8 101\r\na=rtpmap:0 PCMU/8000\r\na=rtpmap:8 PCMA/8000\r\n"
    "a=rtpmap:101 telephone-event/8000\r\na=fmtp:101 0-15\r\na=sendrecv\r\n";

// Both start and headers must already end with CRLF, because the pieces are joined without
// separators.
inline std::string with_body(const std::string& start, const std::string& headers, const std::string& type,
                      const std::string& body) {
    // The length is taken from the body itself, so editing a body cannot leave a stale count: kSdp
    // alone gives Content-Length: 226. The empty line after it ends the headers.
    return start + kHeaders + headers + "Content-Type: " + type + "\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Returns a fresh vector on each call, so a caller that needs the texts repeatedly should keep the
// result.
inline std::vector<std::string> messages() {
    const std::string dialog_info =
        "<?xml version=\"1.0\"?>\r\n<dialog-info xmlns=\"urn:ietf:params:xml:ns:dialog-info\" version=\"1\" "
        "state=\"full\" entity=\"sip:bob@biloxi.example.com\">\r\n<dialog id=\"1\"><state>confirmed</state>"
        "</dialog>\r\n</dialog-info>\r\n";
    // The delimiter b1 must match the boundary parameter given with the MESSAGE below. The CRLF
    // before each later delimiter belongs to the delimiter, so the SDP part keeps its own final
    // CRLF.
    const std::string multipart = "--b1\r\nContent-Type: application/sdp\r\n\r\n" + kSdp +
                                  "\r\n--b1\r\nContent-Type: text/plain\r\n\r\nhello\r\n--b1--\r\n";
    // Six of the ten messages have no body and spell out Content-Length: 0 and the closing blank
    // line themselves; the other four go through with_body. Averages per message depend on this
    // mix, so adding or removing an entry shifts them.
    return {
        "REGISTER sip:biloxi.example.com SIP/2.0\r\n" + kHeaders +
            "CSeq: 1826 REGISTER\r\nContact: <sip:alice@192.0.2.10:5060>;expires=3600\r\n"
            "Authorization: Digest username=\"alice\", realm=\"biloxi.example.com\", nonce=\"dcd98b7102dd2f0e\", "
            "uri=\"sip:biloxi.example.com\", response=\"6629fae49393a05397450978507c4ef1\", algorithm=MD5\r\n"
            "Allow: INVITE, ACK, CANCEL, BYE, NOTIFY, REFER, OPTIONS, INFO, MESSAGE\r\n"
            "User-Agent: deskphone 1.0\r\nContent-Length: 0\r\n\r\n",
        with_body("INVITE sip:bob@biloxi.example.com SIP/2.0\r\n",
                  "CSeq: 1 INVITE\r\nContact: <sip:alice@192.0.2.10:5060>\r\nSupported: timer, 100rel\r\n"
                  "Allow: INVITE, ACK, CANCEL, BYE\r\n",
                  "application/sdp", kSdp),
        "SIP/2.0 180 Ringing\r\n" + kHeaders + "CSeq: 1 INVITE\r\nContact: <sip:bob@192.0.2.20>\r\n"
                                               "Content-Length: 0\r\n\r\n",
        with_body("SIP/2.0 200 OK\r\n", "CSeq: 1 INVITE\r\nContact: <sip:bob@192.0.2.20>\r\n", "application/sdp",
                  kSdp),
        "ACK sip:bob@192.0.2.20 SIP/2.0\r\n" + kHeaders + "CSeq: 1 ACK\r\nContent-Length: 0\r\n\r\n",
        "BYE sip:bob@192.0.2.20 SIP/2.0\r\n" + kHeaders + "CSeq: 2 BYE\r\nContent-Length: 0\r\n\r\n",
        with_body("NOTIFY sip:alice@192.0.2.10 SIP/2.0\r\n",
                  "CSeq: 5 NOTIFY\r\nEvent: dialog\r\nSubscription-State: active;expires=3600\r\n",
                  "application/dialog-info+xml", dialog_info),
        with_body("MESSAGE sip:bob@biloxi.example.com SIP/2.0\r\n", "CSeq: 3 MESSAGE\r\nMIME-Version: 1.0\r\n",
                  "multipart/mixed;boundary=b1", multipart),
        "SIP/2.0 401 Unauthorized\r\n" + kHeaders +
            "CSeq: 1826 REGISTER\r\nWWW-Authenticate: Digest realm=\"biloxi.example.com\", "
            "nonce=\"dcd98b7102dd2f0e\", qop=\"auth\", algorithm=MD5\r\nContent-Length: 0\r\n\r\n",
        "OPTIONS sip:bob@biloxi.example.com SIP/2.0\r\n" + kHeaders +
            "CSeq: 7 OPTIONS\r\nAccept: application/sdp\r\nContent-Length: 0\r\n\r\n",
    };
}

}  // namespace bench_corpus
