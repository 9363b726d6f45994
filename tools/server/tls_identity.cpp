/*
 * Settles which certificate and key files the server uses, making a self-signed pair when the data
 * directory has neither, and loads them into an OpenSSL context. The paths come from
 * certificateFiles and are what the TlsContext constructor takes; only there are the contents
 * parsed, matched and fingerprinted. A new pair is built in memory as PEM text before either file
 * is written. OpenSSL failures go through fail, which turns the library's error queue into an
 * exception, while file failures report errno.
 */
#include "tls_identity.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>

#include "base/error.h"
#include "platform/fs.h"

namespace velmora::server {
namespace {

// A later start finds the pair by these names. Under other names it would make a new certificate
// with a different fingerprint.
constexpr const char* kCertName = "server-cert.pem";
constexpr const char* kKeyName = "server-key.pem";
constexpr long kValidDays = 3650;

template <typename T, void (*Free)(T*)>
struct Freer {
  void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Freer<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Freer<BIO, BIO_free_all>>;
using Extension = std::unique_ptr<X509_EXTENSION, Freer<X509_EXTENSION, X509_EXTENSION_free>>;

// Takes the oldest queued error, then empties the queue so that leftovers are not reported for a
// later, unrelated failure.
std::string lastTlsError() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "未知错误";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

[[noreturn]] void fail(const std::string& what) { throw Error::wrap(what, lastTlsError()); }

std::string pemOf(const std::function<int(BIO*)>& write) {
  Bio bio(BIO_new(BIO_s_mem()));
  if (!bio || write(bio.get()) != 1) fail("生成证书失败");
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  // The memory belongs to the BIO, so the text is copied out before the BIO is freed on return.
  return std::string(data, static_cast<std::size_t>(size));
}

bool isIpAddress(const std::string& address) {
  unsigned char buffer[16];
  return inet_pton(AF_INET, address.c_str(), buffer) == 1 || inet_pton(AF_INET6, address.c_str(), buffer) == 1;
}

void addSubjectAltName(X509* cert, const std::string& address) {
  // Clients match an IP address against IP entries, not DNS ones, so the prefix must fit the
  // address: "localhost" becomes "DNS:localhost".
  const std::string value = (isIpAddress(address) ? "IP:" : "DNS:") + address;
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  Extension ext(X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, value.c_str()));
  if (!ext || X509_add_ext(cert, ext.get(), -1) != 1) fail("生成证书失败");
}

// A P-256 key and a certificate for the address signed with it.
std::pair<std::string, std::string> makeSelfSigned(const std::string& address) {
  Key key(EVP_EC_gen("P-256"));
  if (!key) fail("生成密钥失败");
  Cert cert(X509_new());
  if (!cert) fail("生成证书失败");
  unsigned char serial[16];
  if (RAND_bytes(serial, sizeof serial) != 1) fail("生成证书失败");
  serial[0] &= 0x7f;  // a positive serial number
  BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
  const bool serialSet = number != nullptr && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert.get())) != nullptr;
  BN_free(number);
  // The field counts from zero: 2 means X.509 version 3, which extensions require.
  if (!serialSet || X509_set_version(cert.get(), 2) != 1) fail("生成证书失败");
  // Starting an hour back lets clients whose clock runs slightly behind accept a new certificate.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), kValidDays * 24 * 3600);
  // This points into the certificate, so the entry added below changes it directly. The issuer is
  // copied from it afterwards, making both names equal.
  X509_NAME* name = X509_get_subject_name(cert.get());
  const std::string commonName = "velmora " + address;
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                             -1, 0);
  X509_set_issuer_name(cert.get(), name);
  X509_set_pubkey(cert.get(), key.get());
  addSubjectAltName(cert.get(), address);
  // Signing comes last because the signature covers the fields set above. Success returns the
  // signature's length, not 1.
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0) fail("生成证书失败");
  return {pemOf([&](BIO* b) { return PEM_write_bio_X509(b, cert.get()); }),
          pemOf([&](BIO* b) { return PEM_write_bio_PrivateKey(b, key.get(), nullptr, nullptr, 0, nullptr, nullptr); })};
}

// Writes the text to a new file of that mode beside the target, then puts it in place, so a
// crash never leaves half a key where the next start would read it.
void writeNewFile(const std::string& path, const std::string& text, mode_t mode) {
  const std::string temporary = path + ".new";
  ::unlink(temporary.c_str());
  // O_EXCL fails on an existing file, hence the unlink of any leftover first. The key thus goes
  // into a file created here with its narrow mode.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) throw Error::wrap("写入文件失败 " + path, std::strerror(errno));
  std::size_t done = 0;
  int err = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      err = errno;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // fchmod sets the mode exactly, whatever the umask removed at open. fsync puts the content on
  // disk before the rename makes it visible.
  if (err == 0 && (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0)) err = errno;
  ::close(fd);
  // Each failure saves errno in err at once, because close and unlink may change it. After a
  // failed write the rename is skipped and an existing target stays as it was.
  if (err == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(temporary.c_str());
    throw Error::wrap("写入文件失败 " + path, std::strerror(err));
  }
}

bool exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(platform::pathFromUtf8(path), ec);
}

}  // namespace

TlsFiles certificateFiles(const std::string& dataDir, const std::string& givenCert, const std::string& givenKey,
                          const std::string& address) {
  if (givenCert.empty() != givenKey.empty()) throw Error("--cert 与 --key 须同时给出");
  if (!givenCert.empty()) {
    if (!exists(givenCert)) throw Error("证书文件不存在: " + givenCert);
    if (!exists(givenKey)) throw Error("私钥文件不存在: " + givenKey);
    return TlsFiles{givenCert, givenKey, false};
  }
  const std::string cert = platform::pathToUtf8(platform::pathFromUtf8(dataDir) / kCertName);
  const std::string key = platform::pathToUtf8(platform::pathFromUtf8(dataDir) / kKeyName);
  const bool haveCert = exists(cert);
  const bool haveKey = exists(key);
  if (haveCert && haveKey) return TlsFiles{cert, key, false};
  // Half a pair is never completed or overwritten here; the message names the file that is
  // missing.
  if (haveCert != haveKey) {
    throw Error("数据目录中只有证书或私钥之一，请补齐或把两者都删除后重新生成: " + (haveCert ? key : cert));
  }
  const auto [certPem, keyPem] = makeSelfSigned(address);
  // If the start stops between the two writes, only the key exists and the next start reports the
  // incomplete pair.
  writeNewFile(key, keyPem, 0600);
  writeNewFile(cert, certPem, 0644);
  return TlsFiles{cert, key, true};
}

TlsContext::TlsContext(const TlsFiles& files) {
  context_ = SSL_CTX_new(TLS_server_method());
  if (context_ == nullptr) fail("无法建立 TLS");
  // From here on the destructor does not run if the constructor throws: free by hand.
  try {
    SSL_CTX_set_min_proto_version(context_, TLS1_2_VERSION);
    SSL_CTX_set_options(context_, SSL_OP_NO_RENEGOTIATION);
    if (SSL_CTX_use_certificate_chain_file(context_, files.certificate.c_str()) != 1) {
      fail("读取证书失败: " + files.certificate);
    }
    if (SSL_CTX_use_PrivateKey_file(context_, files.key.c_str(), SSL_FILETYPE_PEM) != 1) {
      fail("读取私钥失败: " + files.key);
    }
    if (SSL_CTX_check_private_key(context_) != 1) fail("证书与私钥不匹配");
    // Borrowed from the context, so it is not freed here.
    X509* cert = SSL_CTX_get0_certificate(context_);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (cert == nullptr || X509_digest(cert, EVP_sha256(), digest, &size) != 1) fail("读取证书失败");
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // Each byte gives two digits, high half first: 0xA7 becomes "A7". The 32 bytes of SHA-256 make
    // 64 digits and 31 colons, 95 characters.
    for (unsigned int i = 0; i < size; ++i) {
      if (i > 0) fingerprint_ += ':';
      fingerprint_ += kDigits[digest[i] >> 4];
      fingerprint_ += kDigits[digest[i] & 0x0f];
    }
  } catch (...) {
    SSL_CTX_free(context_);
    throw;
  }
}

TlsContext::~TlsContext() { SSL_CTX_free(context_); }

}  // namespace velmora::server
