// A throw-away CA and server certificate, made by the openssl command.
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "platform/file_io.h"
#include "tools/provider_sim/simulator.h"

namespace quillon::sim {
namespace {

// Wraps the string in single quotes for the shell, turning each embedded quote into '\'' (close,
// escaped quote, reopen), so a b'c reaches openssl as one argument, 'b'\''c'.
std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

// Output and errors are discarded. Any nonzero status from the shell throws with the unquieted
// command text.
void Run(const std::string& command) {
  const std::string quiet = command + " >/dev/null 2>&1";
  if (std::system(quiet.c_str()) != 0) throw std::runtime_error("openssl failed: " + command);
}

}  // namespace

TTestCertificates MakeTestCertificates(const std::string& folder, const std::string& names) {
  TTestCertificates c;
  const std::string ca_key = folder + "/ca.key", csr = folder + "/server.csr", ext = folder + "/server.ext";
  c.CAFile = folder + "/ca.pem";
  c.CertFile = folder + "/server.pem";
  c.KeyFile = folder + "/server.key";
  // The CA key and certificate must exist first, because the signing step below reads both.
  Run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj '/CN=Quillon test CA'"
      " -keyout " + Quote(ca_key) + " -out " + Quote(c.CAFile));
  Run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj '/CN=quillon-test-server'"
      " -keyout " + Quote(c.KeyFile) + " -out " + Quote(csr));
  // `names` is written as given, so it must already be in openssl's subjectAltName form.
  if (!platform::WriteFileBytes(ext, "subjectAltName=" + names + "\nbasicConstraints=CA:FALSE\n")) {
    throw std::runtime_error("cannot write " + ext);
  }
  // -CAcreateserial makes a serial file beside the CA certificate when none exists yet.
  Run("openssl x509 -req -in " + Quote(csr) + " -CA " + Quote(c.CAFile) + " -CAkey " + Quote(ca_key) +
      " -CAcreateserial -days 2 -extfile " + Quote(ext) + " -out " + Quote(c.CertFile));
  return c;
}

}  // namespace quillon::sim
