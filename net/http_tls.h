// The web server's TLS certificate and private key. "qh.crt" and "qh.key" beside the program win;
// otherwise a self-signed pair is made once per installation in the application-data folder, and
// made again when the one there does not work or is a certificate authority (as older ones were).
#pragma once
#include <string>

// Fills both PEM texts; 1 on success, 0 (with a log line) when no usable pair could be found or made.
int http_tls_pair(std::string& cert_pem, std::string& key_pem);
constexpr long long HTTP_TLS_VALID_DAYS = 825;  // the longest that browsers accept for a server

// Makes a new self-signed server certificate and its key (ECDSA P-256, a leaf: CA:FALSE,
// digitalSignature, serverAuth; for localhost, 127.0.0.1, ::1 and this host's name); 1 on success.
int http_tls_make_self_signed(std::string& cert_pem, std::string& key_pem);
// 1 when the certificate may sign others (CA:TRUE or keyCertSign): the own pair is then replaced.
int http_tls_is_ca(const std::string& cert_pem);
// 1 when the certificate and key parse and belong together.
int http_tls_pair_valid(const std::string& cert_pem, const std::string& key_pem);
// Writes a file readable by its owner only (0600); 1 on success.
int http_tls_write_private(const std::string& path, const std::string& data);
// The "sha256//<base64>" pin of a PEM certificate's public key, or empty text when it does not parse.
std::string http_tls_pin(const std::string& cert_pem);
