/*
 * Supplies the PEM certificate and key that a TLS server presents, from files or freshly made, and
 * computes a pin of a certificate's public key. http_tls_pair tries the installed pair, then the
 * one in the data folder, and only then generates, signs and stores a new one. Stored texts pass
 * http_tls_pair_valid before use, and the pair in the data folder must also be unexpired and no
 * certificate authority. GnuTLS calls report failure with a negative code, which the helpers pass
 * up until tls_fail logs it and turns it into 0.
 */
#include "net/http_tls.h"

#include <fcntl.h>
#include <gnutls/abstract.h>
#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>

#include "frame/log.h"
#include "frame/sys.h"
#include "frame/text.h"

namespace {

// Owns d.data and releases it with gnutls_free, so an early return leaks nothing. Keep instances
// where they are declared: a copy would free the same pointer a second time.
struct tDATUM {  // a datum that GnuTLS allocated
  gnutls_datum_t d{nullptr, 0};
  ~tDATUM() { gnutls_free(d.data); }
  std::string str() const { return std::string(reinterpret_cast<const char*>(d.data), d.size); }
};

// Borrows the string's bytes without copying, so the text must outlive the datum and stay
// unchanged meanwhile. The const_cast is there only because gnutls_datum_t has no const form; the
// callers here pass it as input.
gnutls_datum_t datum_of(const std::string& text) {
  return {reinterpret_cast<unsigned char*>(const_cast<char*>(text.data())),
          static_cast<unsigned>(text.size())};
}

// Returns 0 so that callers can log and report failure in one return statement.
int tls_fail(const char* what, int rc) {
  log_linef(" !! TLS: %s failed: %s", what, gnutls_strerror(rc));
  return 0;
}

std::string host_name() {
  // The zeroed buffer and the length of one less keep the name terminated even if gethostname
  // truncates it.
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

// Adds the names a client may use to reach the server. Each call appends, so earlier names stay,
// and runs only while rc is not negative, so the first error is the one returned. The IPv6 address
// is fifteen zero bytes and a final 1, which is ::1.
int add_names(gnutls_x509_crt_t crt) {
  const unsigned char v4[4] = {127, 0, 0, 1};
  unsigned char v6[16] = {};
  v6[15] = 1;
  int rc = gnutls_x509_crt_set_subject_alt_name(crt, GNUTLS_SAN_DNSNAME, "localhost", 9, GNUTLS_FSAN_APPEND);
  if (rc >= 0) rc = gnutls_x509_crt_set_subject_alt_name(crt, GNUTLS_SAN_IPADDRESS, v4, 4, GNUTLS_FSAN_APPEND);
  if (rc >= 0) rc = gnutls_x509_crt_set_subject_alt_name(crt, GNUTLS_SAN_IPADDRESS, v6, 16, GNUTLS_FSAN_APPEND);
  const std::string host = host_name();
  if (rc >= 0 && !host.empty() && host != "localhost") {
    rc = gnutls_x509_crt_set_subject_alt_name(crt, GNUTLS_SAN_DNSNAME, host.data(),
                                              static_cast<unsigned>(host.size()), GNUTLS_FSAN_APPEND);
  }
  return rc;
}

int fill_certificate(gnutls_x509_crt_t crt, gnutls_x509_privkey_t key) {
  unsigned char serial[16];
  int rc = gnutls_rnd(GNUTLS_RND_NONCE, serial, sizeof serial);
  if (rc < 0) return rc;
  // The top bit is the sign in the DER encoding, so 0xc3 as first byte becomes 0x43.
  serial[0] &= 0x7f;  // a positive serial number
  const time_t now = time(nullptr);
  const char cn[] = "Quillhaven local server";
  if ((rc = gnutls_x509_crt_set_version(crt, 3)) < 0) return rc;
  if ((rc = gnutls_x509_crt_set_serial(crt, serial, sizeof serial)) < 0) return rc;
  // Starts a day back, so a client whose clock runs somewhat behind does not find the certificate
  // not yet valid.
  if ((rc = gnutls_x509_crt_set_activation_time(crt, now - 86400)) < 0) return rc;
  if ((rc = gnutls_x509_crt_set_expiration_time(crt, now + HTTP_TLS_VALID_DAYS * 86400LL)) < 0) return rc;
  if ((rc = gnutls_x509_crt_set_dn_by_oid(crt, GNUTLS_OID_X520_COMMON_NAME, 0, cn, sizeof cn - 1)) < 0) return rc;
  if ((rc = gnutls_x509_crt_set_key(crt, key)) < 0) return rc;
  if ((rc = add_names(crt)) < 0) return rc;
  // A leaf that can sign nothing: a user who trusts it to quiet a browser trusts this server only,
  // never a certificate authority whose key lies in the data folder.
  if ((rc = gnutls_x509_crt_set_basic_constraints(crt, 0, -1)) < 0) return rc;
  if ((rc = gnutls_x509_crt_set_key_usage(crt, GNUTLS_KEY_DIGITAL_SIGNATURE)) < 0) return rc;
  if ((rc = gnutls_x509_crt_set_key_purpose_oid(crt, GNUTLS_KP_TLS_WWW_SERVER, 0)) < 0) return rc;
  unsigned char key_id[64];
  // Holds the buffer's capacity going in and the identifier's real length coming out. The
  // identifier is derived from the public key, so gnutls_x509_crt_set_key must have run before.
  size_t key_id_size = sizeof key_id;
  if ((rc = gnutls_x509_crt_get_key_id(crt, GNUTLS_KEYID_USE_SHA1, key_id, &key_id_size)) < 0) return rc;
  if ((rc = gnutls_x509_crt_set_subject_key_id(crt, key_id, key_id_size)) < 0) return rc;
  // Signing comes last because the signature covers the fields set above. Passing crt as its own
  // issuer makes it self-signed.
  return gnutls_x509_crt_sign2(crt, crt, key, GNUTLS_DIG_SHA256, 0);
}

// A certificate past its end date no longer serves: it is made again.
bool expired(const std::string& cert_pem) {
  gnutls_x509_crt_t crt = nullptr;
  if (gnutls_x509_crt_init(&crt) < 0) return false;
  gnutls_datum_t in = datum_of(cert_pem);
  // Text that does not parse counts as not expired; http_tls_pair rejects such text through
  // http_tls_pair_valid before it asks here.
  const bool past = gnutls_x509_crt_import(crt, &in, GNUTLS_X509_FMT_PEM) >= 0 &&
                    gnutls_x509_crt_get_expiration_time(crt) < time(nullptr);
  gnutls_x509_crt_deinit(crt);
  return past;
}

}  // namespace

int http_tls_is_ca(const std::string& cert_pem) {
  gnutls_x509_crt_t crt = nullptr;
  if (gnutls_x509_crt_init(&crt) < 0) return 0;
  gnutls_datum_t in = datum_of(cert_pem);
  unsigned ca = 0, usage = 0;
  int path_len = 0;
  int is_ca = 0;
  // Either sign is enough: the CA flag in the basic constraints or the certificate-signing bit in
  // the key usage. A missing extension gives a negative code and counts as no, as does a
  // certificate that does not parse.
  if (gnutls_x509_crt_import(crt, &in, GNUTLS_X509_FMT_PEM) >= 0) {
    const bool constraint = gnutls_x509_crt_get_basic_constraints(crt, nullptr, &ca, &path_len) >= 0 && ca;
    const bool signs = gnutls_x509_crt_get_key_usage(crt, &usage, nullptr) >= 0 && (usage & GNUTLS_KEY_KEY_CERT_SIGN);
    is_ca = constraint || signs;
  }
  gnutls_x509_crt_deinit(crt);
  return is_ca;
}

int http_tls_make_self_signed(std::string& cert_pem, std::string& key_pem) {
  gnutls_x509_privkey_t key = nullptr;
  gnutls_x509_crt_t crt = nullptr;
  int rc = gnutls_x509_privkey_init(&key);
  if (rc < 0) return tls_fail("key set-up", rc);
  // Frees the key on every later return; the certificate gets the same kind of guard below.
  std::unique_ptr<gnutls_x509_privkey_int, void (*)(gnutls_x509_privkey_t)> key_guard(key, gnutls_x509_privkey_deinit);
  rc = gnutls_x509_privkey_generate(key, GNUTLS_PK_ECDSA, GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1), 0);
  if (rc < 0) return tls_fail("key generation", rc);
  rc = gnutls_x509_crt_init(&crt);
  if (rc < 0) return tls_fail("certificate set-up", rc);
  std::unique_ptr<gnutls_x509_crt_int, void (*)(gnutls_x509_crt_t)> crt_guard(crt, gnutls_x509_crt_deinit);
  rc = fill_certificate(crt, key);
  if (rc < 0) return tls_fail("certificate signing", rc);
  tDATUM crt_out, key_out;
  rc = gnutls_x509_crt_export2(crt, GNUTLS_X509_FMT_PEM, &crt_out.d);
  if (rc < 0) return tls_fail("certificate export", rc);
  rc = gnutls_x509_privkey_export2(key, GNUTLS_X509_FMT_PEM, &key_out.d);
  if (rc < 0) return tls_fail("key export", rc);
  // Assigned only after both exports worked, so a failure above leaves the caller's two strings as
  // they were.
  cert_pem = crt_out.str();
  key_pem = key_out.str();
  return 1;
}

int http_tls_pair_valid(const std::string& cert_pem, const std::string& key_pem) {
  gnutls_certificate_credentials_t cred = nullptr;
  if (gnutls_certificate_allocate_credentials(&cred) < 0) return 0;
  gnutls_datum_t c = datum_of(cert_pem), k = datum_of(key_pem);
  // Loading both into throw-away credentials makes GnuTLS parse them and compare the key with the
  // certificate, so a key from another pair gives a negative code.
  const int rc = gnutls_certificate_set_x509_key_mem(cred, &c, &k, GNUTLS_X509_FMT_PEM);
  gnutls_certificate_free_credentials(cred);
  return rc >= 0 ? 1 : 0;
}

int http_tls_write_private(const std::string& path, const std::string& data) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    log_linef(" !! cannot open file %s error no %d", path.c_str(), errno);
    return 0;
  }
  // The mode given to open counts only when the file is created. An existing file keeps its old
  // mode, so it is narrowed here, before the first byte of data is written.
  bool ok = fchmod(fd, 0600) == 0;
  size_t done = 0;
  // write may take only part of the data: if 600 of 1000 bytes go out, the next round sends the
  // remaining 400 from offset 600. An interrupted call is repeated, and a result of 0 counts as
  // failure, which also keeps the loop from spinning.
  while (ok && done < data.size()) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  if (close(fd) != 0) ok = false;
  if (!ok) log_linef(" !! cannot write file %s error no %d", path.c_str(), errno);
  return ok ? 1 : 0;
}

int http_tls_pair(std::string& cert_pem, std::string& key_pem) {
  // A pair installed beside the program.
  const std::string app_crt = sys_app_path("qh.crt"), app_key = sys_app_path("qh.key");
  // An unusable pair here is logged and passed over, not fatal. Expiry and the CA test apply only
  // to the pair in the data folder.
  if (sys_is_file(app_crt) && sys_is_file(app_key)) {
    auto crt = sys_read_file(app_crt);
    auto key = sys_read_file(app_key);
    if (crt && key && http_tls_pair_valid(*crt, *key)) {
      log_linef(" -- TLS certificate %s", app_crt.c_str());
      cert_pem = *crt;
      key_pem = *key;
      return 1;
    }
    log_linef(" !! TLS: %s and %s do not form a usable pair", app_crt.c_str(), app_key.c_str());
  }
  // This installation's own pair.
  const std::string data_crt = sys_data_path("qh.crt"), data_key = sys_data_path("qh.key");
  if (sys_is_file(data_crt) && sys_is_file(data_key)) {
    auto crt = sys_read_file(data_crt);
    auto key = sys_read_file(data_key);
    const bool usable = crt && key && http_tls_pair_valid(*crt, *key) && !expired(*crt);
    if (usable && !http_tls_is_ca(*crt)) {
      cert_pem = *crt;
      key_pem = *key;
      return 1;
    }
    if (usable) log_linef(" !! TLS: %s is a certificate authority, making a server certificate", data_crt.c_str());
    else log_linef(" !! TLS: %s and %s do not form a usable pair (or it has expired), making a new one",
                   data_crt.c_str(), data_key.c_str());
  }
  // Reached when the data folder has no pair or an unsuitable one, whose files are then
  // overwritten.
  if (!http_tls_make_self_signed(cert_pem, key_pem)) return 0;
  if (!http_tls_write_private(data_key, key_pem) || !sys_write_file(data_crt, cert_pem)) return 0;
  log_linef(" -- made a self-signed TLS certificate %s", data_crt.c_str());
  return 1;
}

std::string http_tls_pin(const std::string& cert_pem) {
  gnutls_x509_crt_t crt = nullptr;
  gnutls_pubkey_t pub = nullptr;
  if (gnutls_x509_crt_init(&crt) < 0) return {};
  std::string pin;
  gnutls_datum_t in = datum_of(cert_pem);
  tDATUM der;
  if (gnutls_x509_crt_import(crt, &in, GNUTLS_X509_FMT_PEM) >= 0 && gnutls_pubkey_init(&pub) >= 0) {
    unsigned char hash[32];
    // Hashes the DER form of the public key, not the certificate, so a renewed certificate with
    // the same key keeps its pin. The 32 hash bytes become 44 base64 characters after the prefix;
    // trailing newlines would spoil a comparison and are cut.
    if (gnutls_pubkey_import_x509(pub, crt, 0) >= 0 &&
        gnutls_pubkey_export2(pub, GNUTLS_X509_FMT_DER, &der.d) >= 0 &&
        gnutls_hash_fast(GNUTLS_DIG_SHA256, der.d.data, der.d.size, hash) >= 0) {
      std::string b64 = text_base64_encode(std::string(reinterpret_cast<char*>(hash), sizeof hash));
      while (!b64.empty() && b64.back() == '\n') b64.pop_back();
      pin = "sha256//" + b64;
    }
    gnutls_pubkey_deinit(pub);
  }
  gnutls_x509_crt_deinit(crt);
  return pin;
}
