#pragma once
// The team server's certificate and key, and the TLS context made of them. Without files given,
// a self-signed certificate for the chosen address is made at the first start and kept in the
// data directory (the key readable by its owner only), so its fingerprint stays what users
// checked once.
#include <string>

struct ssl_ctx_st;

namespace velmora::server {

struct TlsFiles {
  std::string certificate;  // PEM
  std::string key;          // PEM
  bool generated = false;   // made by this start
};

// The files given, or the data directory's own ("server-cert.pem", "server-key.pem"), made
// when neither is there. Throws velmora::Error naming what is wrong (one of the pair missing,
// a file that cannot be written).
TlsFiles certificateFiles(const std::string& dataDir, const std::string& givenCert, const std::string& givenKey,
                          const std::string& address);

// The server side of TLS (1.2 or newer) with the certificate and key, checked to belong together.
class TlsContext {
 public:
  explicit TlsContext(const TlsFiles& files);
  ~TlsContext();
  TlsContext(const TlsContext&) = delete;
  TlsContext& operator=(const TlsContext&) = delete;

  ssl_ctx_st* get() const { return context_; }
  // The SHA-256 of the certificate as upper-case hex pairs joined by ":", as browsers show it.
  const std::string& fingerprint() const { return fingerprint_; }

 private:
  ssl_ctx_st* context_ = nullptr;
  std::string fingerprint_;
};

}  // namespace velmora::server
