// cgi-fcgi as a second FastCGI client: the CGI environment and body in, the answer out.
#include "support/cgi_fcgi.h"

#include <chrono>
#include <stdexcept>

#include "support/child_process.h"
#include "support/files.h"

namespace support {

std::string cgi_fcgi_program() { return PHONE_CGI_FCGI_PROGRAM; }

std::string cgi_fcgi_request(const std::string& address, const FcgiParams& environment, const std::string& body,
                             const std::string& work_dir) {
    if (cgi_fcgi_program().empty()) throw std::runtime_error("cgi-fcgi is not installed");
    const std::string input = work_dir + "/cgi-fcgi.in";
    const std::string output = work_dir + "/cgi-fcgi.out";
    write_file(input, body);
    // Emptied first so that an earlier answer in the same directory cannot be taken for this one.
    // Both file names are fixed, so requests that overlap in time need different work_dir values.
    write_file(output, "");
    std::vector<std::string> env;
    for (const auto& [name, value] : environment) env.push_back(name + "=" + value);
    ChildProcess child(ChildProcess::Options{{cgi_fcgi_program(), "-bind", "-connect", address}, env, output, input});
    // Only a missing status, meaning the time ran out, is an error here. The exit code is not
    // examined, and the output is returned whatever it was.
    const auto status = child.wait(std::chrono::milliseconds(10000));
    if (!status) throw std::runtime_error("cgi-fcgi did not end in time");
    return read_file(output).value_or("");
}

}  // namespace support
