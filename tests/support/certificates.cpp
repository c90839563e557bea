// Test certificates made with the openssl tool.
#include "support/certificates.h"

#include <filesystem>
#include <stdexcept>

#include "support/child_process.h"
#include "support/files.h"

namespace support {

namespace {

// Runs openssl in `dir` with the arguments; throws with its output when it fails.
void openssl(const std::string& dir, std::vector<std::string> arguments) {
    // ChildProcess looks up the first argument on PATH, so the tool's name has to lead the list.
    arguments.insert(arguments.begin(), "openssl");
    const std::string output = dir + "/openssl.log";
    // ChildProcess opens its output for appending, so a log left by an earlier failed run would
    // otherwise end up in this run's error text.
    std::filesystem::remove(output);
    ChildProcess tool({arguments, environment_with({}), output});
    const auto status = tool.wait(std::chrono::milliseconds(60000));
    // An empty status means the 60 seconds ran out, which counts as a failure too. The throw skips
    // the last remove, so the log stays in the directory.
    if (!status || !status->exited() || status->code() != 0) {
        std::string command;
        for (const std::string& argument : arguments) command += argument + " ";
        throw std::runtime_error("openssl failed: " + command + "\n" + read_file(output).value_or(""));
    }
    std::filesystem::remove(output);
}

std::vector<std::string> key_arguments(const CertificateSpec& spec, const std::string& dir) {
    std::vector<std::string> arguments = {"-newkey"};
    // "ec" needs its curve as a separate option; another value, such as "rsa:2048", goes to
    // -newkey unchanged.
    if (spec.key == "ec") {
        arguments.insert(arguments.end(), {"ec", "-pkeyopt", "ec_paramgen_curve:prime256v1"});
    } else {
        arguments.push_back(spec.key);
    }
    if (spec.key_password.empty()) {
        // Without a password the key must be written unencrypted, or openssl would ask for a
        // passphrase.
        arguments.push_back("-nodes");
    } else {
        arguments.insert(arguments.end(), {"-passout", "pass:" + spec.key_password});
    }
    arguments.insert(arguments.end(), {"-keyout", dir + "/" + spec.name + ".key", "-subj", "/CN=" + spec.common_name});
    return arguments;
}

std::string alt_names_text(const CertificateSpec& spec) {
    std::string text;
    for (const std::string& name : spec.alt_names) text += (text.empty() ? "" : ",") + name;
    return text;
}

}  // namespace

// Like the other modifiers, changes a copy, so calls can be chained and one spec can serve as the
// base of several.
CertificateSpec CertificateSpec::with_key(std::string type) const {
    CertificateSpec copy = *this;
    copy.key = std::move(type);
    return copy;
}

CertificateSpec CertificateSpec::with_password(std::string password) const {
    CertificateSpec copy = *this;
    copy.key_password = std::move(password);
    return copy;
}

CertificateSpec CertificateSpec::signed_by(std::string ca) const {
    CertificateSpec copy = *this;
    copy.issuer = std::move(ca);
    return copy;
}

// Writes name.key and name.pem into the directory, which is created if needed. With an empty
// issuer one openssl call makes a self-signed certificate; otherwise a signing request is made
// first and then signed with the issuer's files, which must already be in the same directory.
void make_certificate(const std::string& dir, const CertificateSpec& spec) {
    std::filesystem::create_directories(dir);
    const std::string base = dir + "/" + spec.name;
    std::vector<std::string> request = {"req", "-batch", "-days", "2"};
    const std::vector<std::string> key = key_arguments(spec, dir);
    if (spec.issuer.empty()) {
        request.insert(request.end(), {"-x509", "-out", base + ".pem"});
        request.insert(request.end(), key.begin(), key.end());
        if (!spec.alt_names.empty()) request.insert(request.end(), {"-addext", "subjectAltName=" + alt_names_text(spec)});
        openssl(dir, request);
        return;
    }
    request.insert(request.end(), {"-out", base + ".csr"});
    request.insert(request.end(), key.begin(), key.end());
    openssl(dir, request);
    const std::string issuer = dir + "/" + spec.issuer;
    // No passphrase is passed for the issuer's key, so that key is expected to be unencrypted. The
    // serial number file is created on first use.
    std::vector<std::string> sign = {"x509", "-req", "-days", "2", "-in", base + ".csr", "-CA", issuer + ".pem",
                                     "-CAkey", issuer + ".key", "-CAcreateserial", "-out", base + ".pem"};
    if (!spec.alt_names.empty()) {
        // Signing a request does not copy its extensions by default, so the alternative names are
        // supplied at this step through a file.
        write_file(base + ".ext", "subjectAltName=" + alt_names_text(spec) + "\n");
        sign.insert(sign.end(), {"-extfile", base + ".ext"});
    }
    openssl(dir, sign);
}

void make_certificate_authority(const std::string& dir, const std::string& name, const std::string& common_name) {
    make_certificate(dir, CertificateSpec(name, common_name).self_signed());
}

}  // namespace support
